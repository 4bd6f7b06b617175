// The shared stylesheet and the bridge helper in a real engine.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { assetPath, launchBrowser, servedPages, startServer, stubChannel } from "./harness.mjs";

const IPC_GLOBAL = "__ORVALIS_IPC__";

describe("page styles and bridge helper", () => {
  let browser;
  let server;
  let pages;

  before(async () => {
    pages = servedPages();
    server = await startServer(pages);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  async function open(options = {}) {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    // The loader keeps its loading card on screen while the check is pending.
    await stubChannel(page, IPC_GLOBAL, { get_settings: { zoom: 1.0 }, check_connection: "pending" });
    await page.goto(`${server.origin}/index.html`);
    return page;
  }

  const colours = (page) =>
    page.evaluate(() => {
      const card = document.querySelector(".caixa");
      return {
        background: getComputedStyle(document.body).backgroundColor,
        text: getComputedStyle(document.body).color,
        card: getComputedStyle(card).backgroundColor,
        accent: getComputedStyle(document.documentElement).getPropertyValue("--roxo").trim(),
      };
    });

  test("light and dark palettes", async () => {
    const light = await open({ colorScheme: "light" });
    assert.deepEqual(await colours(light), {
      background: "rgb(244, 243, 247)",
      text: "rgb(28, 19, 48)",
      card: "rgb(255, 255, 255)",
      accent: "#5a2ea6",
    });
    const dark = await open({ colorScheme: "dark" });
    assert.deepEqual(await colours(dark), {
      background: "rgb(23, 19, 31)",
      text: "rgb(239, 233, 246)",
      card: "rgb(33, 26, 44)",
      accent: "#5a2ea6",
    });
  });

  test("hidden wins over every other display rule", async () => {
    const page = await open();
    const display = await page.evaluate(() => {
      const style = document.createElement("style");
      style.textContent = "#alvo.acoes { display: grid } .caixa .acoes { display: flex }";
      document.head.append(style);
      const element = document.createElement("div");
      element.id = "alvo";
      element.className = "acoes hidden";
      element.style.display = "block";
      document.querySelector(".caixa").append(element);
      return getComputedStyle(element).display;
    });
    assert.equal(display, "none");
  });

  test("the card is the window width less 48 on a narrow window, 420 at most", async () => {
    const narrow = await open({ viewport: { width: 400, height: 600 } });
    const width = (page) =>
      page.evaluate(() => document.querySelector(".caixa").getBoundingClientRect().width);
    assert.equal(await width(narrow), 352);
    const wide = await open({ viewport: { width: 1200, height: 700 } });
    assert.equal(await width(wide), 420);
  });

  test("the spinner turns with the giro animation", async () => {
    const page = await open();
    const animation = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector(".spinner"));
      return [style.animationName, style.animationDuration, style.animationIterationCount];
    });
    assert.deepEqual(animation, ["giro", "0.9s", "infinite"]);
  });

  test("a click on a switch checks its checkbox and turns the track violet", async () => {
    const page = await open();
    await page.evaluate(() => {
      const row = document.createElement("div");
      row.className = "linha";
      row.innerHTML =
        '<label>Teste</label><label class="switch"><input type="checkbox" id="chave"><span></span></label>';
      document.querySelector(".caixa").append(row);
    });
    const track = () =>
      page.evaluate(() => getComputedStyle(document.querySelector(".switch span")).backgroundColor);
    assert.equal(await track(), "rgb(228, 224, 238)");
    await page.click(".switch");
    assert.equal(await page.isChecked("#chave"), true);
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector(".switch span")).backgroundColor === "rgb(90, 46, 166)",
    );
    const knob = await page.evaluate(
      () => getComputedStyle(document.querySelector(".switch span"), "::after").transform,
    );
    assert.match(knob, /matrix\(1, 0, 0, 1, 18, 0\)/);
  });

  test("invoke hands name, arguments and options to the channel and returns its answer", async () => {
    const page = await open();
    const core = assetPath(pages, /^\/assets\/core-.*\.js$/);
    const result = await page.evaluate(async (core) => {
      const { invoke } = await import(core);
      const before = window.__calls.length; // the loader's own calls come first
      const settings = await invoke("get_settings");
      await invoke("open_external", { url: "mailto:a@b.c" }, { extra: 1 });
      return { settings, calls: window.__calls.slice(before) };
    }, core);
    assert.deepEqual(result.settings, { zoom: 1.0 });
    assert.equal(result.calls[0].cmd, "get_settings");
    assert.deepEqual(result.calls[0].args, {});
    assert.equal(result.calls[0].options, undefined);
    assert.deepEqual(result.calls[1], {
      cmd: "open_external",
      args: { url: "mailto:a@b.c" },
      options: { extra: 1 },
    });
  });

  test("invoke passes a rejection through untouched", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await stubChannel(page, IPC_GLOBAL, { check_connection: { reject: "falhou" } });
    // (the loader's own attempt takes the rejection too and shows its offline panel)
    await page.goto(`${server.origin}/index.html`);
    const core = assetPath(pages, /^\/assets\/core-.*\.js$/);
    const outcome = await page.evaluate(async (core) => {
      const { invoke } = await import(core);
      return invoke("check_connection").then(
        (value) => ({ value }),
        (error) => ({ error }),
      );
    }, core);
    assert.deepEqual(outcome, { error: "falhou" });
  });
});
