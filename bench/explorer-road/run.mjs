// File-manager requests, in the real host with the real audio module:
// - a request to convert N WAV files to MP3, written as the file manager
//   writes it and handed to a second launch with --norvo-request-file, timed
//   from the launch to the last MP3 in "Norvo Converted". Against it, in the
//   same run and the same window, the same files through the convert wizard
//   (bench/wizard-road's road), timed from pressing "Start converting" to the
//   last MP3; both with the same encoder count;
// - planning a request of BENCH_PLAN_PATHS (default 10,000) WAV files in a
//   fresh window: from the launch to the wizard holding the planned job, and
//   to its run starting (the audio module has planned every file too), with
//   the web process's memory before, at its highest meanwhile, and when the
//   run starts. The run is not waited for.
//
// BENCH_FILES (default 500) files of BENCH_SECONDS (default 5) seconds each;
// BENCH_WORKERS (default: processors) encoders at a time.
// Run through bench/run, which provides the display and a test build.
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { APP, Driver, HOST, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";
import { webProcessRssKb } from "../../tests/e2e/lib/processes.mjs";
import { cpuPercentFor, folderBytes, makeWavs, setEncoderShare, stepper, throughWizard, WAIT, watchMp3s } from "../lib/convert-road.mjs";

const FILES = Number(process.env.BENCH_FILES ?? 500);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const WORKERS = Number(process.env.BENCH_WORKERS ?? os.availableParallelism());
const PLAN_PATHS = Number(process.env.BENCH_PLAN_PATHS ?? 10_000);
const CPU_PERCENT = cpuPercentFor(WORKERS);
const CONVERTED = "Norvo Converted";
const step = stepper("explorer-road");

/** Writes the request where the file manager's command does and hands it to a second launch; answers the launch's wall-clock time (ms). */
async function handOver(home, request) {
  const dir = path.join(home.env.XDG_DATA_HOME, "app.norvo.suite", "NorvoSuite", "explorer-requests");
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${request.requestId}.json`);
  writeFileSync(file, JSON.stringify({ version: 1, receivedAt: new Date().toISOString(), ...request }));
  const launchedAt = Date.now();
  const child = spawn(HOST, ["--norvo-request-file", file], { env: { ...process.env, ...home.env }, stdio: "ignore" });
  const code = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error("the second launch did not exit"));
    }, 60_000);
    child.on("exit", (exit) => {
      clearTimeout(timer);
      resolve(exit);
    });
  });
  if (code !== 0) throw new Error(`the second launch exited with ${code}`);
  return { launchedAt, handedOverAt: Date.now(), file };
}

const mp3Request = (paths) => ({ requestId: `bench-${randomUUID()}`, action: "explorer-convert", module: "audio", output: { kind: "audio-format", id: "mp3" }, paths });

const mib = (kb) => (kb / 1024).toFixed(1);

// Notices leave after a few seconds; the page keeps every text it showed.
const NOTICES = `
  const seen = (window.__notices = []);
  new MutationObserver(() => {
    const stack = document.querySelector("[data-slot=notice-stack]");
    for (const node of stack ? stack.children : []) {
      const text = node.textContent || "";
      if (text && !seen.includes(text)) seen.push(text);
    }
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  return true;`;

async function requestVersusWizard() {
  const home = makeHome();
  const driver = await Driver.start(home.env);
  try {
    const files = makeWavs(path.join(home.dir, "music"), FILES, SECONDS);
    await driver.newSession();
    await pageReady(driver);
    await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__")).catch(() => {
      throw new Error("the page has no test hooks; build it with scripts/build --tests");
    });

    // The wizard first: it leaves the window on its results, from where a
    // request takes over as it would for a person who converted before.
    const wizardOut = path.join(home.dir, "wizard");
    const wizardFiles = watchMp3s(wizardOut, FILES);
    const wizard = await throughWizard(driver, files, wizardOut, { cpuPercent: CPU_PERCENT, step }).finally(() => {
      if (!existsSync(wizardOut)) wizardFiles.stop();
    });
    const wizardMp3s = await wizardFiles.done;

    await driver.execute(NOTICES);
    step("handing the request over");
    const requestOut = path.join(home.dir, "music", CONVERTED);
    const requestFiles = watchMp3s(requestOut, FILES);
    const { launchedAt, handedOverAt, file } = await handOver(home, mp3Request(files));
    let timer;
    const requestMp3s = await Promise.race([
      requestFiles.done,
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("the request's MP3s did not all appear")), WAIT.timeout);
      }),
    ]).finally(() => {
      clearTimeout(timer);
      requestFiles.stop();
    });
    step("last MP3 written");
    if (existsSync(file)) throw new Error("the request file was not taken in");
    // The request ends with its notice once the run's results are in.
    await driver.waitFor(() => driver.execute("return window.__notices.some((t) => t.includes('Convert to MP3 started'));"), WAIT);

    const made = folderBytes(requestOut);
    const reference = folderBytes(wizardOut);
    if (made.count !== FILES) throw new Error(`the request wrote ${made.count} of ${FILES} files`);
    const requestSeconds = (requestMp3s.lastAt - launchedAt) / 1000;
    const wizardSeconds = (wizardMp3s.lastAt - wizard.pressedAt) / 1000;
    console.log(`file-manager request: ${FILES} x ${SECONDS} s WAV to MP3, ${WORKERS} workers (convertWorkerCpuPercent ${CPU_PERCENT})`);
    console.log(
      `  launch to last MP3 ${requestSeconds.toFixed(2)} s (second launch exited after ${((handedOverAt - launchedAt) / 1000).toFixed(2)} s, ` +
        `first MP3 after ${((requestMp3s.firstAt - launchedAt) / 1000).toFixed(2)} s), ` +
        `wizard press to last MP3 ${wizardSeconds.toFixed(2)} s (first MP3 after ${((wizardMp3s.firstAt - wizard.pressedAt) / 1000).toFixed(2)} s, results after ${wizard.seconds.toFixed(2)} s), ` +
        `ratio ${(wizardSeconds / requestSeconds).toFixed(3)} (wizard / request, goal >= 0.9)`,
    );
    console.log(`  output ${mib(made.bytes / 1024)} MiB from the request, ${mib(reference.bytes / 1024)} MiB from the wizard`);
  } finally {
    await driver.stop();
    home.remove();
  }
}

// Stamps, in the page, when the wizard shows the job the request became (its
// note on the sources) and when its run starts (the conversion's progress
// bar), so polling adds nothing to the times.
const PLAN_WATCH = `
  const p = (window.__planRoad = { jobAt: null, runAt: null });
  const observer = new MutationObserver(() => {
    const now = performance.timeOrigin + performance.now();
    if (p.jobAt === null && document.body.textContent.includes("Convert to MP3 from File Explorer.")) p.jobAt = now;
    if (p.runAt === null && document.querySelector('[role=progressbar][aria-label^="Conversion progress:"]')) {
      p.runAt = now;
      if (p.jobAt === null) p.jobAt = now;
      observer.disconnect();
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  return true;`;

async function planning() {
  const home = makeHome();
  const driver = await Driver.start(home.env);
  try {
    step(`making ${PLAN_PATHS} files`);
    // Short mono files: planning reads only their names and headers.
    const files = makeWavs(path.join(home.dir, "many"), PLAN_PATHS, 0.1, { channels: 1, rate: 8000 });
    await driver.newSession();
    await pageReady(driver);
    await setEncoderShare(driver, CPU_PERCENT);
    await driver.navigate(`${APP}/audio/convert`);
    await pageReady(driver);
    await driver.waitForRole("heading", "Pick your audio files", WAIT);
    // The page's own start-up work is over before memory is read.
    await new Promise((resolve) => setTimeout(resolve, 2_000));
    await driver.execute(PLAN_WATCH);
    const before = webProcessRssKb(driver);
    let highest = before;
    const sampler = setInterval(() => {
      const now = webProcessRssKb(driver);
      if (now > highest) highest = now;
    }, 50);
    try {
      step("handing the request over");
      const { launchedAt } = await handOver(home, mp3Request(files));
      const stamps = await driver.waitFor(async () => driver.execute("const p = window.__planRoad; return p.runAt === null ? null : p;"), WAIT);
      const atRun = webProcessRssKb(driver);
      clearInterval(sampler);
      highest = Math.max(highest, atRun);
      console.log(`planning a file-manager request of ${PLAN_PATHS} WAV paths (one folder):`);
      console.log(
        `  launch to the wizard holding the planned job ${((stamps.jobAt - launchedAt) / 1000).toFixed(2)} s, ` +
          `to its run starting ${((stamps.runAt - launchedAt) / 1000).toFixed(2)} s`,
      );
      console.log(
        `  web process memory ${mib(before)} MiB before, highest ${mib(highest)} MiB (+${mib(highest - before)} MiB), ` +
          `${mib(atRun)} MiB when the run starts (+${mib(atRun - before)} MiB)`,
      );
    } finally {
      clearInterval(sampler);
    }
  } finally {
    // Ending the session ends the host and with it the run just started.
    await driver.stop();
    home.remove();
  }
}

await requestVersusWizard();
if (PLAN_PATHS > 0) await planning();
