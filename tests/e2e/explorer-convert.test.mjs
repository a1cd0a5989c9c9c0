// File-manager requests end to end: request files handed to a second launch
// of the real host, routed by the page into the audio wizard and converted by
// the real audio module; the picture module's answer for a picture request.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, HOST, makeHome, pageReady, PATIENCE_MS } from "./lib/driver.mjs";

const CONVERTED = "Norvo Converted";

function secondLaunch(home, args) {
  const child = spawn(HOST, args, { env: { ...process.env, ...home.env }, stdio: "ignore" });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error("the second launch did not exit"));
    }, PATIENCE_MS);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

function makeWav(file, seconds = 1) {
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `sine=frequency=330:duration=${seconds}`, "-ac", "1", "-ar", "22050", "-y", file]);
}

function codecOf(file) {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name", "-of", "json", file]).toString();
  return JSON.parse(out).streams?.[0]?.codec_name;
}

/** Every file below `folder`, as paths relative to it, sorted. */
function filesBelow(folder) {
  if (!existsSync(folder)) return [];
  const found = [];
  const walk = (dir, prefix) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full, `${prefix}${name}/`);
      else found.push(`${prefix}${name}`);
    }
  };
  walk(folder, "");
  return found.sort();
}

describe("file-manager convert requests", () => {
  let home;
  let driver;
  let requestDir;
  let loose;
  let library;
  let shown;

  // Writes a request file and hands it to a second launch, as the file manager does.
  async function handOver(name, request) {
    const file = path.join(requestDir, `${name}.json`);
    writeFileSync(file, JSON.stringify({ version: 1, receivedAt: new Date().toISOString(), ...request }));
    assert.equal(await secondLaunch(home, ["--norvo-request-file", file]), 0);
    return file;
  }

  // Notices leave after a few seconds; the page keeps every text it showed
  // so a test can wait for one that came and went.
  async function watchNotices() {
    await driver.execute(
      `window.__e2eTexts = window.__e2eTexts || [];
       const seen = window.__e2eTexts;
       new MutationObserver(() => {
         const stack = document.querySelector("[data-slot=notice-stack]");
         for (const node of stack ? stack.children : []) {
           const text = node.textContent || "";
           if (text && !seen.includes(text)) seen.push(text);
         }
       }).observe(document.body, { subtree: true, childList: true, characterData: true });
       return true;`,
    );
  }

  async function sawText(text) {
    return driver.execute("return (window.__e2eTexts || []).some((t) => t.includes(arguments[0]));", [text]);
  }

  async function waitForText(text, timeout = 2 * PATIENCE_MS) {
    await driver.waitFor(() => sawText(text), { timeout, interval: 100, what: `the text "${text}"` });
  }

  // Where the page's file-manager requests stand once it has routed every
  // one it drained: queued, handled, and the one kept back for a busy module.
  async function requestState() {
    return driver.executeAsync("const done = arguments[0]; window.__NORVO_TEST__.explorerRequests().then(done, (error) => done({ error: String(error) }));");
  }

  /** Waits until the page has taken the request in and either keeps it or went on with it, and returns its state then. */
  async function requestTaken(requestId, kept) {
    return driver.waitFor(
      async () => {
        const state = await requestState();
        if (state.error) throw new Error(state.error);
        return kept(state) || state.handled.includes(requestId) ? state : null;
      },
      { what: `the page to take request ${requestId} in`, explain: async () => JSON.stringify(await requestState()) },
    );
  }

  before(async () => {
    home = makeHome();
    requestDir = path.join(home.env.XDG_DATA_HOME, "app.norvo.suite", "NorvoSuite", "explorer-requests");
    loose = path.join(home.dir, "loose files");
    library = path.join(home.dir, "Music Library");
    makeWav(path.join(loose, "-leading dash.wav"));
    makeWav(path.join(loose, "it's a tone.wav"));
    makeWav(path.join(library, "album", "01 ünïcode 曲.wav"));
    makeWav(path.join(library, "album", "02 second.wav"));
    driver = await Driver.start(home.env);
    await driver.newSession([], HOST, { firstLaunch: "fresh" });
    await pageReady(driver);
    await driver.waitForRole("button", "Get started");
    await watchNotices();
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("a request handed over before the welcome is accepted waits, then converts files and a folder into Norvo Converted", async () => {
    const welcomeRoute = new URL(await driver.url()).pathname;
    const file = await handOver("first", {
      requestId: "e2e-first",
      action: "explorer-convert",
      module: "audio",
      output: { kind: "audio-format", id: "mp3" },
      paths: [path.join(loose, "-leading dash.wav"), path.join(loose, "it's a tone.wav"), library],
    });
    await driver.waitFor(async () => !existsSync(file), { what: "the request file taken in" });
    // Nothing runs while the welcome waits for its answer: the page keeps the
    // request queued once it has drained it, where a worker would have taken
    // it off the queue at once.
    await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__"), { what: "the test hooks" });
    const state = await requestTaken("e2e-first", (s) => s.queued.includes("e2e-first") || s.working);
    assert.deepEqual(state, { queued: ["e2e-first"], handled: [], working: false, waiting: null });
    assert.equal(new URL(await driver.url()).pathname, welcomeRoute, "the page went to a wizard behind the welcome");
    assert.deepEqual(filesBelow(path.join(loose, CONVERTED)), []);

    await driver.clickRole("button", "Get started");
    await waitForText("Convert to MP3 started");
    assert.equal(new URL(await driver.url()).pathname, "/audio/convert");
    assert.deepEqual(filesBelow(path.join(loose, CONVERTED)), ["-leading dash.mp3", "it's a tone.mp3"]);
    // The chosen folder's own subfolder is kept below its output folder.
    assert.deepEqual(filesBelow(path.join(library, CONVERTED)), ["album/01 ünïcode 曲.mp3", "album/02 second.mp3"]);
    for (const output of [path.join(loose, CONVERTED, "-leading dash.mp3"), path.join(library, CONVERTED, "album", "01 ünïcode 曲.mp3")]) {
      assert.equal(codecOf(output), "mp3", output);
    }
    assert.deepEqual(readdirSync(requestDir), []);
  });

  test("the same request id again changes nothing; a picture request converts on the picture wizard", async () => {
    await handOver("again", {
      requestId: "e2e-first",
      action: "explorer-convert",
      module: "audio",
      output: { kind: "audio-format", id: "mp3" },
      paths: [path.join(loose, "-leading dash.wav")],
    });
    const picture = path.join(home.dir, "pictures", "a photo.png");
    mkdirSync(path.dirname(picture), { recursive: true });
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "-y", picture]);
    await handOver("picture", {
      requestId: "e2e-picture",
      action: "explorer-convert",
      module: "pictures",
      output: { kind: "image-format", id: "jpeg" },
      paths: [picture],
    });
    // Requests are routed in the order they came, so the picture's run
    // means the repeated one was dealt with before it.
    await waitForText("Convert to JPEG started");
    assert.equal(new URL(await driver.url()).pathname, "/pictures/convert");
    assert.deepEqual(filesBelow(path.join(path.dirname(picture), CONVERTED)), ["a photo.jpg"]);
    assert.equal(execFileSync("identify", ["-format", "%m %w %h", path.join(path.dirname(picture), CONVERTED, "a photo.jpg")]).toString(), "JPEG 64 48");
    assert.deepEqual(filesBelow(path.join(loose, CONVERTED)), ["-leading dash.mp3", "it's a tone.mp3"]);
  });

  test("a request while the audio module is busy is queued and runs once the module is free", async () => {
    const held = await driver.executeAsync("const done = arguments[0]; window.__NORVO_TEST__.holdModuleLock('audio').then(done);");
    assert.equal(held.ok, true, held.error);
    const source = path.join(home.dir, "later", "late tone.wav");
    makeWav(source);
    await handOver("busy", {
      requestId: "e2e-busy",
      action: "explorer-convert",
      module: "audio",
      output: { kind: "audio-format", id: "flac" },
      paths: [source],
    });
    await waitForText("Convert to FLAC queued");
    // The page keeps the request back while the module is busy: it has
    // looked at the module again a step later and still waits.
    const state = await requestTaken("e2e-busy", (s) => s.waiting?.requestId === "e2e-busy" && s.waiting.busyChecks >= 2);
    assert.equal(state.waiting?.requestId, "e2e-busy", JSON.stringify(state));
    assert.ok(!state.handled.includes("e2e-busy"), JSON.stringify(state));
    assert.deepEqual(filesBelow(path.join(home.dir, "later", CONVERTED)), []);
    const released = await driver.execute("return window.__NORVO_TEST__.releaseModuleLock('audio');");
    assert.equal(released.ok, true, released.error);
    await waitForText("Convert to FLAC started");
    assert.deepEqual(filesBelow(path.join(home.dir, "later", CONVERTED)), ["late tone.flac"]);
    assert.equal(codecOf(path.join(home.dir, "later", CONVERTED, "late tone.flac")), "flac");
  });
});
