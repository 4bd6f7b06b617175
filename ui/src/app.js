// Loader script of the loader page and the offline page: checks the
// connection, moves the window to the user's start page on the service, or
// shows the offline panel with its two retry buttons.
import { invoke } from "./core.js";

const SERVICE_ORIGIN = "https://" + __SERVICE_HOST__;
const DEFAULT_PAGE = "/grade";
const PAGE_PATTERN = /^\/[A-Za-z0-9/_-]*$/;
// The host's link policy rows (src/lib/net/link_policy.json, resolved by the
// build): a URL is internal when an internal row matches it, else external
// when an external one does, else refused, as the host sorts it.
const LINK_RULES = __LINK_RULES__;
const STAMP = "Última tentativa: ";

function matches(rule, url) {
  if (url.protocol !== rule.scheme + ":") return false;
  if ("host" in rule) return url.hostname === rule.host;
  if ("not_host" in rule) return url.hostname !== rule.not_host;
  return true;
}

function classify(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return "bloqueada";
  }
  const classes = LINK_RULES.filter((rule) => matches(rule, url)).map((rule) => rule.class);
  if (classes.includes("internal")) return "interna";
  if (classes.includes("external")) return "externa";
  return "bloqueada";
}

function panel(id) {
  return document.getElementById(id);
}

function show(element, visible) {
  if (element) element.classList.toggle("hidden", !visible);
}

// The pt-BR time of day: two-digit hours on the 24-hour clock, minutes and
// seconds. Written by hand: the locale's formatter costs the page's first
// attempt tens of milliseconds of locale data, on the thread that must then
// take the check's answer and leave for the service.
function timeOfDay(now) {
  const two = (value) => String(value).padStart(2, "0");
  return two(now.getHours()) + ":" + two(now.getMinutes()) + ":" + two(now.getSeconds());
}

function stamp() {
  const line = panel("ultimaTentativa");
  if (line) line.textContent = STAMP + timeOfDay(new Date());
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
