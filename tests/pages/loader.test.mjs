// The loader and offline pages in a real engine, with a scripted channel.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { SERVICE_HOST, SERVICE_ORIGIN, launchBrowser, servedPages, startServer } from "./harness.mjs";

const IPC_GLOBAL = "__ORVALIS_IPC__";

// The channel's stand-in: each command answers from `script`, a map of
// command -> {value, reject, delay, held}; every call is recorded in
// window.__calls. A held answer waits in window.__held until the test
// releases it, so what the page shows meanwhile is checked without racing a
// timer.
function channel(script) {
  return ({ globalName, script }) => {
    window.__calls = [];
    window.__held = [];
    window[globalName] = {
      invoke(cmd, args) {
        window.__calls.push({ cmd, args });
        const step = script[cmd] ?? { value: null };
        return new Promise((resolve, reject) => {
          const settle = () => ("reject" in step ? reject(step.reject) : resolve(step.value));
          if (step.held) window.__held.push(settle);
          else setTimeout(settle, step.delay ?? 0);
        });
      },
    };
  };
}

// Lets the oldest held answer through, once the page has asked.
async function release(tab) {
  await tab.waitForFunction(() => window.__held.length > 0);
  await tab.evaluate(() => window.__held.shift()());
}

describe("loader and offline pages", () => {
  let browser;
  let server;
  const serviceRequests = [];

  before(async () => {
    server = await startServer(servedPages());
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  async function open(page, script, { clock } = {}) {
    const context = await browser.newContext();
    await context.route(/^https:\/\//, (route) => {
      serviceRequests.push(route.request().url());
      route.fulfill({ contentType: "text/html", body: "<title>serviço</title>" });
    });
    const tab = await context.newPage();
    if (clock) {
      // Time stands still but for the test's own steps.
      // (pauseAt only moves forward, so the clock starts a minute early).
      await tab.clock.install({ time: clock - 60_000 });
      await tab.clock.pauseAt(clock);
    }
    await tab.addInitScript(channel(script), { globalName: IPC_GLOBAL, script });
    serviceRequests.length = 0;
    await tab.goto(`${server.origin}/${page}`);
    return tab;
  }

  const visible = (tab) =>
    tab.evaluate(() =>
      ["carregando", "offline"].map((id) => {
        const element = document.getElementById(id);
        return element ? !element.classList.contains("hidden") : null;
      }),
    );

  test("a successful check replaces the page with the stored start page", async () => {
    const cases = [
      [{ value: { pagina_inicial: "/mosaico" } }, "/mosaico"],
      [{ value: { pagina_inicial: "/" } }, "/"],
      [{ value: { pagina_inicial: "/a_b-9/c" } }, "/a_b-9/c"],
      [{ value: { pagina_inicial: "mosaico" } }, "/grade"],
      [{ value: { pagina_inicial: "/grade?camera=2" } }, "/grade"],
      [{ value: { pagina_inicial: "/a.b" } }, "/grade"],
      [{ value: { pagina_inicial: "/c%C3%A2meras" } }, "/grade"],
      [{ value: { pagina_inicial: "" } }, "/grade"],
      [{ value: { pagina_inicial: null } }, "/grade"],
      [{ value: {} }, "/grade"],
      [{ value: null }, "/grade"],
      [{ reject: "falhou" }, "/grade"],
    ];
    for (const [settings, path] of cases) {
      const tab = await open("index.html", {
        check_connection: { value: true, held: true },
        get_settings: settings,
      });
      const entries = await tab.evaluate(() => history.length);
      await release(tab);
      await tab.waitForURL(`${SERVICE_ORIGIN}${path}`);
      assert.deepEqual(serviceRequests, [`${SERVICE_ORIGIN}${path}`], JSON.stringify(settings));
      // Replaced, not pushed: the loader leaves no history entry.
      assert.equal(await tab.evaluate(() => history.length), entries);
      await tab.context().close();
    }
  });

  test("a failed or rejected check shows the offline panel and never both panels", async () => {
    for (const check of [{ value: false }, { value: 0 }, { reject: "erro" }]) {
      const tab = await open("index.html", { check_connection: { ...check, held: true } });
      await tab.evaluate(() => {
        window.__both = false;
        const watch = () => {
          const shown = ["carregando", "offline"].filter(
            (id) => !document.getElementById(id).classList.contains("hidden"),
          );
          if (shown.length === 2) window.__both = true;
        };
        new MutationObserver(watch).observe(document.body, { attributes: true, subtree: true });
      });
      assert.deepEqual(await visible(tab), [true, false]);
      await release(tab);
      await tab.waitForFunction(() => !document.getElementById("offline").classList.contains("hidden"));
      assert.deepEqual(await visible(tab), [false, true]);
      // A manual attempt shows the loading panel again, then the offline one.
      await tab.click("#btnVerificar");
      assert.deepEqual(await visible(tab), [true, false]);
      await release(tab);
      await tab.waitForFunction(() => !document.getElementById("offline").classList.contains("hidden"));
      assert.equal(await tab.evaluate(() => window.__both), false);
      assert.deepEqual(serviceRequests, []);
      const calls = await tab.evaluate(() => window.__calls.map((c) => c.cmd));
      assert.deepEqual(
        calls.filter((cmd) => cmd === "check_connection"),
        ["check_connection", "check_connection"],
      );
      await tab.context().close();
    }
  });

  test("the offline page hides its card during an attempt and retries on its own", async () => {
    const tab = await open("offline.html", { check_connection: { value: false, held: true } });
    assert.deepEqual(await visible(tab), [null, false]);
    await release(tab);
    await tab.waitForFunction(() => !document.getElementById("offline").classList.contains("hidden"));
    await tab.click("#btnTentar");
    assert.deepEqual(await visible(tab), [null, false]);
    await release(tab);
    await tab.waitForFunction(() => !document.getElementById("offline").classList.contains("hidden"));
    await tab.context().close();

    const back = await open("offline.html", {
      check_connection: { value: true },
      get_settings: { value: { pagina_inicial: "/alarmes" } },
    });
    await back.waitForURL(`${SERVICE_ORIGIN}/alarmes`);
    await back.context().close();
  });

  test("the time stamp: attempt start after an automatic failure, end after a manual one", async () => {
    const start = new Date(2026, 11, 16, 9, 5, 7).getTime();
    const tab = await open(
      "index.html",
      { check_connection: { value: false, delay: 5000 } },
      { clock: start },
    );
    const stamp = () => tab.textContent("#ultimaTentativa");
    assert.equal(await stamp(), "Última tentativa: 09:05:07");
    await tab.clock.runFor(5000);
    await tab.waitForFunction(() => !document.getElementById("offline").classList.contains("hidden"));
    assert.equal(await stamp(), "Última tentativa: 09:05:07");
    await tab.clock.runFor(60_000);
    await tab.click("#btnTentar");
    assert.equal(await stamp(), "Última tentativa: 09:06:12");
    await tab.clock.runFor(5000);
    await tab.waitForFunction(() => !document.getElementById("offline").classList.contains("hidden"));
    assert.equal(await stamp(), "Última tentativa: 09:06:17");
    await tab.context().close();
  });

  test("the markup of both pages", async () => {
    const tab = await open("index.html", { check_connection: { value: false } });
    const loader = await tab.evaluate(() => ({
      lang: document.documentElement.lang,
      title: document.title,
      viewport: document.querySelector("meta[name=viewport]").content,
      loading: document.getElementById("carregando").innerText.replace(/\s+/g, " ").trim(),
      buttons: [...document.querySelectorAll(".acoes button")].map((b) => [b.id, b.className, b.textContent]),
      paragraph: document.querySelector("#offline p").textContent,
    }));
    assert.deepEqual(loader, {
      lang: "pt-BR",
      title: "Orvalis",
      viewport: "width=device-width, initial-scale=1",
      loading: "📹 Orvalis Conectando ao servidor…",
      buttons: [
        ["btnTentar", "primario", "Tentar novamente"],
        ["btnVerificar", "", "Verificar conexão"],
      ],
      paragraph: "Verifique sua conexão com a internet e tente novamente.",
    });
    await tab.context().close();
    const offline = await open("offline.html", { check_connection: { value: false } });
    assert.equal(await offline.title(), "Orvalis — sem conexão");
    assert.equal(await offline.textContent("#offline p"), "A conexão com o servidor foi perdida.");
    assert.equal(await offline.evaluate(() => document.getElementById("carregando")), null);
    await offline.context().close();
  });
});

// The classes of the shared table, as the loader's link handler applies them.
describe("link classes of the loader", () => {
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

  test("every URL of the shared table gets the host's class", async () => {
    const table = JSON.parse(readFileSync(join(import.meta.dirname, "..", "policy_table.json"), "utf8"));
    const context = await browser.newContext();
    await context.route(/.*/, (route) =>
      route.request().url().startsWith(server.origin) ? route.continue() : route.abort(),
    );
    const tab = await context.newPage();
    await tab.addInitScript(channel({ check_connection: { value: false } }), {
      globalName: IPC_GLOBAL,
      script: { check_connection: { value: false } },
    });
    await tab.goto(`${server.origin}/index.html`);
    const classes = await tab.evaluate(
      ([rows, host]) =>
        rows.map(([template]) => {
          const url = template.replaceAll("{host}", host);
          const link = document.createElement("a");
          link.setAttribute("href", url);
          link.textContent = "x";
          document.body.append(link);
          let prevented = null;
          const spy = (e) => {
            prevented = e.defaultPrevented;
            e.preventDefault();
          };
          window.addEventListener("click", spy);
          const before = window.__calls.length;
          link.click();
          window.removeEventListener("click", spy);
          link.remove();
          const opened = window.__calls.slice(before).some((c) => c.cmd === "open_external");
          return opened ? "externa" : prevented ? "bloqueada" : "interna";
        }),
      [table, SERVICE_HOST],
    );
    const mismatches = table
      .map(([url, expected], k) => [url, expected, classes[k]])
      .filter(([, expected, got]) => expected !== got);
    assert.deepEqual(mismatches, []);
    await context.close();
  });
});
