// The channel's page side in a real engine: the loader's first check and
// settings read leave with its document and are taken by its first calls;
// every other call, and every call of another page, goes out when made.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { launchBrowser, startServer } from "./harness.mjs";

const IPC_GLOBAL = "__ORVALIS_IPC__";
const dump = (option) => execFileSync(process.env.ORVALIS_PAGE_DUMP, [option], { encoding: "utf8" });

describe("channel", () => {
  let browser;
  let server;

  before(async () => {
    const bare = ["text/html", "<!doctype html><title>p</title><body></body>"];
    server = await startServer(new Map(), { "/index.html": bare, "/settings.html": bare });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  // A page at `path` of the test server, with the channel script installed
  // as the host installs it, the test server standing for the private
  // origin. The channel's transport is a stub that records each call and
  // answers it at once.
  async function open(path) {
    const context = await browser.newContext();
    const loader = JSON.stringify(dump("--loader-url"));
    const script = dump("--channel-script").replace(loader, JSON.stringify(`${server.origin}/index.html`));
    assert.ok(script.includes(`${server.origin}/index.html`), "the loader's address in the script");
    await context.addInitScript(() => {
      window.__sent = [];
      window.fetch = (url, init) => {
        const cmd = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
        window.__sent.push({ cmd, body: JSON.parse(init.body), before: !document.body });
        const answers = { check_connection: true, get_settings: { pagina_inicial: "/mosaico" } };
        const answer = cmd in answers ? answers[cmd] : null;
        return Promise.resolve(new Response(JSON.stringify(answer), { status: 200 }));
      };
    });
    await context.addInitScript(script);
    const page = await context.newPage();
    await page.goto(`${server.origin}${path}`);
    return page;
  }

  // Runs the calls one after the other: their answers, and every call the
  // transport saw since the page began.
  const calls = (page, steps) =>
    page.evaluate(
      async ({ name, steps }) => {
        const answers = [];
        for (const [cmd, args] of steps) answers.push(await window[name].invoke(cmd, args));
        return { answers, sent: window.__sent };
      },
      { name: IPC_GLOBAL, steps },
    );

  test("the loader's first check and settings read leave with its document", async () => {
    const page = await open("/index.html");
    const { answers, sent } = await calls(page, [
      ["check_connection", undefined], // the early one
      ["check_connection", undefined], // anew
      ["get_settings", { outro: 1 }], // other arguments: anew
      ["get_settings", {}], // the early one
    ]);
    const settings = { pagina_inicial: "/mosaico" };
    assert.deepEqual(answers, [true, true, settings, settings]);
    assert.deepEqual(sent, [
      { cmd: "check_connection", body: {}, before: true },
      { cmd: "get_settings", body: {}, before: true },
      { cmd: "check_connection", body: {}, before: false },
      { cmd: "get_settings", body: { outro: 1 }, before: false },
    ]);
  });

  test("another page of the program makes no early call", async () => {
    const page = await open("/settings.html");
    const { answers, sent } = await calls(page, [["check_connection", undefined]]);
    assert.deepEqual(answers, [true]);
    assert.deepEqual(sent, [{ cmd: "check_connection", body: {}, before: false }]);
  });
});
