// The pieces of the audio convert road the road benchmarks share: WAV
// sources, FFmpeg with the wizard's MP3 settings as a baseline, the wizard
// driven through its screens, and a watch on an output folder that stamps
// its first and last finished MP3.
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { chooseFormats } from "../../tests/e2e/lib/audioWizard.mjs";
import { APP, invokeFromPage, pageReady } from "../../tests/e2e/lib/driver.mjs";
import { childrenOf, PROGRAMS } from "../../tests/e2e/lib/processes.mjs";

export const CPUS = os.availableParallelism();
export const WAIT = { timeout: 600_000, interval: 200 };

/** The share of processors that gives exactly `workers` encoders: the module runs ceil(processors x share). */
export function cpuPercentFor(workers) {
  return Math.min(100, Math.max(10, Math.ceil((workers * 100) / CPUS)));
}

// What the audio module passes FFmpeg for the wizard's default MP3 encoding
// (variable bitrate, quality 6 of 10, which is LAME's -q:a 4), minus its
// progress pipe.
export const MP3_ARGS = ["-map", "0:a:0", "-vn", "-sn", "-dn", "-map_metadata", "0", "-c:a", "libmp3lame", "-q:a", "4", "-f", "mp3"];

/** `count` copies of one sine tone of `seconds` seconds in `folder`, named take-0001.wav and on. */
export function makeWavs(folder, count, seconds, { name = "take", channels = 2, rate = 44100 } = {}) {
  mkdirSync(folder, { recursive: true });
  const seed = path.join(path.dirname(folder), `${path.basename(folder)}-seed.wav`);
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi",
    "-i", `sine=frequency=440:sample_rate=${rate}:duration=${seconds}`, "-ac", String(channels), "-y", seed,
  ]);
  const width = Math.max(4, String(count).length);
  const files = [];
  for (let i = 1; i <= count; i++) {
    const file = path.join(folder, `${name}-${String(i).padStart(width, "0")}.wav`);
    copyFileSync(seed, file);
    files.push(file);
  }
  return files;
}

export function folderBytes(folder) {
  const names = readdirSync(folder);
  return { count: names.length, bytes: names.reduce((sum, name) => sum + statSync(path.join(folder, name)).size, 0) };
}

/** FFmpeg over the files into `out`, `workers` at a time; returns seconds. */
export function direct(files, out, workers) {
  mkdirSync(out, { recursive: true });
  const script =
    'f="$1"; out="$0/$(basename "$f" .wav).mp3"; shift; ' +
    'exec ffmpeg -hide_banner -nostdin -nostats -loglevel error -y -i "file:$f" "$@" "file:$out"';
  const started = performance.now();
  const result = spawnSync("xargs", ["-0", "-P", String(workers), "-I{}", "sh", "-c", script, out, "{}", ...MP3_ARGS], {
    input: files.join("\0"),
    stdio: ["pipe", "inherit", "inherit"],
  });
  const seconds = (performance.now() - started) / 1000;
  if (result.status !== 0) throw new Error(`xargs ffmpeg exited with ${result.status}`);
  return seconds;
}

/**
 * Watches `folder` (which may not exist yet) for finished MP3s; the module
 * encodes into hidden files and renames each into place when it is done, so
 * a visible name is a finished file. `done` resolves with the wall-clock
 * times (ms) of the first and of the `expected`th one.
 */
export function watchMp3s(folder, expected, { everyMs = 20 } = {}) {
  let firstAt = null;
  let resolveDone;
  const done = new Promise((resolve) => (resolveDone = resolve));
  const timer = setInterval(() => {
    if (!existsSync(folder)) return;
    const now = Date.now();
    const count = readdirSync(folder).filter((name) => name.endsWith(".mp3") && !name.startsWith(".")).length;
    if (count > 0 && firstAt === null) firstAt = now;
    if (count >= expected) {
      clearInterval(timer);
      resolveDone({ firstAt, lastAt: now });
    }
  }, everyMs);
  // A benchmark that fails elsewhere must still come to an end.
  timer.unref();
  return { done, stop: () => clearInterval(timer) };
}

function statusKb(pid, field) {
  try {
    return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// The processor time a process itself used so far (user and system, its
// children not counted), in clock ticks.
function ownCpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return null;
  }
}

let clockTicks;
const ticksPerSecond = () => (clockTicks ??= Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100);

/**
 * The resident memory of the page's web process and of the audio module
 * from now on, sampled every `everyMs` and topped up with each process's own
 * high-water mark at the end. What each held when the watch began is its
 * idle level (for a module started later, the first sample). Also the
 * processor time each process itself spent while watched (a module started
 * again adds the time of each of its processes, as far as last sampled).
 */
export class MemoryWatch {
  constructor(driver, { everyMs = 200 } = {}) {
    this.hostPid = childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite")?.pid;
    const fresh = () => ({ pid: null, idleKb: null, peakKb: 0, cpuStart: 0, cpuLast: 0, cpuEarlier: 0 });
    this.seen = { web: fresh(), module: fresh() };
    this.sample();
    this.timer = setInterval(() => this.sample(), everyMs);
    this.timer.unref();
  }

  pids() {
    if (!this.hostPid) return {};
    const children = childrenOf(this.hostPid);
    return {
      web: children.find((p) => p.program === "WebKitWebProcess")?.pid,
      module: children.find((p) => p.program === PROGRAMS.audio)?.pid,
    };
  }

  sample(field = "VmRSS") {
    for (const [which, pid] of Object.entries(this.pids())) {
      if (!pid) continue;
      const seen = this.seen[which];
      const kb = statusKb(pid, field);
      if (kb === 0) continue;
      // A module that was started again is a new process; its idle level is its first sample.
      const ticks = ownCpuTicks(pid);
      if (seen.pid !== pid) {
        seen.cpuEarlier += seen.cpuLast - seen.cpuStart;
        seen.pid = pid;
        seen.idleKb ??= kb;
        seen.cpuStart = seen.cpuLast = ticks ?? 0;
      }
      seen.peakKb = Math.max(seen.peakKb, kb);
      if (ticks !== null) seen.cpuLast = ticks;
    }
  }

  /**
   * What each process holds now, in KiB: its resident size and, for the web
   * process, the anonymous part of it, where the page's script heap lives
   * (the rest is mostly libraries and fonts mapped from disk). Zero for a
   * process that is not running.
   */
  current() {
    const { web, module } = this.pids();
    return {
      web: { rssKb: web ? statusKb(web, "VmRSS") : 0, anonKb: web ? statusKb(web, "RssAnon") : 0 },
      module: { rssKb: module ? statusKb(module, "VmRSS") : 0 },
    };
  }

  /** Each process's peak and its growth above idle, in KiB. */
  stop() {
    clearInterval(this.timer);
    this.sample("VmHWM");
    const figures = (seen) => ({
      idleKb: seen.idleKb ?? 0,
      peakKb: seen.peakKb,
      grownKb: Math.max(0, seen.peakKb - (seen.idleKb ?? seen.peakKb)),
      cpuSeconds: (seen.cpuEarlier + seen.cpuLast - seen.cpuStart) / ticksPerSecond(),
    });
    return { web: figures(this.seen.web), module: figures(this.seen.module) };
  }
}

/** Where a run is, on stderr, so a stalled run shows the step it stalled in. */
export const stepper = (name) => (text) => process.stderr.write(`${name}: ${text}\n`);

/**
 * Opens the convert wizard with `cpuPercent` as its encoder share and takes
 * it, as a person would, to the review of the files as MP3 into `out`.
 * `beforeImport` runs on the open wizard just before the files arrive.
 */
export async function setUpWizard(driver, files, out, { cpuPercent, step = () => {}, beforeImport = async () => {} }) {
  step("opening the wizard");
  await driver.navigate(`${APP}/audio/convert`);
  await pageReady(driver);
  await setEncoderShare(driver, cpuPercent);
  await driver.refresh();
  await pageReady(driver);
  await driver.waitForRole("heading", "Pick your audio files", WAIT);
  await driver.press("Advanced", WAIT);
  await beforeImport();
  const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: files });
  if (!imported.ok) throw new Error(`importing sources failed: ${imported.error}`);
  const output = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out });
  if (!output.ok) throw new Error(`setting the output folder failed: ${output.error}`);
  await driver.waitFor(async () => (await driver.pageText()).includes(`${files.length} files loaded for convert.`), WAIT);
  step("sources imported");
  await driver.clickRole("button", "Next: Output", WAIT);
  await chooseFormats(driver, ["MP3"]);
  step("formats chosen");
  await driver.clickRole("button", "Review", WAIT);
  await driver.waitForRole("heading", "Review output files", WAIT);
  await driver.waitFor(async () => driver.findByRole("*", `Output files: ${files.length}`), WAIT);
  await driver.waitFor(async () => !(await driver.pageText()).includes("Loading file list"), WAIT);
}

/** Stores the audio convert settings' encoder share; the page reads it when it next loads. */
export async function setEncoderShare(driver, cpuPercent) {
  await driver.execute(
    "localStorage.setItem('norvo-audio.convert-settings.v1', JSON.stringify({ convertWorkerCpuPercent: arguments[0] })); return true;",
    [cpuPercent],
  );
}

// Installed in the page before the run: the press of "Start converting" and
// the appearance of the results heading are stamped where they happen, so the
// WebDriver round trips and polling add nothing to the wall time. A 10 ms
// interval that fires d ms late was held up by work lasting about d ms;
// WebKit reports no long tasks, so this stands in for them. With `frames`,
// the longest gap between animation frames is kept too; asking for every
// frame makes the page draw 60 times a second, which cost it and the host
// 60 ms of processor time a second here, taken from the road being timed,
// so only a traced road asks for it.
export const watchScript = (startLabel, { frames = false } = {}) => `
  const w = (window.__wizardRoad = { pressedAt: null, doneAt: null, longestStallMs: 0, longestFrameGapMs: ${frames ? 0 : null} });
  document.addEventListener("click", (event) => {
    const button = event.target.closest?.("button");
    const name = button?.getAttribute("aria-label") || button?.textContent || "";
    if (w.pressedAt === null && name.replace(/\\s+/g, " ").trim() === ${JSON.stringify(startLabel)}) w.pressedAt = performance.now();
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
  if (${frames}) {
    let lastFrame;
    const frame = (time) => {
      if (w.doneAt !== null) return;
      if (w.pressedAt !== null && lastFrame !== undefined) w.longestFrameGapMs = Math.max(w.longestFrameGapMs, time - lastFrame);
      lastFrame = time;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }
  return true;`;

/**
 * Waits for the run watched by `watchScript` to show its results, at most
 * `timeout` ms; the figures as `throughWizard` gives them.
 */
export async function watchedRun(driver, { timeout = WAIT.timeout } = {}) {
  const result = await driver.waitFor(
    async () => driver.execute("const w = window.__wizardRoad; return w.doneAt === null ? null : { ...w, origin: performance.timeOrigin };"),
    { ...WAIT, timeout },
  );
  await driver.execute("clearInterval(window.__wizardRoad.timer); return true;");
  return {
    seconds: (result.doneAt - result.pressedAt) / 1000,
    pressedAt: result.origin + result.pressedAt,
    longestStallMs: Math.max(0, result.longestStallMs),
    longestFrameGapMs: result.longestFrameGapMs,
  };
}

/**
 * The wizard road from the review: presses "Start converting" and waits for
 * the results. Answers the seconds from the press to the results, the press
 * as a wall-clock time (ms), and how long the page's main thread was held up;
 * with `trace`, also what held it (see the test hooks' main-thread trace).
 */
export async function throughWizard(driver, files, out, { cpuPercent, step = () => {}, trace = false, beforeImport }) {
  await setUpWizard(driver, files, out, { cpuPercent, step, beforeImport });
  await driver.execute(watchScript("Start converting", { frames: trace }));
  if (trace) await driver.execute("window.__NORVO_TEST__.startTrace(); return true;");
  step("converting");
  await driver.clickRole("button", "Start converting", WAIT);
  // A large run takes as long as the encoders need; one that stops moving is
  // the caller's stall watch's to end, so this limit only has to be generous.
  const run = await watchedRun(driver, { timeout: Math.max(WAIT.timeout, files.length * 1000) });
  const traced = trace ? await driver.execute("return window.__NORVO_TEST__.stopTrace();") : undefined;
  step("results shown");
  // The page writes counts with digit grouping ("5,000 converted").
  const converted = `${files.length.toLocaleString("en-US")} converted`;
  await driver.waitFor(async () => driver.findByRole("*", converted), WAIT).catch(() => {
    throw new Error(`the results do not show "${converted}"`);
  });
  return { ...run, ...(traced ? { trace: traced } : {}) };
}
