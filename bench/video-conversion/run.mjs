// Video conversion through the video module against FFmpeg run directly:
// BENCH_FILES (default 40) generated BENCH_SECONDS (default 10) second 720p
// clips to MP4 (H.264) with BENCH_WORKERS (default: processors / 2) encoders
// at a time, each on one thread. The direct run is `xargs -P N` over FFmpeg
// with the arguments the module's own argument builder gives for each file,
// measured before and after the module's run; the faster is the baseline.
// Prints the wall times, the ratio (direct / module, goal >= 0.97) and the
// module process's peak memory. Then, unless BENCH_WIZARD=0, the same batch
// goes through the video wizard in the real window in Norvo mode, and the
// longest main-thread task from the press of "Convert N videos" to the
// results is reported (goal under 50 ms).
//
// Needs a test build (scripts/build --tests): the module is started with
// NORVO_BENCH_COMMANDS=1 so it answers bench_encode_args. Run through
// bench/run, which provides the display for the wizard.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

import { APP, Driver, invokeFromPage, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";
import { WAIT, watchedRun, watchScript } from "../lib/convert-road.mjs";

const WIZARD = process.env.BENCH_WIZARD !== "0";
const FILES = Number(process.env.BENCH_FILES ?? 40);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const WORKERS = Number(process.env.BENCH_WORKERS ?? Math.max(1, Math.floor(os.availableParallelism() / 2)));
const MODULE = path.resolve("build/test/bundle/norvo-video-sidecar");

const work = mkdtempSync(path.join(os.tmpdir(), "norvo-video-bench-"));
const target = {
  id: "mp4",
  label: "MP4 (H.264)",
  outputContainer: "mp4",
  videoCodec: { codec: "h264", rateControl: "crf", qualityValue: 75, preset: "medium", keyframeIntervalSeconds: 2, twoPass: false, hwAccel: "auto" },
  resize: { mode: "none" },
  trim: { mode: "none" },
  audio: { tracks: [], globalNormalize: false },
  subtitles: { tracks: [] },
  metadata: { mode: "keep-all", keepChapters: true },
  rename: { template: "{filename}.{ext}", lowercaseExt: true },
  conflict: "rename",
  webOptimize: true,
};

/** The module in its line mode, with a request/answer helper. */
function startModule() {
  const home = path.join(work, "home");
  mkdirSync(home, { recursive: true });
  const child = spawn(MODULE, ["--gui"], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_CACHE_HOME: path.join(home, "cache"), NORVO_BENCH_COMMANDS: "1" },
    stdio: ["pipe", "pipe", "ignore"],
  });
  const waiting = new Map();
  let ready;
  const started = new Promise((resolve) => (ready = resolve));
  createInterface({ input: child.stdout }).on("line", (line) => {
    const envelope = JSON.parse(line);
    if (envelope.type === "ready") ready();
    if (envelope.type === "response") waiting.get(envelope.requestId)?.(envelope);
  });
  let next = 0;
  const request = (command, payload) =>
    new Promise((resolve, reject) => {
      const id = `bench-${++next}`;
      waiting.set(id, (envelope) => (envelope.ok ? resolve(envelope.payload) : reject(new Error(`${command}: ${envelope.error}`))));
      child.stdin.write(`${JSON.stringify({ type: "command", requestId: id, command, payload })}\n`);
    });
  return { child, started, request };
}

function peakKiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmHWM"));
  return Number(line?.split(/\s+/)[1] ?? 0);
}

/** FFmpeg over every argument list, `WORKERS` at a time through xargs; seconds. */
function direct(argFiles) {
  const started = performance.now();
  const result = spawnSync("xargs", ["-0", "-P", String(WORKERS), "-I{}", "sh", "-c", 'exec xargs -0 -a "$1" ffmpeg -nostdin -loglevel error >/dev/null', "_", "{}"], {
    input: argFiles.join("\0"),
    stdio: ["pipe", "inherit", "inherit"],
  });
  if (result.status !== 0) throw new Error(`xargs ffmpeg exited with ${result.status}`);
  return (performance.now() - started) / 1000;
}

/** The batch through the video wizard in Norvo mode, MP4 (H.264) only. */
async function throughWizard(files) {
  const home = makeHome();
  const driver = await Driver.start(home.env);
  try {
    await driver.newSession();
    await driver.navigate(`${APP}/video/convert`);
    await pageReady(driver);
    await driver.waitForRole("heading", "Pick your videos", WAIT);
    const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: files });
    if (!imported.ok) throw new Error(`importing sources failed: ${imported.error}`);
    const out = path.join(home.dir, "wizard");
    const output = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out });
    if (!output.ok) throw new Error(`setting the output folder failed: ${output.error}`);
    await driver.waitFor(async () => {
      const next = await driver.findByRole("button", "Next: Output");
      return !!next && (await driver.execute("return !arguments[0].disabled;", [next]));
    }, WAIT);
    await driver.clickRole("button", "Next: Output", WAIT);
    for (const title of ["MP4 (H.264)", "MP4 (H.265)", "WebM (VP9)", "MOV (ProRes)"]) {
      const card = await driver.waitForRole("button", `${title} (${title})`, WAIT);
      const pressed = (await driver.attribute(card, "aria-pressed")) === "true";
      if (pressed !== (title === "MP4 (H.264)")) await driver.clickElement(card);
    }
    const label = `Convert ${files.length} videos`;
    await driver.execute(watchScript(label, { frames: true }));
    await driver.clickRole("button", label, WAIT);
    const run = await watchedRun(driver);
    const written = readdirSync(out).filter((name) => name.endsWith(".mp4")).length;
    if (written !== files.length) throw new Error(`the wizard wrote ${written} of ${files.length} files`);
    console.log(`  wizard (Norvo mode): press to results ${run.seconds.toFixed(2)} s`);
    console.log(
      `  longest main-thread task ${run.longestStallMs.toFixed(1)} ms (timer lag, goal < 50 ms), longest frame gap ${run.longestFrameGapMs.toFixed(1)} ms`,
    );
  } finally {
    await driver.stop();
    home.remove();
  }
}

const module = startModule();
try {
  const inputs = path.join(work, "in");
  mkdirSync(inputs);
  const seed = path.join(work, "seed.mp4");
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `testsrc2=size=1280x720:rate=30:duration=${SECONDS}`,
    "-f", "lavfi", "-i", `sine=frequency=440:duration=${SECONDS}`, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
    "-c:a", "aac", "-y", seed,
  ]);
  const files = [];
  for (let i = 1; i <= FILES; i++) {
    const file = path.join(inputs, `clip-${String(i).padStart(3, "0")}.mp4`);
    copyFileSync(seed, file);
    files.push(file);
  }
  await module.started;
  await module.request("get_capabilities", {}); // the encoder probe is not part of the run

  // The module's own arguments for each file, writing into the direct runs' folders.
  const argFiles = { 1: [], 2: [] };
  for (const round of [1, 2]) {
    const out = path.join(work, `direct-${round}`);
    mkdirSync(out);
    for (const [i, file] of files.entries()) {
      const reply = await module.request("bench_encode_args", { inputPath: file, outputPath: path.join(out, path.basename(file)), target, threads: 1 });
      const list = path.join(work, `args-${round}-${i}`);
      writeFileSync(list, reply.args.join("\0"));
      argFiles[round].push(list);
    }
  }

  const before = direct(argFiles[1]);
  const moduleOut = path.join(work, "module");
  const started = performance.now();
  const answer = await module.request("convert_videos", {
    plan: { inputs: files, outputDir: moduleOut, targets: [target], maxConcurrentEncoders: WORKERS, ffmpegThreadsPerEncoder: 1 },
  });
  const moduleSeconds = (performance.now() - started) / 1000;
  const peak = peakKiB(module.child.pid);
  const after = direct(argFiles[2]);
  if (answer.completed !== FILES) throw new Error(`the module wrote ${answer.completed} of ${FILES} files`);
  if (readdirSync(path.join(work, "direct-1")).length !== FILES) throw new Error("the direct run did not write every file");
  const baseline = Math.min(before, after);
  console.log(`video conversion: ${FILES} x ${SECONDS} s 1280x720 to MP4 (H.264), ${WORKERS} workers, one thread each`);
  console.log(
    `  module ${moduleSeconds.toFixed(2)} s, xargs -P ${WORKERS} ffmpeg ${before.toFixed(2)} s / ${after.toFixed(2)} s, ` +
      `ratio ${(baseline / moduleSeconds).toFixed(3)} (direct / module, goal >= 0.97)`,
  );
  console.log(`  module peak memory ${(peak / 1024).toFixed(1)} MiB`);
  if (WIZARD) await throughWizard(files);
} finally {
  module.child.stdin.end();
  await new Promise((resolve) => module.child.once("exit", resolve));
  rmSync(work, { recursive: true, force: true });
}
