// Settings page script: shows the stored settings as a form, and saves them,
// restores the defaults or clears the main window's session through the
// host's commands. The status line shows the outcome of whichever call
// finished last.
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
};

function field(id) {
  return document.getElementById(id);
}

function setStatus(text) {
  const line = field("status");
  if (line) line.textContent = text;
}

// An empty time input shows "--:--" (the engine's own empty look is a
// dimmed sample time that reads like a set one).
function markEmpty(input) {
  input.parentElement.classList.toggle("vazia", input.value === "");
}

function setTime(id, value) {
  const text = value ? String(value) : "";
  const input = field(id);
  input.value = TIME_PATTERN.test(text) ? text : "";
  markEmpty(input);
}

// A value that matches none of the list's choices leaves it with none shown.
function setChoice(id, text) {
  const list = field(id);
  list.value = text;
  if (list.value !== text) list.selectedIndex = -1;
}

function fill(record) {
  field("iniciar_com_windows").checked = Boolean(record.iniciar_com_windows);
  field("minimizar_bandeja").checked = record.minimizar_bandeja !== false;
  field("bloquear_retorno").checked = Boolean(record.bloquear_retorno);
  field("som_alarme").checked = record.som_alarme !== false;
  setTime("silencio_inicio", record.silencio_inicio);
  setTime("silencio_fim", record.silencio_fim);
  setChoice("pagina_inicial", record.pagina_inicial ? String(record.pagina_inicial) : "/grade");
  setChoice("zoom", record.zoom ? String(record.zoom) : "1");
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

async function load() {
  let answer = null;
  try {
    answer = await invoke("get_settings");
  } catch {
    answer = null;
  }
  fill({ ...DEFAULTS, ...(answer ?? {}) });
}

async function save() {
  setStatus(TEXTS.saving);
  try {
    await invoke("apply_settings", { settings: read() });
    setStatus(TEXTS.saved);
  } catch {
    setStatus(TEXTS.saveFailed);
  }
}

async function restore() {
  fill(DEFAULTS);
  try {
    await invoke("apply_settings", { settings: { ...DEFAULTS } });
    setStatus(TEXTS.restored);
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
  for (const id of ["silencio_inicio", "silencio_fim"]) {
    const input = field(id);
    markEmpty(input);
    for (const kind of ["input", "change", "blur"]) {
      input.addEventListener(kind, () => markEmpty(input));
    }
  }
  load();
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", start);
} else {
  start();
}
