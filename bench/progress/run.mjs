// Progress throughput: the picture process streams progress events at a
// steady rate (10,000 per second for 30 s by default) through the host to the
// page, which applies them to a flow store through the jobs model's wiring,
// once with coalescing per frame and once with it switched off, in the same
// session. Reports the events applied per second, the store writes they cost,
// and how well the page kept its frame budget meanwhile.
// Run through bench/run, which provides the display and a test build.
import { Driver, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";

const RATE = Number(process.env.BENCH_PROGRESS_RATE ?? 10000);
const SECONDS = Number(process.env.BENCH_PROGRESS_SECONDS ?? 30);

async function stream(driver, coalesce, count) {
  return driver.executeAsync(
    `const [options, done] = arguments;
     window.__NORVO_TEST__.progressBench(options).then(done, (error) => done({ error: String(error) }));`,
    [{ coalesce, count, rate: RATE }],
  );
}

function report(label, r) {
  if (r.error) throw new Error(`${label}: ${r.error}`);
  const perSecond = (n) => Math.round(n / r.seconds);
  // WebKit does not report long tasks; a late 10 ms timer stands in for them.
  const task =
    r.longestTaskMs === null
      ? `${r.longestStallMs.toFixed(1)} ms (timer lag)`
      : `${r.longestTaskMs.toFixed(1)} ms`;
  console.log(
    `  ${label.padEnd(15)} ${perSecond(r.finalProgress)} events applied/s (${r.eventsReceived} received, ` +
      `final progress ${r.finalProgress}), ${perSecond(r.storeWrites)} store writes/s, ` +
      `longest main-thread task ${task}, longest frame gap ${r.longestFrameGapMs.toFixed(1)} ms, ` +
      `${r.framesOverBudget} of ${r.frames} frames late, ${r.seconds.toFixed(1)} s`,
  );
}

const home = makeHome();
const driver = await Driver.start({ ...home.env, NORVO_BENCH_COMMANDS: "1" });
try {
  await driver.newSession();
  await pageReady(driver);
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__")).catch(() => {
    throw new Error("the page has no test hooks; build it with scripts/build --tests");
  });
  // One stream takes SECONDS; leave WebDriver's script limit well above it.
  await driver.request("POST", driver.sessionRoute("/timeouts"), { script: (SECONDS * 3 + 60) * 1000 });
  const count = Math.round(RATE * SECONDS);
  // A short run first, so neither measured run pays for the first compilation.
  await stream(driver, true, Math.min(count, RATE));
  await stream(driver, false, Math.min(count, RATE));
  const coalesced = await stream(driver, true, count);
  const direct = await stream(driver, false, count);
  console.log(`progress stream: ${RATE} events/s for ${SECONDS} s from the picture process`);
  report("coalesced", coalesced);
  report("not coalesced", direct);
  console.log(
    `  ratio (coalesced / not): store writes ${(coalesced.storeWrites / direct.storeWrites).toFixed(4)}, ` +
      `longest task ${(coalesced.longestStallMs / direct.longestStallMs).toFixed(2)}, ` +
      `longest frame gap ${(coalesced.longestFrameGapMs / direct.longestFrameGapMs).toFixed(2)}, ` +
      `late frames ${coalesced.framesOverBudget} vs ${direct.framesOverBudget}`,
  );
} finally {
  await driver.stop();
  home.remove();
}
