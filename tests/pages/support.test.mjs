// The support page in a real engine, with a stubbed channel: what the host
// gathers is shown as text (a log line is never markup), and each button's
// outcome reaches the status line, which a screen reader announces.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { launchBrowser, servedPages, startServer, stubChannel } from "./harness.mjs";

const IPC_GLOBAL = "__ORVALIS_IPC__";

const INFO = {
  itens: [
    { rotulo: "Versão", valor: "0.1.0" },
    { rotulo: "Serviço", valor: "servico.orvalis.test" },
  ],
  politicas: [{ nome: "zoom", valor: "1.25", origem: "máquina" }],
  configuracoes: [{ rotulo: "som_alarme", valor: "true" }],
  registro: ["linha um", 'linha <img src="x" onerror="window.__pwned=1"> dois'],
};

describe("support page", () => {
  let browser;
  let server;

  before(async () => {
    server = await startServer(servedPages());
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  async function open(answers) {
    const tab = await browser.newPage();
    await stubChannel(tab, IPC_GLOBAL, answers);
    await tab.goto(`${server.origin}/suporte.html`);
    return tab;
  }

  const text = (tab, selector) => tab.locator(selector).innerText();

  test("shows every part of the information as text", async () => {
    const tab = await open({ get_support_info: INFO });
    await tab.waitForFunction(() => document.getElementById("registro").textContent !== "");
    assert.equal(await text(tab, "#itens"), "Versão\n0.1.0\nServiço\nservico.orvalis.test");
    assert.equal(await text(tab, "#politicas"), "zoom: 1.25 (máquina)");
    assert.equal(await text(tab, "#configuracoes"), "som_alarme\ntrue");
    assert.equal(await tab.locator("#registro").textContent(), INFO.registro.join("\n"));
    assert.equal(await tab.locator("#registro img").count(), 0);
    assert.equal(await tab.evaluate(() => window.__pwned), undefined);
    await tab.close();
  });

  test("each outcome reaches the status line", async () => {
    const cases = [
      [{ get_support_info: { reject: "x" } }, null, "Não foi possível ler as informações de suporte."],
      [{ get_support_info: INFO }, "#btnCopiar", "Informações copiadas para a área de transferência."],
      [{ get_support_info: INFO, copy_support_info: { reject: "x" } }, "#btnCopiar", "Não foi possível copiar."],
      [{ get_support_info: INFO }, "#btnAbrirPasta", "Pasta de registros aberta."],
      [
        { get_support_info: INFO, open_log_folder: { reject: "x" } },
        "#btnAbrirPasta",
        "Não foi possível abrir a pasta de registros.",
      ],
    ];
    for (const [answers, button, status] of cases) {
      const tab = await open(answers);
      if (button) await tab.click(button);
      await tab.waitForFunction(
        (expected) => document.getElementById("status").textContent === expected,
        status,
      );
      assert.equal(await tab.getAttribute("#status", "role"), "status");
      if (!button) {
        assert.equal(await text(tab, "#politicas"), "Nenhuma política em vigor.");
        assert.equal(await text(tab, "#registro"), "(nenhuma linha nesta execução)");
      }
      await tab.close();
    }
  });

  test("the buttons call their commands with no argument", async () => {
    const tab = await open({ get_support_info: INFO });
    await tab.click("#btnCopiar");
    await tab.click("#btnAbrirPasta");
    await tab.waitForFunction(() => window.__calls.length === 3);
    const calls = await tab.evaluate(() => window.__calls.map((c) => [c.cmd, c.args]));
    assert.deepEqual(calls, [
      ["get_support_info", {}],
      ["copy_support_info", {}],
      ["open_log_folder", {}],
    ]);
    await tab.close();
  });
});
