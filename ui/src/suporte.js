// Support page script: shows what the host gathers for support (the
// program, its connection checks, the policies and settings in force, the
// log's latest lines), copies it whole to the clipboard and opens the log
// folder, through the host's commands. Everything is shown as text.
import { invoke } from "./core.js";
import "./suporte.css";

const TEXTS = {
  loadFailed: "Não foi possível ler as informações de suporte.",
  copied: "Informações copiadas para a área de transferência.",
  copyFailed: "Não foi possível copiar.",
  opened: "Pasta de registros aberta.",
  openFailed: "Não foi possível abrir a pasta de registros.",
  noPolicies: "Nenhuma política em vigor.",
  noLines: "(nenhuma linha nesta execução)",
};

function element(id) {
  return document.getElementById(id);
}

function setStatus(text) {
  element("status").textContent = text;
}

function fillList(id, items) {
  const list = element(id);
  list.replaceChildren();
  for (const item of items ?? []) {
    const term = document.createElement("dt");
    term.textContent = String(item.rotulo ?? "");
    const value = document.createElement("dd");
    value.textContent = String(item.valor ?? "");
    list.append(term, value);
  }
}

function fillPolicies(policies) {
  const list = element("politicas");
  list.replaceChildren();
  const lines = (policies ?? []).map((p) => `${p.nome}: ${p.valor} (${p.origem})`);
  for (const text of lines.length ? lines : [TEXTS.noPolicies]) {
    const row = document.createElement("li");
    row.textContent = text;
    list.append(row);
  }
}

export function fill(info) {
  fillList("itens", info?.itens);
  fillPolicies(info?.politicas);
  fillList("configuracoes", info?.configuracoes);
  const lines = info?.registro ?? [];
  element("registro").textContent = lines.length ? lines.join("\n") : TEXTS.noLines;
}

async function run(command, done, failed) {
  try {
    await invoke(command);
    setStatus(done);
  } catch {
    setStatus(failed);
  }
}

element("btnCopiar").addEventListener("click", () =>
  run("copy_support_info", TEXTS.copied, TEXTS.copyFailed),
);
element("btnAbrirPasta").addEventListener("click", () =>
  run("open_log_folder", TEXTS.opened, TEXTS.openFailed),
);

invoke("get_support_info").then(fill, () => {
  fill(null);
  setStatus(TEXTS.loadFailed);
});
