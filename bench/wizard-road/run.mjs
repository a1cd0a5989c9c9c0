// The whole convert road through the UI: WAV files to MP3 with N workers,
// driven in the real host with the real audio module, timed from pressing
// "Start converting" to the results step. Against it, on the same files
// with the same encoder settings, FFmpeg through `xargs -P N`, run before
// the first road and after each one; a road's baseline is the faster of the
// two beside it, so a machine that slows down during the run cannot flatter
// the suite. Also reports how long the page's main thread was held up, the
// page's and the audio module's memory at the start and the end of each
// road, and any road that stalled.
//
// BENCH_FILES (default 500,5000): the sizes, files of BENCH_SECONDS
// (default 5) seconds each. BENCH_RUNS (default 1): roads per size, each in
// a fresh window; the worst is reported, and the stall goal asks for 10 in a
// row. A road stalls when neither its step nor its count of finished files
// moves for BENCH_STALL_SECONDS (default 120); it is ended there, its step
// printed, and the next road goes on. BENCH_WORKERS (default: processors)
// encoders at a time. BENCH_TRACE=1 also times what held the main thread
// (store writes, JSON, storage writes; the rest is rendering), prints the
// longest stalls and the longest gap between animation frames; it costs a
// little, so leave it off for the ratio.
// Run through bench/run, which provides the display and a test build.
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { Driver, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";
import { cpuPercentFor, direct, folderBytes, makeWavs, MemoryWatch, throughWizard } from "../lib/convert-road.mjs";
import { RunWatch } from "../lib/run-watch.mjs";

const SIZES = String(process.env.BENCH_FILES ?? "500,5000")
  .split(",")
  .map(Number)
  .filter((n) => n > 0);
const RUNS = Math.max(1, Number(process.env.BENCH_RUNS ?? 1));
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const WORKERS = Number(process.env.BENCH_WORKERS ?? os.availableParallelism());
const STALL_MS = Number(process.env.BENCH_STALL_SECONDS ?? 120) * 1000;
const TRACE = process.env.BENCH_TRACE === "1";
const CPU_PERCENT = cpuPercentFor(WORKERS);
// The stall goal: this many roads in a row, none stalled.
const IN_A_ROW = 10;
const MiB = 1024;

const mib = (kb) => (kb / MiB).toFixed(1);
// Measured only in a traced road (see watchScript).
const frameGap = (run) => (run.longestFrameGapMs === null ? "" : `, longest frame gap ${run.longestFrameGapMs.toFixed(1)} ms`);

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

/** The finished MP3s in `folder` (the module renames each into place when it is done); null before the folder exists. */
function finishedMp3s(folder) {
  try {
    return readdirSync(folder).filter((name) => name.endsWith(".mp3") && !name.startsWith(".")).length;
  } catch {
    return null;
  }
}

/**
 * The page's memory: its script heap where the engine reports one
 * (`performance.memory`), else null and the web process's anonymous memory
 * stands in for it. With the resident sizes of the web process and module.
 */
async function memoryNow(driver, memory) {
  const heap = await driver.execute("return performance.memory ? performance.memory.usedJSHeapSize : null;");
  return { heapKb: typeof heap === "number" ? heap / 1024 : null, ...memory.current() };
}

/**
 * One road of `files` in a fresh window, into `out`: its figures, or
 * `{ stalled }` with the step it stood still in.
 */
async function oneRoad(files, out, name) {
  const count = files.length;
  const watch = new RunWatch(name, {
    stallMs: STALL_MS,
    progress: () => {
      const done = finishedMp3s(out);
      return done === null ? null : `${done} of ${count} written`;
    },
  });
  const home = makeHome();
  const driver = await Driver.start(home.env);
  let memory;
  const road = (async () => {
    watch.step("opening the window");
    await driver.newSession();
    await pageReady(driver);
    await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__")).catch(() => {
      throw new Error("the page has no test hooks; build it with scripts/build --tests");
    });
    memory = new MemoryWatch(driver);
    let start;
    const beforeImport = async () => {
      start = await memoryNow(driver, memory);
    };
    const wizard = await throughWizard(driver, files, out, { cpuPercent: CPU_PERCENT, step: watch.step, trace: TRACE, beforeImport });
    const end = await memoryNow(driver, memory);
    const peaks = memory.stop();
    // A module started after the import has no start figure of its own; its first sample stands in.
    if (start.module.rssKb === 0) start.module.rssKb = peaks.module.idleKb;
    const made = folderBytes(out);
    if (made.count !== count) throw new Error(`the wizard wrote ${made.count} of ${count} files`);
    return { wizard, start, end, peaks, outBytes: made.bytes };
  })();
  // A stalled road is left behind; what it still waits for fails once its window is gone.
  road.catch(() => {});
  try {
    return await Promise.race([road, watch.stalled.then((stalled) => ({ stalled }))]);
  } finally {
    watch.stop();
    memory?.stop();
    await driver.stop();
    home.remove();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** Every road of `count` files; the figures of each. */
async function roadsOf(count) {
  const work = mkdtempSync(path.join(os.tmpdir(), "norvo-wizard-road-"));
  try {
    const files = makeWavs(path.join(work, "music"), count, SECONDS);
    const directOut = path.join(work, "direct");
    const directOnce = () => {
      rmSync(directOut, { recursive: true, force: true });
      return direct(files, directOut, WORKERS);
    };
    let before = directOnce();
    const reference = folderBytes(directOut);
    const roads = [];
    for (let run = 1; run <= RUNS; run++) {
      const out = path.join(work, `wizard-${run}`);
      const label = `run ${run}/${RUNS}`;
      const outcome = await oneRoad(files, out, `wizard-road ${count} ${label}`);
      rmSync(out, { recursive: true, force: true });
      const after = directOnce();
      if (outcome.stalled) {
        console.log(`  ${label}: stalled at "${outcome.stalled.step}", still for ${(outcome.stalled.stillMs / 1000).toFixed(0)} s`);
      } else {
        const { wizard } = outcome;
        const ratio = Math.min(before, after) / wizard.seconds;
        roads.push({ ...outcome, ratio });
        console.log(
          `  ${label}: press to results ${wizard.seconds.toFixed(2)} s, xargs -P ${WORKERS} ffmpeg ${before.toFixed(2)} s / ${after.toFixed(2)} s, ` +
            `ratio ${ratio.toFixed(3)}; longest main-thread task ${wizard.longestStallMs.toFixed(1)} ms${frameGap(wizard)}; ` +
            `output ${mib(outcome.outBytes / 1024)} MiB (ffmpeg ${mib(reference.bytes / 1024)} MiB)`,
        );
        // The module's own processor time, its encoders not counted: what
        // running the batch costs beside the encoding itself.
        if (outcome.peaks?.module?.cpuSeconds !== undefined) {
          console.log(
            `  ${label}: processor time over the road: audio module ${outcome.peaks.module.cpuSeconds.toFixed(2)} s (its own, encoders not counted), ` +
              `web process ${outcome.peaks.web.cpuSeconds.toFixed(2)} s`,
          );
        }
        if (wizard.trace) printTrace(wizard.trace);
      }
      before = after;
    }
    return { count, roads, stalled: RUNS - roads.length };
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

/** The page's memory (its script heap, or the web process's anonymous memory) and the module's, at a road's start and end, in KiB. */
function startAndEnd(road) {
  const { start, end } = road;
  const page =
    start.heapKb !== null && end.heapKb !== null
      ? { label: "page script heap", startKb: start.heapKb, endKb: end.heapKb }
      : { label: "web process anonymous memory", startKb: start.web.anonKb, endKb: end.web.anonKb };
  return { page, module: { label: "audio module resident memory", startKb: start.module.rssKb, endKb: end.module.rssKb } };
}

const sizes = [];
for (const count of SIZES) {
  console.log(`wizard road: ${count} x ${SECONDS} s WAV to MP3, ${WORKERS} workers (convertWorkerCpuPercent ${CPU_PERCENT}), ${RUNS} run(s)`);
  const size = await roadsOf(count);
  sizes.push(size);
  const { roads } = size;
  if (roads.length > 0) {
    const ratios = roads.map((r) => r.ratio);
    console.log(`  ratio worst ${Math.min(...ratios).toFixed(3)}, median ${median(ratios).toFixed(3)} (direct / wizard, goal >= 0.95)`);
    console.log(`  longest main-thread task over the runs ${Math.max(...roads.map((r) => r.wizard.longestStallMs)).toFixed(1)} ms (timer lag, goal < 50 ms)`);
    // Each road's own window: the largest growth of any road is the one reported.
    for (const which of ["page", "module"]) {
      const worst = roads.map((r) => startAndEnd(r)[which]).reduce((a, b) => (b.endKb - b.startKb > a.endKb - a.startKb ? b : a));
      const peak = Math.max(...roads.map((r) => r.peaks[which === "page" ? "web" : "module"].peakKb));
      console.log(
        `  ${worst.label}: ${mib(worst.startKb)} MiB at the start, ${mib(worst.endKb)} MiB at the end ` +
          `(${worst.endKb >= worst.startKb ? "+" : ""}${mib(worst.endKb - worst.startKb)} MiB; resident peak ${mib(peak)} MiB)`,
      );
      size[which] = worst;
    }
  }
  console.log(`  stalled runs: ${size.stalled} of ${RUNS} (still for ${STALL_MS / 1000} s)`);
}

for (const { count, roads, stalled } of sizes) {
  const name = `whole UI road, ${count} WAVs to MP3, vs xargs ffmpeg`;
  if (roads.length === 0) {
    console.log(`SUMMARY|${name}|every run stalled|>= 0.95|no`);
  } else {
    const worst = Math.min(...roads.map((r) => r.ratio));
    const longest = Math.max(...roads.map((r) => r.wizard.longestStallMs));
    const of = RUNS > 1 ? ` (worst of ${roads.length})` : "";
    console.log(`SUMMARY|${name}${of}|${worst.toFixed(3)}|>= 0.95|${worst >= 0.95 ? "yes" : "no"}`);
    console.log(`SUMMARY|  longest main-thread task, ${count} files${of}|${longest.toFixed(1)} ms|< 50 ms|${longest < 50 ? "yes" : "no"}`);
  }
  // Fewer roads than the goal asks for cannot show that it holds.
  const holds = stalled > 0 ? "no" : RUNS >= IN_A_ROW ? "yes" : `unknown (BENCH_RUNS=${IN_A_ROW})`;
  console.log(`SUMMARY|  stalled runs, ${count} files|${stalled} of ${RUNS}|none in ${IN_A_ROW} in a row|${holds}`);
}
// Memory that grows with the batch grows by the ratio of the sizes; what
// the page and the module keep per file should stay well under that.
const measured = sizes.filter((s) => s.page);
if (measured.length >= 2) {
  const small = measured[0];
  const large = measured[measured.length - 1];
  const sizeRatio = large.count / small.count;
  for (const which of ["page", "module"]) {
    // Under a mebibyte of growth is noise in the resident size; count it as one.
    const grownKb = (s) => Math.max(s[which].endKb - s[which].startKb, MiB);
    const grown = grownKb(large) / grownKb(small);
    const perFileKb = (large[which].endKb - large[which].startKb - (small[which].endKb - small[which].startKb)) / (large.count - small.count);
    console.log(
      `${large[which].label}, start to end: x${grown.toFixed(2)} from ${small.count} to ${large.count} files (x${sizeRatio} files, ` +
        `${perFileKb.toFixed(1)} KiB per added file)`,
    );
    const name = `  ${large[which].label} growth, ${small.count} to ${large.count} files`;
    console.log(`SUMMARY|${name}|x${grown.toFixed(2)}|< x${sizeRatio}|${grown < sizeRatio ? "yes" : "no"}`);
  }
}
// A stalled road may leave waits behind on its closed window; the figures are out, so end here.
process.exit(0);
