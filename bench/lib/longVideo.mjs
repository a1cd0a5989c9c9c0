// What the benchmarks on a long video share: a large H.264/AAC MP4 made by
// stream-copying a short 720p clip in a loop under the system's temporary
// folder, FFmpeg's own time to one frame at a position, and the web
// process's resident memory.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statfsSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { childrenOf } from "../../tests/e2e/lib/processes.mjs";

export const GIB = Number(process.env.BENCH_GIB ?? 2);
export const POSITIONS = 10;
const size = Math.round(GIB * 1024 ** 3);

/** Runs FFmpeg quietly, overwriting its output. */
export const ffmpeg = (args) => execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);

/**
 * A folder for the long file, or null (after saying so under `name`) when
 * the temporary folder has not room for it and a gibibyte more.
 */
export function longVideoWorkspace(name, prefix) {
  const free = statfsSync(os.tmpdir());
  if (free.bavail * free.bsize < size + 1024 ** 3) {
    console.log(`${name}: skipped, ${os.tmpdir()} has less than ${GIB + 1} GiB free`);
    return null;
  }
  const work = mkdtempSync(path.join(os.tmpdir(), prefix));
  return { work, remove: () => rmSync(work, { recursive: true, force: true }) };
}

/** Makes "Long recording.mp4" of BENCH_GIB gibibytes in `work`. */
export function makeLongVideo(work) {
  const clip = path.join(work, "clip.mp4");
  ffmpeg([
    "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=4", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
    "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-b:v", "8M", "-c:a", "aac", "-shortest", clip,
  ]);
  const file = path.join(work, "Long recording.mp4");
  ffmpeg(["-stream_loop", "-1", "-i", clip, "-c", "copy", "-fs", String(size), file]);
  return file;
}

export function duration(file) {
  return Number(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file]).toString());
}

/** The positions of the seeks: the middles of POSITIONS equal spans. */
export function seekPositions(length) {
  return Array.from({ length: POSITIONS }, (_, i) => (length * (i + 0.5)) / POSITIONS);
}

/** Wall time of FFmpeg decoding one frame at `seconds`, in ms. */
export function ffmpegFrame(file, seconds) {
  const started = process.hrtime.bigint();
  const run = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-ss", String(seconds), "-i", file, "-frames:v", "1", "-f", "null", "-"]);
  if (run.status !== 0) throw new Error(`ffmpeg failed at ${seconds} s: ${run.stderr}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

export function webProcessPid(driver) {
  const host = childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite");
  return host && childrenOf(host.pid).find((p) => p.program === "WebKitWebProcess")?.pid;
}

export function rssKb(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

/** In the page: plays the video `selector` finds for a while, then pauses. */
export function playScript(selector) {
  return `
  const [seconds, done] = arguments;
  const video = document.querySelector(${JSON.stringify(selector)});
  video.muted = true;
  const from = video.currentTime;
  video.play().then(() => {
    const check = () => (video.currentTime - from >= seconds ? (video.pause(), done(video.currentTime)) : setTimeout(check, 50));
    check();
  }, (error) => done({ error: String(error) }));`;
}

/** In the page: seeks the video `selector` finds and settles with the ms until the frame there is shown. */
export function seekScript(selector) {
  return `
  const [seconds, done] = arguments;
  const video = document.querySelector(${JSON.stringify(selector)});
  const started = performance.now();
  const finish = () => {
    if (video.readyState >= 2 && !video.seeking) done({ ms: performance.now() - started, at: video.currentTime });
    else setTimeout(finish, 5);
  };
  video.addEventListener("seeked", finish, { once: true });
  video.currentTime = seconds;`;
}
