// Differential fuzzing of the URL parser against Node's built-in URL, which
// passes the Web Platform Tests URL suite: generated inputs, every member
// compared. A deterministic seed keeps a failure reproducible.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { join } from "node:path";
import { test } from "node:test";

const TOOL = process.env.ORVALIS_URL_TOOL;
const COUNT = Number(process.env.ORVALIS_FUZZ_COUNT || 30000);
const SEED = Number(process.env.ORVALIS_FUZZ_SEED || 20261216);
const MEMBERS = ["href", "protocol", "username", "password", "host", "hostname", "port",
  "pathname", "search", "hash", "origin"];

// Pieces that exercise the parser's states: schemes, slashes of both kinds,
// userinfo, hosts (IDN, fullwidth, IPv4 in every radix, IPv6), ports, dot
// segments, percent escapes, controls, and the characters of every encode set.
const PIECES = {
  scheme: ["https:", "http:", "HTTPS:", "file:", "mailto:", "tel:", "javascript:", "data:",
    "blob:", "ws:", "ftp:", "orvalis:", "sc:", "a+b.c-d:", "ms-msdt:", "", "h\ttp:", "1x:"],
  slashes: ["//", "/", "", "\\\\", "/\\", "\\", "///", " //", "\n//"],
  userinfo: ["", "", "", "user@", "u:p@", ":@", "@", "a@b@", "us%40er:pa:ss@", "monitor.test@"],
  host: ["example.com", "EXAMPLE.COM", "exämple.com", "ｅｘａｍｐｌｅ.com", "xn--nxasmq6b.com",
    "xn--a.com", "127.0.0.1", "0x7f.1", "017700000001", "4294967296", "1.2.3.4.5", "0x",
    "[::1]", "[1:0::]", "[::ffff:1.2.3.4]", "[1::2::3]", "a..b", "a.b.", "%41.com", "%zz",
    "ex ample.com", "a<b", "☃.net", "faß.de", "\u200d.com", "", "localhost",
    "orvalis.localhost", "monitor.orvalis.test", "sub.monitor.orvalis.test", "١٢٣.com"],
  port: ["", "", ":", ":80", ":443", ":0443", ":65535", ":65536", ":8x", ":21"],
  path: ["", "/", "/a/b", "/a/../b", "/./a", "/%2e%2E/x", "/a b", "/é", "/{}`^|", "\\x\\..\\y",
    "/C:/x", "/c|/y", "/a?b", "/%00", "/a%2fb", "..", "/🙂", "/a\u0000b"],
  query: ["", "", "?", "?a=b&c=d", "?'\"<> ", "?é", "?#"],
  fragment: ["", "", "#", "#frag", "#a b`", "#é<>"],
};
const BASES = [undefined, undefined, "https://monitor.orvalis.test/grade/x?q#f",
  "orvalis://localhost/index.html", "file:///C:/dir/file", "sc://host/a/b", "about:blank",
  "http://example.com:8080/a/b/c"];

function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  return () => {
    let input = "";
    for (const key of Object.keys(PIECES)) input += pick(PIECES[key]);
    if (next() < 0.2) {
      const at = Math.floor(next() * (input.length + 1));
      input = input.slice(0, at) + pick(["\t", "\n", "%", ":", "/", "@", "#", "?", "[", " ", "\\"]) + input.slice(at);
    }
    if (next() < 0.15) input = input.slice(Math.floor(next() * input.length));
    return [input, pick(BASES)];
  };
}

function node(input, base) {
  try {
    const url = base === undefined ? new URL(input) : new URL(input, base);
    return Object.fromEntries(MEMBERS.map((m) => [m, url[m]]));
  } catch {
    return { failure: true };
  }
}

// Where Node and this parser disagree, a browser engine referees: Chromium's
// URL parser, which like WebKit's uses ICU for international names.
async function referee(cases) {
  const require = createRequire(join(process.env.ORVALIS_UI_DIR, "package.json"));
  const { chromium } = require("playwright-core");
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  try {
    const page = await browser.newPage();
    return await page.evaluate(
      ([cases, members]) =>
        cases.map(([input, base]) => {
          try {
            const url = base === null ? new URL(input) : new URL(input, base);
            return Object.fromEntries(members.map((m) => [m, url[m]]));
          } catch {
            return { failure: true };
          }
        }),
      [cases.map(([i, b]) => [i, b ?? null]), MEMBERS],
    );
  } finally {
    await browser.close();
  }
}

test(`URL parser agrees with Node on ${COUNT} generated inputs`, async () => {
  assert.ok(TOOL, "ORVALIS_URL_TOOL is not set; run through ctest");
  const next = generator(SEED);
  const cases = Array.from({ length: COUNT }, next);
  const stdin = cases.map(([i, b]) => JSON.stringify(b === undefined ? [i] : [i, b])).join("\n");
  const run = spawnSync(TOOL, { input: stdin, encoding: "utf8", maxBuffer: 1 << 30 });
  assert.equal(run.status, 0, run.stderr);
  const answers = run.stdout.trim().split("\n").map((line) => JSON.parse(line));
  assert.equal(answers.length, cases.length);
  const disagreements = [];
  cases.forEach(([input, base], k) => {
    const want = node(input, base);
    const { class: _, ...got } = answers[k];
    if (JSON.stringify(got) !== JSON.stringify(want)) disagreements.push({ input, base, got, want });
  });
  const browser = disagreements.length
    ? await referee(disagreements.map((d) => [d.input, d.base]))
    : [];
  // A disagreement is explained when the browser gives our value for every
  // member on which Node differs. href is left out: it is made of the other
  // members, and the browser has quirks of its own in parts Node agrees on.
  const differs = (a, b, m) => (a.failure || b.failure ? a.failure !== b.failure : a[m] !== b[m]);
  const unexplained = disagreements.filter((d, k) =>
    MEMBERS.filter((m) => m !== "href").some(
      (m) => differs(d.got, d.want, m) && differs(d.got, browser[k], m),
    ) || (d.got.failure !== undefined) !== (browser[k].failure !== undefined),
  );
  const sample = (list) => list.slice(0, 5).map((d) => JSON.stringify(d)).join("\n");
  if (disagreements.length) console.log(`Node differs, the browser agrees with us, e.g.:\n${sample(disagreements)}`);
  const kinds = {};
  for (const d of disagreements) {
    const kind = d.base === "about:blank" ? "relative to an opaque-path base" : /[\u0660-\u0669]/.test(d.input) ? "bidi rule on a right-to-left label" : "other";
    kinds[kind] = (kinds[kind] ?? 0) + 1;
  }
  console.log(JSON.stringify(kinds));
  console.log(
    `differential: ${cases.length - disagreements.length} agree with Node, ` +
      `${disagreements.length - unexplained.length} differ from Node where chromium agrees with us, ` +
      `${unexplained.length} unexplained`,
  );
  assert.equal(unexplained.length, 0, sample(unexplained));
});
