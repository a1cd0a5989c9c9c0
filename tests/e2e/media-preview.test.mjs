// The media preview on real files in the real window, through the test
// build's harness layer: a 1 GiB MP4 and a long WebM play and seek to 90 %
// while the page reads only a small part of them, a picture zooms and a long
// log shows only its first 512 KB. Bytes are counted where the page reads
// them: every answer of the host's local-file URL, by its Content-Range.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 3 * PATIENCE_MS, interval: 200 };
const GIB = 1024 ** 3;

function ffmpeg(args) {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
}

/** A long file made the way a long recording looks: a short clip repeated by stream copy up to `bytes`. */
function loopClip(clip, file, bytes) {
  ffmpeg(["-stream_loop", "-1", "-i", clip, "-c", "copy", "-fs", String(bytes), file]);
  return file;
}

function makeMedia(folder) {
  mkdirSync(folder, { recursive: true });
  const mp4Clip = path.join(folder, "clip.mp4");
  ffmpeg([
    "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=2", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
    "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-b:v", "8M", "-c:a", "aac", "-shortest", mp4Clip,
  ]);
  const webmClip = path.join(folder, "clip.webm");
  ffmpeg([
    "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=2", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
    "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-g", "25", "-b:v", "3M", "-c:a", "libvorbis", "-shortest", webmClip,
  ]);
  const picture = path.join(folder, "Bild – Ölgemälde.png");
  ffmpeg(["-f", "lavfi", "-i", "testsrc=size=800x600", "-frames:v", "1", picture]);
  const log = path.join(folder, "server.log");
  const line = "2026-01-01 12:00:00 INFO request served in 12 ms\n";
  writeFileSync(log, line.repeat(Math.ceil(600_000 / line.length)).slice(0, 600_000));
  return {
    mp4: loopClip(mp4Clip, path.join(folder, "Long recording.mp4"), GIB),
    webm: loopClip(webmClip, path.join(folder, "Long recording.webm"), 160 * 1024 ** 2),
    picture,
    log,
  };
}

// Counts the bytes of every answer from the local-file URL from now on.
const COUNT_READS = `
  if (!window.__mediaReads) {
    const original = window.fetch.bind(window);
    window.__mediaReads = { bytes: 0, requests: 0 };
    window.fetch = async (input, init) => {
      const response = await original(input, init);
      const url = typeof input === "string" ? input : input.url;
      if (/^asset:|^https?:\\/\\/asset\\.localhost\\//.test(url)) {
        const range = /bytes (\\d+)-(\\d+)\\//.exec(response.headers.get("Content-Range") ?? "");
        window.__mediaReads.bytes += range ? Number(range[2]) - Number(range[1]) + 1 : Number(response.headers.get("Content-Length") ?? 0);
        window.__mediaReads.requests += 1;
      }
      return response;
    };
  }
  window.__mediaReads.bytes = 0;
  window.__mediaReads.requests = 0;
  return true;`;

async function show(driver, file) {
  await driver.execute(COUNT_READS);
  await driver.execute("window.__NORVO_TEST__.showMediaPreview(null); window.__NORVO_TEST__.showMediaPreview({ path: arguments[0], kind: 'auto' }); return true;", [file]);
}

const videoState = (driver) =>
  driver.execute(`
    const video = document.querySelector('[aria-label="Media preview harness"] video');
    const state = document.querySelector('[aria-label="Media preview harness"] [data-slot=media-preview]')?.dataset.previewState ?? null;
    if (!video) return { state, video: false };
    return { state, video: true, road: video.dataset.videoRoad, ready: video.readyState, time: video.currentTime, duration: video.duration, seeking: video.seeking, error: video.error?.code ?? null };`);

async function playAndSeek(driver, file) {
  const size = statSync(file).size;
  await show(driver, file);
  const ready = await driver.waitFor(
    async () => {
      const s = await videoState(driver);
      if (s.state === "error" || s.error !== null) throw new Error(`the preview failed: ${JSON.stringify(s)}`);
      return s.video && s.ready >= 2 && Number.isFinite(s.duration) ? s : null;
    },
    { ...TIMEOUT, what: "the first frame" },
  );
  assert.equal(ready.road, "stream", "a long file streams");
  await driver.execute("const v = document.querySelector('[aria-label=\"Media preview harness\"] video'); v.muted = true; void v.play(); return true;");
  await driver.waitFor(async () => (await videoState(driver)).time > 0.5, { ...TIMEOUT, what: "playback from the start" });

  const target = ready.duration * 0.9;
  await driver.execute("document.querySelector('[aria-label=\"Media preview harness\"] video').currentTime = arguments[0]; return true;", [target]);
  await driver.waitFor(
    async () => {
      const s = await videoState(driver);
      if (s.error !== null) throw new Error(`playback failed after the seek: ${JSON.stringify(s)}`);
      return !s.seeking && s.ready >= 2 && s.time > target + 0.5;
    },
    { ...TIMEOUT, what: "playback after the seek to 90 %" },
  );
  const reads = await driver.execute("return window.__mediaReads;");
  return { size, reads };
}

describe("the media preview", () => {
  let home;
  let driver;
  let media;

  before(async () => {
    home = makeHome();
    media = makeMedia(path.join(home.dir, "media"));
    driver = await Driver.start(home.env);
    await driver.newSession();
    await resetPage(driver, "/");
    await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__"), { ...TIMEOUT, what: "test hooks" });
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("a 1 GiB MP4 plays and seeks to 90 % reading a small part of it", async () => {
    const { size, reads } = await playAndSeek(driver, media.mp4);
    assert.ok(size >= GIB, `the file is ${size} bytes`);
    assert.ok(reads.bytes < size / 10, `read ${reads.bytes} of ${size} bytes in ${reads.requests} requests`);
  });

  test("a long WebM plays and seeks to 90 % through its cues, reading a small part of it", async () => {
    const { size, reads } = await playAndSeek(driver, media.webm);
    assert.ok(reads.bytes < size / 4, `read ${reads.bytes} of ${size} bytes in ${reads.requests} requests`);
  });

  test("a picture zooms to 125% with the plus key", async () => {
    await show(driver, media.picture);
    const image = await driver.waitFor(
      () => driver.execute("const el = document.querySelector('[aria-label=\"Media preview harness\"] [data-slot=zoomable-image]'); return el && el.querySelector('img').naturalWidth > 0 ? el : null;"),
      { ...TIMEOUT, what: "the picture" },
    );
    await driver.request("POST", driver.sessionRoute(`/element/${Object.values(image)[0]}/value`), { text: "+" });
    await driver.waitFor(
      async () => (await driver.execute("return document.querySelector('[data-slot=zoom-scale]')?.textContent ?? '';")) === "125%",
      { ...TIMEOUT, what: "the 125% badge" },
    );
  });

  test("a 600,000-byte log shows its first 512 KB with the badge", async () => {
    await show(driver, media.log);
    await driver.waitFor(
      async () => (await driver.execute("return document.querySelector('[aria-label=\"Media preview harness\"]')?.textContent ?? '';")).includes("first 512 KB"),
      { ...TIMEOUT, what: "the badge" },
    );
    const reads = await driver.execute("return window.__mediaReads;");
    assert.equal(reads.requests, 1);
    assert.ok(reads.bytes < 600_000, `read ${reads.bytes} bytes of the log`);
  });
});
