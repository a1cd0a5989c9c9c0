// Host benchmarks, each against its baseline in the same run:
// - cold start to first paint of the embedded page, against Debian's
//   MiniBrowser loading the same dist/ from disk (both started by
//   WebKitWebDriver, timed from the session request to the first animation
//   frame after the page's load);
// - the command bridge's round trip (a granted no-op, 100,000 calls), against
//   a bare WebKit script-message round trip. The page clock moves in whole
//   milliseconds, so both sides time groups of 100 calls made back to back
//   and take the percentiles of the group means: groups of 10 read a call of
//   about 0.15 ms as 0.1 or 0.2 ms, and the ratio jumped between 1 and 2
//   from one run to the next. The calls start once the window
//   has finished starting (SETTLE_MS after its first frame): until then the
//   host's main loop also starts the modules, serves the page's files and
//   takes its first paints, and a call waits behind that work, which the bare
//   page, with nothing to start, never has.
// Run through bench/run, which provides the display and the build.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Driver, makeHome } from "../../tests/e2e/lib/driver.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const CALLS = Number(process.env.BENCH_CALLS ?? 100000);
const SETTLE_MS = 2000;

const firstFrame = `const done = arguments[arguments.length - 1];
  const ready = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  if (document.readyState === "complete") ready(); else addEventListener("load", ready, { once: true });`;

async function coldStart(binary, args, url) {
  const home = makeHome();
  const driver = await Driver.start(home.env);
  try {
    const t0 = performance.now();
    await driver.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    }).then((v) => (driver.session = v.sessionId));
    if (url) await driver.navigate(url);
    await driver.executeAsync(firstFrame);
    return performance.now() - t0;
  } finally {
    await driver.stop();
    home.remove();
  }
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function bridgeRoundTrip() {
  const home = makeHome();
  const driver = await Driver.start(home.env);
  try {
    await driver.newSession();
    await driver.executeAsync(firstFrame);
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    return await driver.executeAsync(
      `const [count, done] = arguments;
       (async () => {
         const group = 100, times = [];
         for (let i = 0; i < count; i += group) {
           const t = performance.now();
           for (let j = 0; j < group; j++) await window.__WEBSHELL__.invoke("plugin:app|version");
           times.push((performance.now() - t) / group);
         }
         times.sort((a, b) => a - b);
         const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
         done({ p50: pick(0.5), p99: pick(0.99) });
       })();`,
      [CALLS],
    );
  } finally {
    await driver.stop();
  }
}

const fmt = (x) => x.toFixed(2);
const ours = [];
const base = [];
for (let i = 0; i < RUNS; i++) {
  ours.push(await coldStart(process.env.NORVO_E2E_HOST, []));
  base.push(await coldStart(MINIBROWSER, ["--automation"], `file://${root}/dist/index.html`));
}
const o = median(ours);
const b = median(base);
console.log(`host cold start to first frame: suite ${fmt(o)} ms, MiniBrowser ${fmt(b)} ms, ratio ${fmt(o / b)} (median of ${RUNS})`);

const bridge = await bridgeRoundTrip();
const bare = JSON.parse(
  execFileSync(path.join(root, "build/test/bench/host/bare_roundtrip"), [String(CALLS)], { encoding: "utf8" }).trim(),
);
console.log(
  `command round trip (${CALLS} calls): suite p50 ${fmt(bridge.p50)} ms p99 ${fmt(bridge.p99)} ms, ` +
    `bare script message p50 ${fmt(bare.p50)} ms p99 ${fmt(bare.p99)} ms, ` +
    `ratio p50 ${fmt(bridge.p50 / bare.p50)} p99 ${fmt(bridge.p99 / bare.p99)} (goal p50 <= 1.5, p99 <= 2)`,
);
const p50 = bridge.p50 / bare.p50;
const p99 = bridge.p99 / bare.p99;
console.log(`SUMMARY|command round trip p50 vs bare script message|${fmt(p50)}x|<= 1.5x|${p50 <= 1.5 ? "yes" : "no"}`);
console.log(`SUMMARY|command round trip p99 vs bare script message|${fmt(p99)}x|<= 2x|${p99 <= 2 ? "yes" : "no"}`);
