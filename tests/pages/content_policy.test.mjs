// The content security policy that the page server sends, enforced by a real
// engine on the program's own pages.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { SERVICE_ORIGIN, launchBrowser, servedPages, startServer } from "./harness.mjs";

describe("content security policy", () => {
  let browser;
  let server;
  let page;

  before(async () => {
    const pages = servedPages();
    server = await startServer(pages, {
      "/frame.html": ["text/html", "<p>frame</p>"],
      "/data.json": ["application/json", "{}"],
    });
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.goto(`${server.origin}/index.html`);
    await page.evaluate(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        window.__violations.push({ directive: e.effectiveDirective, uri: e.blockedURI }),
      );
    });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  const violations = () => page.evaluate(() => window.__violations.splice(0));

  test("every HTML page carries the same policy", () => {
    const pages = [...servedPages().values()].filter((p) => p.path.endsWith(".html"));
    assert.deepEqual(pages.map((p) => p.path).sort(), [
      "/erro.html",
      "/index.html",
      "/offline.html",
      "/settings.html",
      "/suporte.html",
    ]);
    const policies = pages.map((p) => p.headers["Content-Security-Policy"]);
    assert.equal(new Set(policies).size, 1);
    assert.ok(policies[0].startsWith("default-src 'self'; img-src 'self' data:;"));
  });

  test("fetch reaches its own origin but no other host", async () => {
    const own = await page.evaluate(() => fetch("/data.json").then((r) => r.status));
    assert.equal(own, 200);
    const other = await page.evaluate(() =>
      fetch("https://outro.example/x").then(
        () => "fetched",
        () => "refused",
      ),
    );
    assert.equal(other, "refused");
    assert.deepEqual(await violations(), [
      { directive: "connect-src", uri: "https://outro.example/x" },
    ]);
  });

  test("the service origin and the channel are allowed to connect", async () => {
    await page.evaluate(
      ([service]) =>
        Promise.allSettled([fetch(`${service}/login`), fetch("http://ipc.localhost/get_settings")]),
      [SERVICE_ORIGIN],
    );
    assert.deepEqual(await violations(), []);
  });

  test("an inline script does not run", async () => {
    const ran = await page.evaluate(async () => {
      const script = document.createElement("script");
      script.textContent = "window.__inline = true";
      document.head.append(script);
      await new Promise((resolve) => setTimeout(resolve, 100));
      return window.__inline === true;
    });
    assert.equal(ran, false);
    const seen = await violations();
    assert.equal(seen.length, 1);
    assert.match(seen[0].directive, /^script-src/);
  });

  test("nothing can be framed, not even the page's own origin", async () => {
    await page.evaluate(async () => {
      const frame = document.createElement("iframe");
      frame.src = "/frame.html";
      document.body.append(frame);
      const object = document.createElement("object");
      object.data = "/frame.html";
      document.body.append(object);
      await new Promise((resolve) => setTimeout(resolve, 300));
    });
    const directives = (await violations()).map((v) => v.directive).sort();
    assert.deepEqual(directives, ["frame-src", "object-src"]);
  });

  test("an inline style applies", async () => {
    const colour = await page.evaluate(() => {
      const style = document.createElement("style");
      style.textContent = "#estilo { color: rgb(1, 2, 3) }";
      document.head.append(style);
      const element = document.createElement("p");
      element.id = "estilo";
      element.setAttribute("style", "background-color: rgb(4, 5, 6)");
      document.body.append(element);
      const computed = getComputedStyle(element);
      return [computed.color, computed.backgroundColor];
    });
    assert.deepEqual(colour, ["rgb(1, 2, 3)", "rgb(4, 5, 6)"]);
    assert.deepEqual(await violations(), []);
  });
});
