// The media player on a long file: a 2 GiB H.264/AAC MP4 (BENCH_GIB,
// default 2) made by stream-copying a short 720p clip in a loop, added to
// the library in the real window and played through the `media` scheme.
// Measures the time from choosing the item to its first frame and the mean
// time from a seek to its frame at 10 positions, against FFmpeg decoding one
// frame at the same positions directly (`ffmpeg -ss t -i file -frames:v 1
// -f null -`) in the same run (ratio FFmpeg / player, goal >= 0.5); the bytes
// the page read before the first frame; and the web process's peak resident
// memory above the idle page beside the file's size (goal under 256 MiB,
// where a whole read would hold the file). The file is made under the
// system's temporary folder and deleted afterwards.
//
// Needs a test build (scripts/build --tests); run through bench/run, which
// provides the display.
import path from "node:path";
import { statSync } from "node:fs";

import { Driver, makeHome, resetPage } from "../../tests/e2e/lib/driver.mjs";
import { clickButton, findByXpath } from "../../tests/e2e/lib/stand-in.mjs";
import {
  duration,
  ffmpeg,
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

const space = longVideoWorkspace("player", "norvo-player-bench-");
if (!space) process.exit(0);
const { work } = space;

// In the page: counts the bytes every read of the file brings in.
const COUNT_READS = `
  const name = encodeURIComponent(arguments[0]);
  window.__read = { bytes: 0, requests: 0 };
  const plain = window.fetch;
  window.fetch = async (input, init) => {
    const response = await plain(input, init);
    if (String(input instanceof Request ? input.url : input).includes(name)) {
      window.__read.requests++;
      const read = response.arrayBuffer.bind(response);
      response.arrayBuffer = async () => { const body = await read(); window.__read.bytes += body.byteLength; return body; };
    }
    return response;
  };
  return true;`;

// In the page: chooses the queued item and settles with the ms until its first frame and the bytes read by then.
const FIRST_FRAME = `
  const [name, done] = arguments;
  const button = [...document.querySelectorAll('[data-slot=player-queue] button')].find((b) => b.textContent.trim() === name);
  const started = performance.now();
  button.click();
  const poll = () => {
    const video = document.querySelector('[data-slot=player-screen] video');
    const failure = document.querySelector('[data-slot=player-screen] [data-slot=deck-failure]')?.textContent;
    if (failure || video?.error) return done({ error: failure ?? "the video failed" });
    if (video && video.readyState >= 2) return done({ ms: performance.now() - started, bytes: window.__read.bytes, mode: video.dataset.sourceMode });
    requestAnimationFrame(poll);
  };
  poll();`;

const VIDEO = "[data-slot=player-screen] video";
const PLAY = playScript(VIDEO);
const SEEK = seekScript(VIDEO);

const home = makeHome();
let driver;
try {
  const file = makeLongVideo(work);
  const name = path.basename(file);
  const fileSize = statSync(file).size;
  const length = duration(file);
  const positions = seekPositions(length);

  driver = await Driver.start(home.env);
  await driver.newSession();
  await resetPage(driver, "/player");
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__ && !!document.querySelector('[data-slot=player-screen]')"), { what: "the player screen" });
  // Adding the file puts it on the deck; another item is chosen first so that choosing it is timed from the start.
  const other = path.join(work, "Short clip.mp4");
  ffmpeg(["-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=1", "-c:v", "libx264", "-preset", "ultrafast", other]);
  await driver.execute("window.__NORVO_TEST__.answerNextOpenDialog(arguments[0]); return true;", [[other, file]]);
  await clickButton(driver, "Add files");
  await findByXpath(driver, `//*[@data-slot="player-queue"]//button[normalize-space()="${name}"]`, "the long recording in the queue");
  await driver.click(await findByXpath(driver, '//*[@data-slot="player-queue"]//button[normalize-space()="Short clip.mp4"]', "the short clip"));
  const pid = webProcessPid(driver);
  // Idle: the page settled before the long file is chosen.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await driver.execute(COUNT_READS, [name]);
  const idleKb = rssKb(pid);
  let peakKb = idleKb;
  const sampler = setInterval(() => (peakKb = Math.max(peakKb, rssKb(pid))), 50);

  const first = await driver.executeAsync(FIRST_FRAME, [name]);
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
  const playerSeek = mean(seeks);
  const directSeek = mean(ffmpegSeeks);
  const firstRatio = ffmpegFirst / first.ms;
  const seekRatio = directSeek / playerSeek;
  const aboveIdle = (peakKb - idleKb) / 1024;

  console.log(`player: ${(fileSize / 1024 ** 3).toFixed(2)} GiB H.264/AAC MP4 (${length.toFixed(0)} s, 720p), played by ${first.mode}`);
  console.log(`first frame: player ${first.ms.toFixed(0)} ms   ffmpeg ${ffmpegFirst.toFixed(0)} ms   ratio ${firstRatio.toFixed(2)} (ffmpeg / player, goal >= 0.5)`);
  console.log(`bytes read before the first frame: ${(first.bytes / 1024 ** 2).toFixed(1)} MiB of ${(fileSize / 1024 ** 2).toFixed(0)} MiB`);
  console.log(`seek to frame, mean of ${POSITIONS}: player ${playerSeek.toFixed(0)} ms   ffmpeg ${directSeek.toFixed(0)} ms   ratio ${seekRatio.toFixed(2)} (goal >= 0.5)`);
  console.log(`  player seeks ms: ${seeks.map((ms) => ms.toFixed(0)).join(" ")}`);
  console.log(
    `web process memory: idle ${(idleKb / 1024).toFixed(0)} MiB   peak ${(peakKb / 1024).toFixed(0)} MiB   above idle ${aboveIdle.toFixed(0)} MiB (goal < 256 MiB) for a ${(fileSize / 1024 ** 2).toFixed(0)} MiB file`,
  );
  console.log(`SUMMARY|player first frame, ffmpeg / player|${firstRatio.toFixed(2)}|>= 0.5|${firstRatio >= 0.5 ? "yes" : "no"}`);
  console.log(`SUMMARY|player seek to frame, ffmpeg / player|${seekRatio.toFixed(2)}|>= 0.5|${seekRatio >= 0.5 ? "yes" : "no"}`);
  console.log(`SUMMARY|player memory above idle, 2 GiB file|${aboveIdle.toFixed(0)} MiB|< 256 MiB|${aboveIdle < 256 ? "yes" : "no"}`);
} finally {
  await driver?.stop();
  home.remove();
  space.remove();
}
