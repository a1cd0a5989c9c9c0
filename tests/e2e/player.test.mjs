// The media player in the real window: a folder of generated media is
// added through the folder dialog, the library counts what it holds (a
// ".ts" file that is no transport stream and a text file are left out),
// and an audio item plays from memory and hands over to the next item of
// the queue when it ends. A video of exactly 256 MiB plays from memory, one
// byte more streams in ranges and seeks, and so does a transport stream,
// even one chosen again before its first picture.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, ftruncateSync, mkdirSync, openSync, statSync, writeFileSync, writeSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";
import { clickButton, findByXpath } from "./lib/stand-in.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };

function ffmpeg(args) {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
}

function makeFolder(folder) {
  mkdirSync(path.join(folder, "Side B"), { recursive: true });
  ffmpeg(["-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", path.join(folder, "First tone.flac")]);
  ffmpeg(["-f", "lavfi", "-i", "sine=frequency=660:duration=1.5", "-c:a", "libvorbis", path.join(folder, "Side B", "Second tone.ogg")]);
  ffmpeg([
    "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8",
    path.join(folder, "clip.webm"),
  ]);
  ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v", "libx264", "-preset", "ultrafast", path.join(folder, "clip.mp4")]);
  ffmpeg(["-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", path.join(folder, "still.png")]);
  // Source code under a transport stream's extension, longer than two packets.
  writeFileSync(path.join(folder, "clip.ts"), "export const answer: number = 42;\n".repeat(40));
  writeFileSync(path.join(folder, "notes.txt"), "not media\n");
}

/** A short MP4 padded with a trailing free box to `total` bytes; the padding is a hole, so nothing is written. */
function paddedClip(file, total, seconds = 4) {
  ffmpeg([
    "-f", "lavfi", "-i", `testsrc2=size=320x240:rate=25:duration=${seconds}`, "-f", "lavfi", "-i", `sine=duration=${seconds}`,
    "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac", "-shortest", file,
  ]);
  const size = statSync(file).size;
  const head = Buffer.alloc(8);
  head.writeUInt32BE(total - size, 0);
  head.write("free", 4, "ascii");
  const fd = openSync(file, "r+");
  writeSync(fd, head, 0, 8, size);
  ftruncateSync(fd, total);
  closeSync(fd);
  return file;
}

const deckState = (driver) =>
  driver.execute(`
    const screen = document.querySelector('[data-slot=player-screen]');
    const audio = screen?.querySelector('audio');
    return {
      name: screen?.querySelector('[data-slot=now-playing-name]')?.textContent ?? null,
      notice: screen?.querySelector('[data-slot=player-notice]')?.textContent ?? '',
      counts: screen?.querySelector('[data-slot=kind-counts]')?.textContent ?? '',
      queue: [...(screen?.querySelectorAll('[data-slot=player-queue] [role=listitem] button[title]') ?? [])].map((b) => b.textContent),
      mode: audio?.dataset.sourceMode ?? null,
      time: audio?.currentTime ?? 0,
      paused: audio?.paused ?? true,
      error: audio?.error?.code ?? null,
    };`);

// Once the deck has its source, a start the web view held back (its
// autoplay rules under a busy machine) is given by the Play button, as a
// person would.
async function startIfPaused(driver, kind) {
  const paused = await driver.waitFor(
    () => driver.execute("const m = document.querySelector('[data-slot=player-screen] ' + arguments[0]); return m?.dataset.sourceMode ? { paused: m.paused } : null;", [kind]),
    { ...TIMEOUT, what: `the ${kind} source` },
  );
  if (!paused.paused) return;
  await pressPlayIfPaused(driver, kind);
}

// Checked and pressed in one step, so a start that came meanwhile is not paused again.
function pressPlayIfPaused(driver, kind) {
  return driver.execute(
    "const m = document.querySelector('[data-slot=player-screen] ' + arguments[0]); if (m?.paused && !m.ended) document.querySelector('[data-slot=transport] button[aria-label=Play]')?.click(); return true;",
    [kind],
  );
}

describe("the media player", () => {
  let home;
  let driver;
  let folder;

  before(async () => {
    home = makeHome();
    folder = path.join(home.dir, "Média – library");
    makeFolder(folder);
    driver = await Driver.start(home.env);
    await driver.newSession();
    await resetPage(driver, "/player");
    await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__ && !!document.querySelector('[data-slot=player-screen]')"), { ...TIMEOUT, what: "the player screen" });
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("a scanned folder adds its audio, videos and picture, and nothing else", async () => {
    await driver.execute("window.__NORVO_TEST__.answerNextOpenDialog(arguments[0]); return true;", [[folder]]);
    await clickButton(driver, "Add folder");
    const state = await driver.waitFor(
      async () => {
        const s = await deckState(driver);
        return s.notice.includes("added to your library") ? s : null;
      },
      { ...TIMEOUT, what: "the scan's notice" },
    );
    assert.equal(state.notice, "5 files added to your library.");
    assert.equal(state.counts, "2 audios · 2 videos · 1 image");
    assert.equal(state.queue.length, 5);
    assert.ok(!state.queue.includes("clip.ts") && !state.queue.includes("notes.txt"), state.queue.join(", "));
    await findByXpath(driver, '//button[@role="tab" and normalize-space()="Library (5)"]', "the library tab's count");
    const stored = await driver.execute("return JSON.parse(localStorage.getItem('norvo-suite::media-library')).map((item) => item.kind).sort();");
    assert.deepEqual(stored, ["audio", "audio", "image", "video", "video"]);
  });

  test("an audio item plays from memory and the queue moves on when it ends", async () => {
    const { queue } = await deckState(driver);
    const first = queue.indexOf("First tone.flac");
    assert.ok(first >= 0, queue.join(", "));
    const next = queue[(first + 1) % queue.length];
    // The tone lasts 1.5 s, less than a few WebDriver round trips on a busy
    // machine, so the page itself notes what plays and which items follow.
    await driver.execute(`
      const screen = document.querySelector('[data-slot=player-screen]');
      const nameNow = () => screen.querySelector('[data-slot=now-playing-name]')?.textContent ?? null;
      const deck = (window.__deck = { seen: [], tone: null });
      const note = () => { const n = nameNow(); if (n !== null && deck.seen.at(-1) !== n) deck.seen.push(n); };
      note();
      new MutationObserver(note).observe(screen, { subtree: true, childList: true, characterData: true });
      document.addEventListener('timeupdate', (e) => {
        const m = e.target;
        if (m.tagName === 'AUDIO' && !deck.tone && nameNow() === 'First tone.flac' && m.currentTime > 0.2) {
          deck.tone = { mode: m.dataset.sourceMode ?? null, time: m.currentTime };
        }
      }, true);
      return true;`);
    await driver.click(await findByXpath(driver, '//*[@data-slot="player-queue"]//button[normalize-space()="First tone.flac"]', "the queued tone"));
    await startIfPaused(driver, "audio");
    const playing = await driver.waitFor(
      async () => {
        const s = await deckState(driver);
        if (s.error !== null) throw new Error(`the audio failed: ${JSON.stringify(s)}`);
        const deck = await driver.execute("return window.__deck;");
        if (deck.tone) return deck.tone;
        // A start the web view held back on a busy machine is asked for again.
        if (s.name === "First tone.flac") await pressPlayIfPaused(driver, "audio");
        throw new Error(`not yet: ${JSON.stringify({ ...s, queue: undefined, seen: deck.seen })}`);
      },
      { ...TIMEOUT, what: "the tone playing" },
    );
    assert.equal(playing.mode, "memory");
    await driver.waitFor(
      async () => {
        const { seen } = await driver.execute("return window.__deck;");
        const at = seen.lastIndexOf("First tone.flac");
        if (at >= 0 && seen.slice(at + 1).includes(next)) return true;
        throw new Error(`items seen: ${seen.join(" → ")}`);
      },
      { ...TIMEOUT, what: `the next item (${next}) after the tone ended` },
    );
  });

  // Adds one file and makes it the active item; the page notes every read of
  // it. With `chooseAgain`, the item is chosen once more the moment its
  // metadata is known, before its first picture, as a person clicks an item
  // again that seems slow to start.
  async function playFile(file, { chooseAgain = false } = {}) {
    const name = path.basename(file);
    await driver.execute(`
      const name = encodeURIComponent(arguments[0]);
      if (!window.__reads) {
        window.__reads = [];
        const plain = window.fetch;
        window.fetch = async (input, init) => {
          const url = String(input instanceof Request ? input.url : input);
          const range = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined)).get('Range');
          const response = await plain(input, init);
          const note = { url, range, bytes: 0 };
          if (window.__reading && url.includes(window.__reading)) window.__reads.push(note);
          const read = response.arrayBuffer.bind(response);
          response.arrayBuffer = async () => { const body = await read(); note.bytes += body.byteLength; return body; };
          return response;
        };
      }
      window.__reading = name;
      window.__reads.length = 0;
      return true;`, [name]);
    const queued = `//*[@data-slot="player-queue"]//button[normalize-space()="${name}"]`;
    // Set before the file is added: the queue may reach it on its own.
    if (chooseAgain) {
      await driver.execute(`
        const [name, queued] = arguments;
        window.__chosenAgain = null;
        const again = (event) => {
          const screen = document.querySelector('[data-slot=player-screen]');
          if (event.target !== screen?.querySelector('video') || screen.querySelector('[data-slot=now-playing-name]')?.textContent !== name) return;
          document.removeEventListener('loadedmetadata', again, true);
          window.__chosenAgain = { readyState: event.target.readyState };
          document.evaluate(queued, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.click();
        };
        document.addEventListener('loadedmetadata', again, true);
        return true;`, [name, queued]);
    }
    await driver.execute("window.__NORVO_TEST__.answerNextOpenDialog(arguments[0]); return true;", [[file]]);
    await clickButton(driver, "Add files");
    await driver.click(await findByXpath(driver, queued, name));
    await startIfPaused(driver, "video");
  }

  const videoState = () =>
    driver.execute(`
      const v = document.querySelector('[data-slot=player-screen] video');
      const failure = document.querySelector('[data-slot=player-screen] [data-slot=deck-failure]')?.textContent ?? null;
      return { failure, mode: v?.dataset.sourceMode ?? null, time: v?.currentTime ?? 0, duration: v?.duration ?? 0, ready: v?.readyState ?? 0, error: v?.error?.code ?? null };`);

  async function playsPast(seconds, what) {
    return driver.waitFor(
      async () => {
        const v = await videoState();
        if (v.error !== null || v.failure !== null) throw new Error(`the video failed: ${JSON.stringify(v)}`);
        if (v.time > seconds) return v;
        if (v.mode) await pressPlayIfPaused(driver, "video");
        throw new Error(`not yet: ${JSON.stringify(v)}`);
      },
      { ...TIMEOUT, what },
    );
  }

  async function seekTo(seconds) {
    await driver.execute("document.querySelector('[data-slot=player-screen] video').currentTime = arguments[0]; return true;", [seconds]);
  }

  test("a video of exactly 256 MiB plays from memory", async () => {
    const file = paddedClip(path.join(home.dir, "Whole take.mp4"), 268_435_456);
    await playFile(file);
    const video = await playsPast(0.5, "the 256 MiB take playing");
    assert.equal(video.mode, "memory");
  });

  test("a video one byte over 256 MiB streams in ranges and plays on after a seek", async () => {
    const size = 268_435_457;
    const file = paddedClip(path.join(home.dir, "Long take.mp4"), size, 10);
    await playFile(file);
    const video = await playsPast(0.5, "the long take playing");
    assert.equal(video.mode, "stream");
    await seekTo(6);
    await playsPast(6.5, "the long take playing on after a seek");
    const reads = await driver.execute("return window.__reads;");
    assert.ok(reads.length > 0);
    assert.deepEqual(reads.filter((read) => !read.range), [], "every read of the file asks for a range");
    const total = reads.reduce((sum, read) => sum + read.bytes, 0);
    assert.ok(total < size / 16, `${total} bytes read of ${size}`);
  });

  test("a transport stream chosen again while it loads streams and plays on after a seek", async () => {
    const file = path.join(home.dir, "Прогноз погоды.ts");
    ffmpeg([
      "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10", "-f", "lavfi", "-i", "sine=duration=10",
      "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts", file,
    ]);
    await playFile(file, { chooseAgain: true });
    const video = await playsPast(0.5, "the transport stream playing");
    assert.equal(video.mode, "stream");
    const chosen = await driver.execute("return window.__chosenAgain;");
    assert.ok(chosen && chosen.readyState < 2, `chosen again before its first picture (${JSON.stringify(chosen)})`);
    await seekTo(6);
    await playsPast(6.5, "the transport stream playing on after a seek");
    const reads = await driver.execute("return window.__reads;");
    assert.deepEqual(reads.filter((read) => !read.range), [], "every read of the file asks for a range");
  });
});
