// Loader script of the loader page and the offline page: checks the
// connection, moves the window to the user's start page on the service, or
// shows the offline panel with its two retry buttons.
import { invoke } from "./core.js";

const SERVICE_HOST = __SERVICE_HOST__;
const SERVICE_ORIGIN = "https://" + SERVICE_HOST;
const PRIVATE_SCHEME = __PRIVATE_SCHEME__ + ":";
const PRIVATE_HOST = __PRIVATE_HOST__;
const DEFAULT_PAGE = "/grade";
const PAGE_PATTERN = /^\/[A-Za-z0-9/_-]*$/;
const OUTSIDE = ["https:", "mailto:", "tel:"];
const REFUSED = [
  "file:",
  "javascript:",
  "data:",
  "cmd:",
  "powershell:",
  "vbscript:",
  "ms-cxh:",
  "search-ms:",
];
const STAMP = "Última tentativa: ";

function classify(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return "bloqueada";
  }
  if (REFUSED.includes(url.protocol)) return "bloqueada";
  if (url.protocol === PRIVATE_SCHEME) return "interna";
  if ((url.protocol === "http:" || url.protocol === "https:") && url.hostname === PRIVATE_HOST) {
    return "interna";
  }
  if (url.protocol === "https:" && url.hostname === SERVICE_HOST) return "interna";
  if (OUTSIDE.includes(url.protocol)) return "externa";
  return "bloqueada";
}

function panel(id) {
  return document.getElementById(id);
}

function show(element, visible) {
  if (element) element.classList.toggle("hidden", !visible);
}

let clock = null;

function stamp() {
  const line = panel("ultimaTentativa");
  if (!line) return;
  // One formatter for the page's life, made on first use: making one costs
  // the first attempt tens of milliseconds, and each is garbage afterwards.
  if (!clock) {
    clock = new Intl.DateTimeFormat("pt-BR", {
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
      hour12: false,
    });
  }
  line.textContent = STAMP + clock.format(new Date());
}

async function startPage() {
  let page = null;
  try {
    const settings = await invoke("get_settings");
    page = settings ? settings.pagina_inicial : null;
  } catch {
    page = null;
  }
  if (!page || typeof page !== "string" || !PAGE_PATTERN.test(page)) return DEFAULT_PAGE;
  return page;
}

async function attempt(manual) {
  // The check and the start page are asked for first, together; the rest
  // is done while they run.
  const check = invoke("check_connection");
  const page = startPage();
  stamp();
  show(panel("carregando"), true);
  show(panel("offline"), false);
  let answered = false;
  try {
    answered = Boolean(await check);
  } catch {
    answered = false;
  }
  if (answered) {
    window.location.replace(SERVICE_ORIGIN + (await page));
    return;
  }
  show(panel("carregando"), false);
  show(panel("offline"), true);
  if (manual) stamp();
}

function onClick(event) {
  const target = event.target;
  if (!target || typeof target.closest !== "function") return;
  const link = target.closest("a[href]");
  if (!link) return;
  const url = link.href;
  const kind = classify(url);
  if (kind === "externa") {
    event.preventDefault();
    invoke("open_external", { url }).catch(() => {});
  } else if (kind === "bloqueada") {
    event.preventDefault();
  }
}

function start() {
  for (const id of ["btnTentar", "btnVerificar"]) {
    const button = panel(id);
    if (button) button.addEventListener("click", () => attempt(true));
  }
  document.addEventListener("click", onClick);
  // A page that stands for a failed load waits before its automatic attempt,
  // so that a page that fails at once is not asked for again and again.
  const delay = Number(document.body.dataset.tentativaEm || 0);
  if (delay > 0) {
    stamp();
    setTimeout(() => attempt(false), delay * 1000);
  } else {
    attempt(false);
  }
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", start);
} else {
  start();
}
