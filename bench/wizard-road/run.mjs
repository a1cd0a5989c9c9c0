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
import os from "node:os";
import path from "node:path";

import { Driver, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";
import { cpuPercentFor, direct, folderBytes, makeWavs, stepper, throughWizard } from "../lib/convert-road.mjs";

const FILES = Number(process.env.BENCH_FILES ?? 500);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const WORKERS = Number(process.env.BENCH_WORKERS ?? os.availableParallelism());
const CPU_PERCENT = cpuPercentFor(WORKERS);
const step = stepper("wizard-road");

const home = makeHome();
const driver = await Driver.start(home.env);
try {
  const files = makeWavs(path.join(home.dir, "music"), FILES, SECONDS);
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
  const wizard = await throughWizard(driver, files, wizardOut, { cpuPercent: CPU_PERCENT, step });
  const after = direct(files, path.join(home.dir, "direct-2"), WORKERS);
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
  const ratio = baseline / wizard.seconds;
  const road = `whole UI road, ${FILES} WAVs to MP3, vs xargs ffmpeg`;
  console.log(`SUMMARY|${road}|${ratio.toFixed(3)}|>= 0.95|${ratio >= 0.95 ? "yes" : "no"}`);
  const longest = wizard.longestStallMs;
  console.log(`SUMMARY|  longest main-thread task|${longest.toFixed(1)} ms|< 50 ms|${longest < 50 ? "yes" : "no"}`);
  // The same encoder settings give the same audio; only tags may differ.
  console.log(
    `  output ${(made.bytes / 1048576).toFixed(1)} MiB from the wizard, ${(reference.bytes / 1048576).toFixed(1)} MiB from ffmpeg`,
  );
} finally {
  await driver.stop();
  home.remove();
}
