// The video preview on a long file: a 2 GiB H.264 MP4 (BENCH_GIB, default 2)
// made by stream-copying a short 720p clip in a loop, shown in the real
// window through the test build's preview layer. Measures the time to the
// first frame and the mean time from a seek to its frame at 10 positions,
// against FFmpeg decoding one frame at the same positions directly
// (`ffmpeg -ss t -i file -frames:v 1 -f null -`) in the same run; prints the
// ratio (FFmpeg / preview, goal >= 0.5). The web process's resident memory is
// sampled while the file plays and seeks; its peak above the idle page is
// printed beside the file's size (goal under 256 MiB). The file is made
// under the system's temporary folder and deleted afterwards.
//
// Needs a test build (scripts/build --tests); run through bench/run, which
// provides the display.
import { statSync } from "node:fs";

import { Driver, makeHome, resetPage } from "../../tests/e2e/lib/driver.mjs";
import {
  duration,
  ffmpegFrame,
  longVideoWorkspace,
  makeLongVideo,
  playScript,
  POSITIONS,
  rssKb,
  seekPositions,
  seekScript,
  webProcessPid,
} from "../lib/longVideo.mjs";

const space = longVideoWorkspace("video preview", "norvo-video-preview-bench-");
if (!space) process.exit(0);
const { work } = space;

// In the page: shows the preview and settles with the ms until its first frame.
const FIRST_FRAME = `
  const [file, done] = arguments;
  const started = performance.now();
  window.__NORVO_TEST__.showMediaPreview({ path: file, kind: "auto" });
  const poll = () => {
    const video = document.querySelector('[aria-label="Media preview harness"] video');
    const state = document.querySelector('[aria-label="Media preview harness"] [data-slot=media-preview]')?.dataset.previewState;
    if (state === "error" || video?.error) return done({ error: "the preview failed" });
    if (video && video.readyState >= 2) return done({ ms: performance.now() - started, duration: video.duration, road: video.dataset.videoRoad });
    requestAnimationFrame(poll);
  };
  poll();`;

const VIDEO = '[aria-label="Media preview harness"] video';
const PLAY = playScript(VIDEO);
const SEEK = seekScript(VIDEO);

const home = makeHome();
let driver;
try {
  const file = makeLongVideo(work);
  const fileSize = statSync(file).size;
  const length = duration(file);
  const positions = seekPositions(length);

  driver = await Driver.start(home.env);
  await driver.newSession();
  await resetPage(driver, "/");
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__"), { what: "test hooks" });
  const pid = webProcessPid(driver);
  // Idle: the page settled before the preview opens.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const idleKb = rssKb(pid);
  let peakKb = idleKb;
  const sampler = setInterval(() => (peakKb = Math.max(peakKb, rssKb(pid))), 50);

  const first = await driver.executeAsync(FIRST_FRAME, [file]);
  if (first.error) throw new Error(first.error);
  const played = await driver.executeAsync(PLAY, [5]);
  if (played?.error) throw new Error(played.error);
  const seeks = [];
  for (const seconds of positions) {
    const seek = await driver.executeAsync(SEEK, [seconds]);
    seeks.push(seek.ms);
    // A little playback after each seek, as a person scrubbing would watch.
    await driver.executeAsync(PLAY, [1]);
  }
  clearInterval(sampler);
  peakKb = Math.max(peakKb, rssKb(pid));

  const ffmpegFirst = ffmpegFrame(file, 0);
  const ffmpegSeeks = positions.map((seconds) => ffmpegFrame(file, seconds));
  const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
  const previewSeek = mean(seeks);
  const directSeek = mean(ffmpegSeeks);

  console.log(`video preview: ${(fileSize / 1024 ** 3).toFixed(2)} GiB H.264 MP4 (${length.toFixed(0)} s, 720p), read by ${first.road}`);
  console.log(`first frame: preview ${first.ms.toFixed(0)} ms   ffmpeg ${ffmpegFirst.toFixed(0)} ms   ratio ${(ffmpegFirst / first.ms).toFixed(2)} (ffmpeg / preview, goal >= 0.5)`);
  console.log(
    `seek to frame, mean of ${POSITIONS}: preview ${previewSeek.toFixed(0)} ms   ffmpeg ${directSeek.toFixed(0)} ms   ratio ${(directSeek / previewSeek).toFixed(2)} (goal >= 0.5)`,
  );
  console.log(`  preview seeks ms: ${seeks.map((ms) => ms.toFixed(0)).join(" ")}`);
  console.log(
    `web process memory: idle ${(idleKb / 1024).toFixed(0)} MiB   peak ${(peakKb / 1024).toFixed(0)} MiB   above idle ${((peakKb - idleKb) / 1024).toFixed(0)} MiB (goal < 256 MiB) for a ${(fileSize / 1024 ** 2).toFixed(0)} MiB file`,
  );
} finally {
  await driver?.stop();
  home.remove();
  space.remove();
}
