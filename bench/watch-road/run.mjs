// The watch-folder road: WAV files moved into a watched folder become MP3s
// through the real host and audio module, timed from the last file landing
// to the last MP3, once with no settle time (the engine alone) and once with
// the default 3 s. Against it, in the same run, FFmpeg converts the same files
// with the same encoder settings through `xargs -P N` (run bench/run
// wizard-road beside it for the wizard's figure on the same machine). Also
// counts missed and doubled outputs and reports the ledger's size.
//
// BENCH_FILES (default 1000) files of BENCH_SECONDS (default 5) seconds each;
// BENCH_WORKERS (default: processors) encoders at a time.
import { execFileSync, spawnSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, readdirSync, renameSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { Driver, invokeFromPage, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";

const FILES = Number(process.env.BENCH_FILES ?? 1000);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const CPUS = os.availableParallelism();
const WORKERS = Number(process.env.BENCH_WORKERS ?? CPUS);
const CPU_PERCENT = Math.min(100, Math.max(10, Math.ceil((WORKERS * 100) / CPUS)));
const MP3_ARGS = ["-map", "0:a:0", "-vn", "-sn", "-dn", "-map_metadata", "0", "-c:a", "libmp3lame", "-q:a", "4", "-f", "mp3"];
const WAIT = { timeout: 1_800_000, interval: 200 };

function makeWavs(folder, prefix) {
  mkdirSync(folder, { recursive: true });
  const seed = path.join(folder, "..", `${prefix}-seed.wav`);
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=44100:duration=${SECONDS}`, "-ac", "2", "-y", seed]);
  const files = [];
  for (let i = 1; i <= FILES; i++) {
    const file = path.join(folder, `${prefix}-${String(i).padStart(4, "0")}.wav`);
    copyFileSync(seed, file);
    files.push(file);
  }
  return files;
}

function direct(files, out) {
  mkdirSync(out, { recursive: true });
  const script = 'f="$1"; out="$0/$(basename "$f" .wav).mp3"; shift; exec ffmpeg -hide_banner -nostdin -nostats -loglevel error -y -i "file:$f" "$@" "file:$out"';
  const started = performance.now();
  const result = spawnSync("xargs", ["-0", "-P", String(WORKERS), "-I{}", "sh", "-c", script, out, "{}", ...MP3_ARGS], { input: files.join("\0"), stdio: ["pipe", "inherit", "inherit"] });
  if (result.status !== 0) throw new Error(`xargs ffmpeg exited with ${result.status}`);
  return (performance.now() - started) / 1000;
}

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

const mp3s = (folder) => (existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith(".mp3")) : []);

async function throughWatch(driver, staged, watch) {
  const [inbox] = watch.input.folders;
  for (const file of staged) renameSync(file, path.join(inbox, path.basename(file)));
  const landed = performance.now();
  await driver.waitFor(() => mp3s(watch.output.folder).length >= staged.length, { ...WAIT, what: `${staged.length} MP3s` });
  const seconds = (performance.now() - landed) / 1000;
  // A later run must not write anything again.
  await new Promise((resolve) => setTimeout(resolve, 12_000));
  const made = mp3s(watch.output.folder);
  const wanted = new Set(staged.map((file) => path.basename(file, ".wav") + ".mp3"));
  return { seconds, missed: [...wanted].filter((name) => !made.includes(name)).length, doubled: made.filter((name) => !wanted.has(name)).length };
}

const home = makeHome();
const driver = await Driver.start(home.env);
try {
  await driver.newSession();
  await pageReady(driver);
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

  const files = makeWavs(path.join(home.dir, "staged-engine"), "engine");
  const settleFiles = makeWavs(path.join(home.dir, "staged-settle"), "settle");
  const baseline = direct(files, path.join(home.dir, "direct"));
  const zero = await throughWatch(driver, files, engine);
  const withSettle = await throughWatch(driver, settleFiles, settled);
  const ledger = path.join(base.value.path, "ledger", `${engine.id}.json`);
  console.log(`watch road: ${FILES} x ${SECONDS} s WAV to MP3, ${WORKERS} workers (convertWorkerCpuPercent ${CPU_PERCENT})`);
  console.log(`  last file landed to last MP3: ${zero.seconds.toFixed(2)} s with settleMs 0, ${withSettle.seconds.toFixed(2)} s with the default 3 s settle`);
  console.log(`  xargs -P ${WORKERS} ffmpeg ${baseline.toFixed(2)} s, ratio ${(baseline / zero.seconds).toFixed(3)} (direct / watch)`);
  console.log(`  missed ${zero.missed + withSettle.missed}, doubled ${zero.doubled + withSettle.doubled} (goal 0 and 0)`);
  console.log(`  ledger ${existsSync(ledger) ? (statSync(ledger).size / 1024).toFixed(1) : "?"} KiB for ${FILES} files`);
} finally {
  await driver.stop();
  home.remove();
}
