// The main window's page script on a service page, in a real engine: the
// desktop marker, window.open and blank-target links that leave the host.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { SERVICE_HOST, SERVICE_ORIGIN, launchBrowser } from "./harness.mjs";

const SCRIPT = execFileSync(process.env.ORVALIS_PAGE_DUMP, ["--page-script"], { encoding: "utf8" });
const PAGE = `<!doctype html><meta charset="utf-8"><title>servico</title>
<a id="fora" target="_blank" href="https://outro.example/doc"><svg id="icone" width="20" height="20"><rect width="20" height="20"/></svg> doc</a>
<a id="dentro" target="_blank" href="/relatorio">relatório</a>
<a id="semAlvo" href="https://outro.example/sem-alvo">sem alvo</a>
<a id="aspas" target=_blank href="https://outro.example/aspas"><b>x</b></a>`;

// Polls `condition` until it holds, up to twenty seconds (a bound for a
// failure, ample on a busy machine).
async function until(condition, label) {
  for (let i = 0; i < 400 && !condition(); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(condition(), `${label}: timed out`);
}

describe("page script", () => {
  let browser;
  let context;
  let page;
  const navigations = [];
  const prevented = [];

  before(async () => {
    browser = await launchBrowser();
    context = await browser.newContext();
    await context.addInitScript(SCRIPT);
    await context.route(/^https:\/\//, (route) => {
      const request = route.request();
      // What the click reporter of fresh() sends.
      const report = new URL(request.url());
      if (report.hostname === "relato.example") {
        prevented.push(report.search === "?true");
        route.fulfill({ status: 204 });
        return;
      }
      // Navigations of the page itself, not of popups it opens.
      let ownFrame = false;
      try {
        ownFrame = request.frame().page() === page;
      } catch {
        // a popup's first request has no frame yet
      }
      if (request.isNavigationRequest() && ownFrame) navigations.push(request.url());
      route.fulfill({ contentType: "text/html", body: PAGE });
    });
    page = await context.newPage();
  });
  after(async () => {
    await browser?.close();
  });

  async function fresh() {
    await page.goto(`${SERVICE_ORIGIN}/grade`);
    navigations.length = 0;
    prevented.length = 0;
    await page.evaluate(() => {
      // A beacon, not a call into the test: a click that navigates the page
      // in place ends its document, and a call from an ended document is
      // dropped when the test gets to it after the navigation (on a busy
      // machine); a beacon outlives the document.
      document.addEventListener("click", (e) => {
        navigator.sendBeacon(`https://relato.example/?${e.defaultPrevented}`);
        e.preventDefault(); // keep the test page; the page script has already decided
      });
    });
  }

  test("the desktop marker is set on every page load", async () => {
    await fresh();
    assert.deepEqual(await page.evaluate(() => window.__ORVALIS_DESKTOP__), {
      platform: "windows",
      version: "0.1.0",
    });
  });

  test("window.open leaves the page only for another host", async () => {
    const upper = SERVICE_HOST.toUpperCase();
    const cases = [
      // [argument(s), goes out in place]
      [["https://outro.example/x"], true],
      [[`https://${SERVICE_HOST}:8443/x`], true],
      [[`https://${SERVICE_HOST}:443/x`], false],
      [[`https://${upper}/x`], false],
      [["/relativo"], false],
      [["relativo?x=1"], false],
      [[""], false],
      [[], false],
      [["http://["], false],
    ];
    for (const [args, out] of cases) {
      await fresh();
      const popups = [];
      const onPopup = (p) => popups.push(p);
      page.on("popup", onPopup);
      const returned = await page.evaluate((args) => {
        const result = window.open(...args);
        return result === null ? "null" : "window";
      }, args);
      const label = JSON.stringify(args);
      if (out) {
        await page.waitForURL(args[0]);
        assert.equal(returned, "null", label);
      } else if (args[0] !== "http://[") {
        // A parsable target opens the built-in way.
        await until(() => popups.length > 0, label);
      } else {
        // An unparsable one is refused by the built-in itself.
        assert.equal(returned, "null", label);
      }
      // Anything else the call set off has had time to show.
      await page.waitForTimeout(150);
      page.off("popup", onPopup);
      for (const p of popups) await p.close();
      if (out) {
        assert.equal(popups.length, 0, label);
        assert.deepEqual(navigations, [new URL(args[0]).href], label);
      } else {
        assert.deepEqual(navigations, [], label);
        if (args[0] !== "http://[") assert.equal(popups.length, 1, label);
      }
    }
  });

  test("blank-target links to another host navigate in place, found through ancestors", async () => {
    const cases = [
      ["#icone", true, "https://outro.example/doc"],
      ["#aspas b", true, "https://outro.example/aspas"],
      ["#dentro", false, null],
      ["#semAlvo", false, null],
    ];
    for (const [selector, out, target] of cases) {
      await fresh();
      await page.click(selector);
      await until(() => prevented.length > 0, selector);
      if (out) await page.waitForURL(target);
      await page.waitForTimeout(150);
      assert.deepEqual(prevented, [out], selector);
      assert.deepEqual(navigations, out ? [target] : [], selector);
    }
  });

  test("a page that replaces window.open afterwards keeps its own", async () => {
    await fresh();
    const result = await page.evaluate(() => {
      window.open = () => "da página";
      return window.open("https://outro.example/");
    });
    assert.equal(result, "da página");
  });
});
