// The whole convert road through the UI: WAV files to MP3 with N workers,
// driven in the real host with the real audio module, timed from pressing
// "Start converting" to the results step. Against it, in the same run, FFmpeg
// converts the same files with the same encoder settings through
// `xargs -P N`. Also reports how long the page's main thread was held up
// during the conversion, and the memory the page's web process and the
// audio module took above what they held before the files were imported.
//
// BENCH_FILES (default 500) files of BENCH_SECONDS (default 5) seconds each;
// a list ("500,5000") runs the road once per size, each in a fresh window,
// and compares how memory grew between the sizes. BENCH_WORKERS (default:
// processors) encoders at a time. BENCH_TRACE=1 also times what held the
// main thread (store writes, JSON, storage writes; the rest is rendering)
// and prints the longest stalls; it costs a little, so leave it off for
// the ratio.
// Run through bench/run, which provides the display and a test build.
import os from "node:os";
import path from "node:path";

import { Driver, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";
import { cpuPercentFor, direct, folderBytes, makeWavs, MemoryWatch, stepper, throughWizard } from "../lib/convert-road.mjs";

const SIZES = String(process.env.BENCH_FILES ?? 500)
  .split(",")
  .map(Number)
  .filter((n) => n > 0);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const WORKERS = Number(process.env.BENCH_WORKERS ?? os.availableParallelism());
const TRACE = process.env.BENCH_TRACE === "1";
const CPU_PERCENT = cpuPercentFor(WORKERS);
const MiB = 1024;

const mib = (kb) => (kb / MiB).toFixed(1);

function printTrace(trace) {
  const totals = Object.entries(trace.totals).sort((a, b) => b[1].ms - a[1].ms);
  console.log("  main thread, wrapped calls over the run (total ms / calls / longest ms):");
  for (const [name, total] of totals.slice(0, 12)) {
    console.log(`    ${total.ms.toFixed(1).padStart(8)} ${String(total.count).padStart(7)} ${total.maxMs.toFixed(1).padStart(7)}  ${name}`);
  }
  const stalls = [...trace.stalls].sort((a, b) => b.lateMs - a.lateMs).slice(0, 8);
  console.log(`  ${trace.stalls.length} stalls over 20 ms; the longest:`);
  for (const stall of stalls) {
    const parts = Object.entries(stall.parts)
      .sort((a, b) => b[1] - a[1])
      .filter(([, ms]) => ms >= 1)
      .map(([name, ms]) => `${name} ${ms.toFixed(0)}`)
      .join("; ");
    console.log(`    at ${(stall.atMs / 1000).toFixed(2)} s, ${stall.lateMs.toFixed(0)} ms late: ${parts}${stall.keys.length ? ` [keys ${stall.keys.join(",")}]` : ""}`);
  }
}

/** One road of `count` files in a fresh window; its figures. */
async function road(count) {
  const step = stepper(`wizard-road ${count}`);
  const home = makeHome();
  const driver = await Driver.start(home.env);
  try {
    const files = makeWavs(path.join(home.dir, "music"), count, SECONDS);
    await driver.newSession();
    await pageReady(driver);
    await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__")).catch(() => {
      throw new Error("the page has no test hooks; build it with scripts/build --tests");
    });

    // Direct FFmpeg before and after the wizard; the faster of the two is the
    // baseline, so a machine that slows down during the run cannot flatter
    // the suite.
    const before = direct(files, path.join(home.dir, "direct-1"), WORKERS);
    const wizardOut = path.join(home.dir, "wizard");
    const memory = new MemoryWatch(driver);
    const wizard = await throughWizard(driver, files, wizardOut, { cpuPercent: CPU_PERCENT, step, trace: TRACE });
    const peaks = memory.stop();
    const after = direct(files, path.join(home.dir, "direct-2"), WORKERS);
    const baseline = Math.min(before, after);

    const made = folderBytes(wizardOut);
    const reference = folderBytes(path.join(home.dir, "direct-1"));
    if (made.count !== count) throw new Error(`the wizard wrote ${made.count} of ${count} files`);
    const ratio = baseline / wizard.seconds;
    console.log(`wizard road: ${count} x ${SECONDS} s WAV to MP3, ${WORKERS} workers (convertWorkerCpuPercent ${CPU_PERCENT})`);
    console.log(
      `  press to results ${wizard.seconds.toFixed(2)} s, xargs -P ${WORKERS} ffmpeg ${before.toFixed(2)} s / ${after.toFixed(2)} s, ` +
        `ratio ${ratio.toFixed(3)} (direct / wizard, goal >= 0.95)`,
    );
    console.log(
      `  longest main-thread task ${wizard.longestStallMs.toFixed(1)} ms (timer lag, goal < 50 ms), ` +
        `longest frame gap ${wizard.longestFrameGapMs.toFixed(1)} ms`,
    );
    console.log(
      `  memory above the idle page: web process +${mib(peaks.web.grownKb)} MiB (peak RSS ${mib(peaks.web.peakKb)} MiB), ` +
        `audio module +${mib(peaks.module.grownKb)} MiB (peak RSS ${mib(peaks.module.peakKb)} MiB)`,
    );
    // The same encoder settings give the same audio; only tags may differ.
    console.log(`  output ${mib(made.bytes / 1024)} MiB from the wizard, ${mib(reference.bytes / 1024)} MiB from ffmpeg`);
    if (wizard.trace) printTrace(wizard.trace);
    return { count, ratio, longestStallMs: wizard.longestStallMs, peaks };
  } finally {
    await driver.stop();
    home.remove();
  }
}

const results = [];
for (const count of SIZES) results.push(await road(count));

for (const { count, ratio, longestStallMs } of results) {
  const name = `whole UI road, ${count} WAVs to MP3, vs xargs ffmpeg`;
  console.log(`SUMMARY|${name}|${ratio.toFixed(3)}|>= 0.95|${ratio >= 0.95 ? "yes" : "no"}`);
  console.log(`SUMMARY|  longest main-thread task, ${count} files|${longestStallMs.toFixed(1)} ms|< 50 ms|${longestStallMs < 50 ? "yes" : "no"}`);
}
// Memory that grows with the batch grows by the ratio of the sizes; what
// the page and the module keep per file should stay well under that.
if (results.length >= 2) {
  const small = results[0];
  const large = results[results.length - 1];
  const sizeRatio = large.count / small.count;
  for (const which of ["web", "module"]) {
    // Under a mebibyte of growth is noise in the resident size; count it as one.
    const grown = Math.max(large.peaks[which].grownKb, MiB) / Math.max(small.peaks[which].grownKb, MiB);
    const name = `  ${which === "web" ? "page (web process)" : "audio module"} memory growth, ${small.count} to ${large.count} files`;
    const perFileKb = (large.peaks[which].grownKb - small.peaks[which].grownKb) / (large.count - small.count);
    console.log(
      `  ${which} memory above idle: ${mib(small.peaks[which].grownKb)} MiB at ${small.count} files, ` +
        `${mib(large.peaks[which].grownKb)} MiB at ${large.count} files (x${grown.toFixed(2)} for x${sizeRatio} files, ` +
        `${perFileKb.toFixed(1)} KiB per added file)`,
    );
    console.log(`SUMMARY|${name}|x${grown.toFixed(2)}|< x${sizeRatio}|${grown < sizeRatio ? "yes" : "no"}`);
  }
}
