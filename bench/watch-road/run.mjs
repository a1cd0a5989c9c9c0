// The watch-folder road: WAV files moved into a watched folder become MP3s
// through the real host and audio module, timed from the last file landing
// to the last MP3, once with no settle time (the engine alone) and once with
// the default 3 s. Against it, in the same run, the same files go through
// the convert wizard with the same encoder share, and FFmpeg converts them
// through `xargs -P N`. Also counts missed and doubled outputs, and measures
// what the watches cost once everything is converted: the page's processor
// time per idle poll over those files, the page's memory and the ledger's
// size.
//
// BENCH_FILES (default 1000) files of BENCH_SECONDS (default 5) seconds each;
// BENCH_WORKERS (default: processors) encoders at a time.
import { randomUUID } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, renameSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { Driver, invokeFromPage, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";
import { childrenOf, cpuTicks, webProcessRssKb } from "../../tests/e2e/lib/processes.mjs";
import { cpuPercentFor, direct, makeWavs, stepper, throughWizard } from "../lib/convert-road.mjs";

const FILES = Number(process.env.BENCH_FILES ?? 1000);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const WORKERS = Number(process.env.BENCH_WORKERS ?? os.availableParallelism());
const CPU_PERCENT = cpuPercentFor(WORKERS);
const WAIT = { timeout: 1_800_000, interval: 200 };
const POLL_MS = 5_000;
const IDLE_POLLS = 6;
// Clock ticks per second of /proc's processor times on Linux.
const TICKS_PER_SECOND = 100;
const step = stepper("watch-road");

function watchRecord(name, folder, output, settleMs) {
  const stamp = new Date().toISOString();
  return {
    id: randomUUID(), name, enabled: true, module: "audio", settingsSchemaVersion: 1, createdAt: stamp, updatedAt: stamp,
    existingFilesPolicy: "new-only",
    input: { folders: [folder], recursive: true, includeFormats: ["wav"], skipJunkDirectories: true },
    output: {
      folder: output, preserveStructure: true,
      plan: { outputFormats: ["mp3"], onConflict: "skip", onSelfConvert: "skip", dedupeInputs: true, oggCodec: "opus", convertWorkerCpuPercent: CPU_PERCENT, savePlayableValidationFailures: true, outputChannelMode: "source", outputQuality: 6, loudnessNormalize: "off", loudnessTargetLufs: -14, trimSilence: "off" },
    },
    onSuccess: { sourceAction: "leave" },
    triggers: { onNewFiles: true, intervalMs: null, allowApiTrigger: false },
    folderWatch: { debounceMs: 1500, settleMs },
    dedupe: { mode: "fingerprint" },
    failure: { maxRetries: 2, poisonAfter: 3 },
    maxFilesPerRun: 2000,
  };
}

const mp3s = (folder) => (existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith(".mp3") && !name.startsWith(".")) : []);

async function throughWatch(driver, staged, watch) {
  const [inbox] = watch.input.folders;
  for (const file of staged) renameSync(file, path.join(inbox, path.basename(file)));
  const landed = performance.now();
  await driver.waitFor(() => mp3s(watch.output.folder).length >= staged.length, { ...WAIT, what: `${staged.length} MP3s` });
  const seconds = (performance.now() - landed) / 1000;
  // Later polls must not write anything again.
  await new Promise((resolve) => setTimeout(resolve, 3 * POLL_MS));
  const made = mp3s(watch.output.folder);
  const wanted = new Set(staged.map((file) => path.basename(file, ".wav") + ".mp3"));
  return { seconds, missed: [...wanted].filter((name) => !made.includes(name)).length, doubled: made.filter((name) => !wanted.has(name)).length };
}

function webProcessPid(driver) {
  const host = childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite");
  return host && childrenOf(host.pid).find((p) => p.program === "WebKitWebProcess")?.pid;
}

/** The page's processor time per folder poll while nothing arrives, in ms. */
async function idlePollCost(driver) {
  const pid = webProcessPid(driver);
  if (!pid) return NaN;
  const before = cpuTicks([pid]);
  await new Promise((resolve) => setTimeout(resolve, IDLE_POLLS * POLL_MS));
  return (((cpuTicks([pid]) - before) / TICKS_PER_SECOND) * 1000) / IDLE_POLLS;
}

const home = makeHome();
const driver = await Driver.start(home.env);
try {
  await driver.newSession();
  await pageReady(driver);
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__")).catch(() => {
    throw new Error("the page has no test hooks; build it with scripts/build --tests");
  });
  const base = await invokeFromPage(driver, "e2e_watchdog_base");
  if (!base.ok) throw new Error(base.error);
  const folder = (name) => {
    const dir = path.join(home.dir, name);
    mkdirSync(dir, { recursive: true });
    return dir;
  };
  const engine = watchRecord("Engine", folder("engine-in"), folder("engine-out"), 0);
  const settled = watchRecord("Default settle", folder("settle-in"), folder("settle-out"), 3000);
  mkdirSync(base.value.path, { recursive: true });
  writeFileSync(path.join(base.value.path, "watches.json"), JSON.stringify({ schemaVersion: 1, watches: [engine, settled] }, null, 2));
  await driver.refresh();
  await pageReady(driver);

  step("making files");
  const files = makeWavs(path.join(home.dir, "staged-engine"), FILES, SECONDS, { name: "engine" });
  const settleFiles = makeWavs(path.join(home.dir, "staged-settle"), FILES, SECONDS, { name: "settle" });
  const wizardFiles = makeWavs(path.join(home.dir, "wizard-in"), FILES, SECONDS, { name: "wizard" });
  const baseline = direct(files, path.join(home.dir, "direct"), WORKERS);
  step("wizard road");
  const wizard = await throughWizard(driver, wizardFiles, path.join(home.dir, "wizard-out"), { cpuPercent: CPU_PERCENT, step });
  step("watch, settleMs 0");
  const zero = await throughWatch(driver, files, engine);
  step("watch, default settle");
  const withSettle = await throughWatch(driver, settleFiles, settled);
  step("idle polls");
  const pollMs = await idlePollCost(driver);
  const rssKb = webProcessRssKb(driver);
  const ledger = path.join(base.value.path, "ledger", `${engine.id}.json`);

  console.log(`watch road: ${FILES} x ${SECONDS} s WAV to MP3, ${WORKERS} workers (convertWorkerCpuPercent ${CPU_PERCENT})`);
  console.log(`  last file landed to last MP3: ${zero.seconds.toFixed(2)} s with settleMs 0, ${withSettle.seconds.toFixed(2)} s with the default 3 s settle`);
  console.log(`  wizard road ${wizard.seconds.toFixed(2)} s, ratio ${(wizard.seconds / zero.seconds).toFixed(3)} (wizard / watch, goal >= 0.9)`);
  console.log(`  xargs -P ${WORKERS} ffmpeg ${baseline.toFixed(2)} s, ratio ${(baseline / zero.seconds).toFixed(3)} (direct / watch)`);
  console.log(`  missed ${zero.missed + withSettle.missed}, doubled ${zero.doubled + withSettle.doubled} (goal 0 and 0)`);
  console.log(`  idle: ${pollMs.toFixed(1)} ms of the page's processor time per poll of two watches over ${2 * FILES} converted files`);
  console.log(`  page memory ${(rssKb / 1024).toFixed(1)} MiB; ledger ${existsSync(ledger) ? (statSync(ledger).size / 1024).toFixed(1) : "?"} KiB for ${FILES} files`);
} finally {
  await driver.stop();
  home.remove();
}
