// The same work as url_bench.cpp with Node's built-in URL: every input of the
// URL suite parsed against its base, repeated for about two seconds.
import { readFileSync } from "node:fs";

const suite = JSON.parse(readFileSync(process.argv[2], "utf8")).filter((x) => typeof x === "object");
const inputs = suite.map((x) => [x.input, typeof x.base === "string" ? x.base : undefined]);
const parse = ([input, base]) => {
  try {
    return base === undefined ? new URL(input) : new URL(input, base);
  } catch {
    return null;
  }
};
for (let i = 0; i < 200; i++) inputs.forEach(parse); // warm up the JIT
let rounds = 0;
const start = process.hrtime.bigint();
let elapsed = 0n;
while (elapsed < 2_000_000_000n) {
  inputs.forEach(parse);
  rounds++;
  elapsed = process.hrtime.bigint() - start;
}
const seconds = Number(elapsed) / 1e9;
console.log(
  `node URL: ${((rounds * inputs.length) / seconds / 1e6).toFixed(3)} M URLs/s ` +
    `(${((seconds / rounds) * 1e6).toFixed(1)} us per pass over ${inputs.length} inputs)`,
);
