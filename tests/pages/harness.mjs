// Shared set-up of the page tests: the program's pages exactly as the C++
// page server answers them, on a loopback HTTP server, and Debian's chromium
// driven by playwright-core.
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { join } from "node:path";

function env(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the page tests through ctest`);
  return value;
}

const require = createRequire(join(env("ORVALIS_UI_DIR"), "package.json"));
const { chromium } = require("playwright-core");

export const SERVICE_HOST = env("ORVALIS_SERVICE_HOST");
export const SERVICE_ORIGIN = `https://${SERVICE_HOST}`;

// Every page of the program as the host serves it: path -> response.
export function servedPages() {
  const out = execFileSync(env("ORVALIS_PAGE_DUMP"), { encoding: "utf8" });
  const pages = new Map();
  for (const line of out.split("\n").filter(Boolean)) {
    const page = JSON.parse(line);
    pages.set(page.path, { ...page, body: Buffer.from(page.body_base64, "base64") });
  }
  return pages;
}

export function assetPath(pages, pattern) {
  const path = [...pages.keys()].find((p) => pattern.test(p));
  if (!path) throw new Error(`no asset matches ${pattern}`);
  return path;
}

// Serves the pages; `extra` maps further paths to [type, body] for test pages.
export async function startServer(pages, extra = {}) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const page = pages.get(path);
    if (page) {
      res.writeHead(page.status, { "Content-Type": page.type, ...page.headers });
      res.end(page.body);
    } else if (extra[path]) {
      const [type, body, headers = {}] = extra[path];
      res.writeHead(200, { "Content-Type": type, ...headers });
      res.end(body);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, close: () => new Promise((resolve) => server.close(resolve)) };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: env("CHROMIUM"),
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A stand-in for the host's end of the page-to-host channel: records every
// call and answers from `answers` (a value, {reject: text}, or "pending" for
// an answer that never comes).
export async function stubChannel(page, globalName, answers = {}) {
  await page.addInitScript(
    ({ globalName, answers }) => {
      window.__calls = [];
      window[globalName] = {
        invoke(cmd, args, options) {
          window.__calls.push({ cmd, args, options });
          const answer = answers[cmd];
          if (answer === "pending") return new Promise(() => {});
          if (answer && typeof answer === "object" && "reject" in answer) {
            return Promise.reject(answer.reject);
          }
          return Promise.resolve(answer === undefined ? null : answer);
        },
      };
    },
    { globalName, answers },
  );
}
