// The whole convert road through the UI: WAV files to MP3 with N workers,
// driven in the real host with the real audio module, timed from pressing
// "Start converting" to the results step. Against it, in the same run, FFmpeg
// converts the same files with the same encoder settings through
// `xargs -P N`. Also reports how long the page's main thread was held up
// during the conversion.
//
// BENCH_FILES (default 500) files of BENCH_SECONDS (default 5) seconds each;
// BENCH_WORKERS (default: processors) encoders at a time.
// Run through bench/run, which provides the display and a test build.
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, readdirSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { Driver, invokeFromPage, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";

const FILES = Number(process.env.BENCH_FILES ?? 500);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const CPUS = os.availableParallelism();
const WORKERS = Number(process.env.BENCH_WORKERS ?? CPUS);
const APP = "app://localhost";
const WAIT = { timeout: 600_000, interval: 200 };

// The module runs ceil(processors x share) encoders, so this share gives
// exactly WORKERS of them on this machine.
const CPU_PERCENT = Math.min(100, Math.max(10, Math.ceil((WORKERS * 100) / CPUS)));

// What the audio module passes FFmpeg for the wizard's default MP3 encoding
// (variable bitrate, quality 6 of 10, which is LAME's -q:a 4), minus its
// progress pipe.
const MP3_ARGS = ["-map", "0:a:0", "-vn", "-sn", "-dn", "-map_metadata", "0", "-c:a", "libmp3lame", "-q:a", "4", "-f", "mp3"];

function makeWavs(folder) {
  mkdirSync(folder, { recursive: true });
  const seed = path.join(folder, "..", "seed.wav");
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi",
    "-i", `sine=frequency=440:sample_rate=44100:duration=${SECONDS}`, "-ac", "2", "-y", seed,
  ]);
  const files = [];
  for (let i = 1; i <= FILES; i++) {
    const file = path.join(folder, `take-${String(i).padStart(4, "0")}.wav`);
    copyFileSync(seed, file);
    files.push(file);
  }
  return files;
}

function folderBytes(folder) {
  const names = readdirSync(folder);
  return { count: names.length, bytes: names.reduce((sum, name) => sum + statSync(path.join(folder, name)).size, 0) };
}

/** FFmpeg over the same files, WORKERS at a time; returns seconds. */
function direct(files, out) {
  mkdirSync(out, { recursive: true });
  const script =
    'f="$1"; out="$0/$(basename "$f" .wav).mp3"; shift; ' +
    'exec ffmpeg -hide_banner -nostdin -nostats -loglevel error -y -i "file:$f" "$@" "file:$out"';
  const started = performance.now();
  const result = spawnSync("xargs", ["-0", "-P", String(WORKERS), "-I{}", "sh", "-c", script, out, "{}", ...MP3_ARGS], {
    input: files.join("\0"),
    stdio: ["pipe", "inherit", "inherit"],
  });
  const seconds = (performance.now() - started) / 1000;
  if (result.status !== 0) throw new Error(`xargs ffmpeg exited with ${result.status}`);
  return seconds;
}

// Where the run is, on stderr, so a stalled run shows the step it stalled in.
const step = (text) => process.stderr.write(`wizard-road: ${text}\n`);

async function setUpWizard(driver, files, out) {
  step("opening the wizard");
  await driver.navigate(`${APP}/audio/convert`);
  await pageReady(driver);
  await driver.execute(
    "localStorage.setItem('norvo-audio.convert-settings.v1', JSON.stringify({ convertWorkerCpuPercent: arguments[0] })); return true;",
    [CPU_PERCENT],
  );
  await driver.refresh();
  await pageReady(driver);
  await driver.waitForRole("heading", "Pick your audio files", WAIT);
  await driver.clickRole("button", "Advanced", WAIT);
  const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: files });
  if (!imported.ok) throw new Error(`importing sources failed: ${imported.error}`);
  const output = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out });
  if (!output.ok) throw new Error(`setting the output folder failed: ${output.error}`);
  await driver.waitFor(async () => (await driver.pageText()).includes(`${files.length} files loaded for convert.`), WAIT);
  step("sources imported");
  await driver.clickRole("button", "Next: Output", WAIT);
  for (const label of ["WAV", "FLAC", "AIFF", "M4A Lossless / ALAC", "MP3", "M4A / AAC", "OGG Vorbis", "OGG Opus", "Opus", "WMA", "AC3", "MP2"]) {
    const box = await driver.waitForRole("checkbox", label, WAIT);
    const checked = await driver.execute("return arguments[0].checked;", [box]);
    if (checked !== (label === "MP3")) await driver.clickElement(box);
  }
  step("formats chosen");
  await driver.clickRole("button", "Review", WAIT);
  await driver.waitForRole("heading", "Review output files", WAIT);
  await driver.waitFor(async () => driver.findByRole("*", `Output files: ${files.length}`), WAIT);
  await driver.waitFor(async () => !(await driver.pageText()).includes("Loading file list"), WAIT);
}

// Installed in the page before the run: the press of "Start converting" and
// the appearance of the results heading are stamped where they happen, so the
// WebDriver round trips and polling add nothing to the wall time. A 10 ms
// interval that fires d ms late was held up by work lasting about d ms;
// WebKit reports no long tasks, so this stands in for them.
const WATCH = `
  const w = (window.__wizardRoad = { pressedAt: null, doneAt: null, longestStallMs: 0, longestFrameGapMs: 0 });
  document.addEventListener("click", (event) => {
    const button = event.target.closest?.("button");
    const name = button?.getAttribute("aria-label") || button?.textContent || "";
    if (w.pressedAt === null && name.replace(/\s+/g, " ").trim() === "Start converting") w.pressedAt = performance.now();
  }, true);
  const finished = () => [...document.querySelectorAll("h1, h2, h3, [role=heading]")].some((h) => h.textContent.trim() === "All done!");
  const observer = new MutationObserver(() => {
    if (w.pressedAt !== null && w.doneAt === null && finished()) {
      w.doneAt = performance.now();
      observer.disconnect();
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  let last = performance.now();
  w.timer = setInterval(() => {
    const now = performance.now();
    if (w.pressedAt !== null && w.doneAt === null) w.longestStallMs = Math.max(w.longestStallMs, now - last - 10);
    last = now;
  }, 10);
  let lastFrame;
  const frame = (time) => {
    if (w.doneAt !== null) return;
    if (w.pressedAt !== null && lastFrame !== undefined) w.longestFrameGapMs = Math.max(w.longestFrameGapMs, time - lastFrame);
    lastFrame = time;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;`;

async function throughWizard(driver, files, out) {
  await setUpWizard(driver, files, out);
  await driver.execute(WATCH);
  step("converting");
  await driver.clickRole("button", "Start converting", WAIT);
  const result = await driver.waitFor(
    async () => driver.execute("const w = window.__wizardRoad; return w.doneAt === null ? null : w;"),
    WAIT,
  );
  await driver.execute("clearInterval(window.__wizardRoad.timer); return true;");
  step("results shown");
  await driver.waitFor(async () => driver.findByRole("*", `${files.length} converted`), WAIT).catch(() => {
    throw new Error(`the results do not show ${files.length} converted files`);
  });
  return {
    seconds: (result.doneAt - result.pressedAt) / 1000,
    longestStallMs: Math.max(0, result.longestStallMs),
    longestFrameGapMs: result.longestFrameGapMs,
  };
}

const home = makeHome();
const driver = await Driver.start(home.env);
try {
  const files = makeWavs(path.join(home.dir, "music"));
  await driver.newSession();
  await pageReady(driver);
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__")).catch(() => {
    throw new Error("the page has no test hooks; build it with scripts/build --tests");
  });

  // Direct FFmpeg before and after the wizard; the faster of the two is the
  // baseline, so a machine that slows down during the run cannot flatter
  // the suite.
  const before = direct(files, path.join(home.dir, "direct-1"));
  const wizardOut = path.join(home.dir, "wizard");
  const wizard = await throughWizard(driver, files, wizardOut);
  const after = direct(files, path.join(home.dir, "direct-2"));
  const baseline = Math.min(before, after);

  const made = folderBytes(wizardOut);
  const reference = folderBytes(path.join(home.dir, "direct-1"));
  if (made.count !== FILES) throw new Error(`the wizard wrote ${made.count} of ${FILES} files`);
  console.log(`wizard road: ${FILES} x ${SECONDS} s WAV to MP3, ${WORKERS} workers (convertWorkerCpuPercent ${CPU_PERCENT})`);
  console.log(
    `  press to results ${wizard.seconds.toFixed(2)} s, xargs -P ${WORKERS} ffmpeg ${before.toFixed(2)} s / ${after.toFixed(2)} s, ` +
      `ratio ${(baseline / wizard.seconds).toFixed(3)} (direct / wizard, goal >= 0.9)`,
  );
  console.log(
    `  longest main-thread task ${wizard.longestStallMs.toFixed(1)} ms (timer lag, goal < 50 ms), ` +
      `longest frame gap ${wizard.longestFrameGapMs.toFixed(1)} ms`,
  );
  // The same encoder settings give the same audio; only tags may differ.
  console.log(
    `  output ${(made.bytes / 1048576).toFixed(1)} MiB from the wizard, ${(reference.bytes / 1048576).toFixed(1)} MiB from ffmpeg`,
  );
} finally {
  await driver.stop();
  home.remove();
}
