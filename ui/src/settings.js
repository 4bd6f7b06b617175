// Settings page script: shows the stored settings as a form, and saves them,
// restores the defaults or clears the main window's session through the
// host's commands. The status line shows the outcome of whichever call
// finished last. Rows that the administrator's policies fix are locked, and
// so is the whole form when the policies allow no change.
import { invoke } from "./core.js";

// What the page falls back to, and what "Restaurar padrões" sends: the
// host's defaults, given by the build.
const DEFAULTS = Object.freeze(__SETTINGS_DEFAULTS__);

// Two-digit hours on the 24-hour clock, two-digit minutes, optional seconds.
const TIME_PATTERN = /^(?:[01]\d|2[0-3]):[0-5]\d(?::[0-5]\d)?$/;

const TEXTS = {
  saving: "Salvando…",
  saved: "Configurações salvas.",
  saveFailed: "Não foi possível salvar.",
  restored: "Padrões restaurados.",
  restoreFailed: "Não foi possível restaurar.",
  clearing: "Limpando sessão…",
  cleared: "Dados de sessão apagados. Você precisará entrar de novo.",
  clearFailed: "Não foi possível limpar a sessão.",
  keptFixed: "Os itens definidos pelo administrador foram mantidos.",
  fixedByAdmin: "Definido pelo administrador",
};

// The controls of each field; the quiet hours' two fields share one row.
const FIELDS = Object.keys(DEFAULTS);
const BUTTONS = ["btnSalvar", "btnRestaurar", "btnLimparSessao"];

// What the policies fix: field -> value, and whether anything may change.
let policies = { fixos: {}, permitir_configuracoes: true };

function field(id) {
  return document.getElementById(id);
}

function setStatus(text) {
  const line = field("status");
  if (line) line.textContent = text;
}

function setTime(id, value) {
  const text = value ? String(value) : "";
  field(id).value = TIME_PATTERN.test(text) ? text : "";
}

// A value that matches none of the list's choices leaves it with none shown.
function setChoice(id, text) {
  const list = field(id);
  list.value = text;
  if (list.value !== text) list.selectedIndex = -1;
}

const SETTERS = {
  iniciar_com_windows: (value) => (field("iniciar_com_windows").checked = Boolean(value)),
  minimizar_bandeja: (value) => (field("minimizar_bandeja").checked = value !== false),
  bloquear_retorno: (value) => (field("bloquear_retorno").checked = Boolean(value)),
  som_alarme: (value) => (field("som_alarme").checked = value !== false),
  silencio_inicio: (value) => setTime("silencio_inicio", value),
  silencio_fim: (value) => setTime("silencio_fim", value),
  pagina_inicial: (value) => setChoice("pagina_inicial", value ? String(value) : "/grade"),
  zoom: (value) => setChoice("zoom", value ? String(value) : "1"),
};

function fill(record, fields = FIELDS) {
  for (const name of fields) SETTERS[name](record[name]);
}

function locked(name) {
  return !policies.permitir_configuracoes || Object.hasOwn(policies.fixos, name);
}

// A locked row: its controls disabled, a padlock and the words saying why.
function showLock(row, on) {
  row.classList.toggle("bloqueada", on);
  for (const control of row.querySelectorAll("input, select")) control.disabled = on;
  const label = row.querySelector("label");
  let note = row.querySelector(".admin");
  if (on && !note && label) {
    note = document.createElement("span");
    note.className = "admin";
    const lock = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    lock.setAttribute("viewBox", "0 0 16 16");
    lock.setAttribute("aria-hidden", "true");
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("d", "M4 7V5a4 4 0 0 1 8 0v2h1v8H3V7h1zm2 0h4V5a2 2 0 0 0-4 0v2z");
    lock.append(path);
    note.append(lock, TEXTS.fixedByAdmin);
    label.append(note);
  } else if (!on && note) {
    note.remove();
  }
}

function showLocks() {
  for (const name of FIELDS) {
    const row = field(name)?.closest(".linha");
    // A row of two fields is locked when either is.
    const fields = FIELDS.filter((other) => field(other)?.closest(".linha") === row);
    if (row) showLock(row, fields.some(locked));
  }
  for (const id of BUTTONS) {
    const button = field(id);
    if (button) button.disabled = !policies.permitir_configuracoes;
  }
}

async function readPolicies() {
  try {
    const answer = await invoke("get_policies");
    return {
      fixos: answer?.fixos && typeof answer.fixos === "object" ? answer.fixos : {},
      permitir_configuracoes: answer?.permitir_configuracoes !== false,
    };
  } catch {
    return { fixos: {}, permitir_configuracoes: true };
  }
}

function read() {
  const zoom = parseFloat(field("zoom").value);
  return {
    iniciar_com_windows: field("iniciar_com_windows").checked,
    minimizar_bandeja: field("minimizar_bandeja").checked,
    bloquear_retorno: field("bloquear_retorno").checked,
    som_alarme: field("som_alarme").checked,
    silencio_inicio: field("silencio_inicio").value,
    silencio_fim: field("silencio_fim").value,
    pagina_inicial: field("pagina_inicial").value,
    zoom: Number.isFinite(zoom) ? zoom : 1,
  };
}

async function readSettings() {
  try {
    return { ...DEFAULTS, ...((await invoke("get_settings")) ?? {}) };
  } catch {
    return { ...DEFAULTS };
  }
}

async function load() {
  const [record, given] = await Promise.all([readSettings(), readPolicies()]);
  policies = given;
  fill({ ...record, ...policies.fixos });
  showLocks();
}

// The policies changed while the page is open: the rows whose lock changed
// show the value now in force; the others keep what the user is editing.
async function reloadPolicies() {
  const before = FIELDS.filter(locked);
  const [record, given] = await Promise.all([readSettings(), readPolicies()]);
  policies = given;
  const changed = FIELDS.filter((name) => before.includes(name) !== locked(name));
  fill({ ...record, ...policies.fixos }, changed);
  showLocks();
}

async function save() {
  setStatus(TEXTS.saving);
  try {
    const answer = await invoke("apply_settings", { settings: read() });
    const kept = Array.isArray(answer?.mantidos) && answer.mantidos.length > 0;
    setStatus(kept ? `${TEXTS.saved} ${TEXTS.keptFixed}` : TEXTS.saved);
  } catch {
    setStatus(TEXTS.saveFailed);
  }
}

async function restore() {
  // Fixed rows keep their values.
  fill({ ...DEFAULTS, ...policies.fixos });
  try {
    const answer = await invoke("apply_settings", { settings: { ...DEFAULTS } });
    const kept = Array.isArray(answer?.mantidos) && answer.mantidos.length > 0;
    setStatus(kept ? `${TEXTS.restored} ${TEXTS.keptFixed}` : TEXTS.restored);
  } catch {
    setStatus(TEXTS.restoreFailed);
  }
}

async function clearSession() {
  setStatus(TEXTS.clearing);
  try {
    await invoke("clear_session");
    setStatus(TEXTS.cleared);
  } catch {
    setStatus(TEXTS.clearFailed);
  }
}

function start() {
  const actions = { btnSalvar: save, btnRestaurar: restore, btnLimparSessao: clearSession };
  for (const [id, action] of Object.entries(actions)) {
    const button = field(id);
    if (button) button.addEventListener("click", () => action());
  }
  // The host's word that the policies changed.
  window.addEventListener("orvalis-politicas", () => reloadPolicies());
  load();
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", start);
} else {
  start();
}
