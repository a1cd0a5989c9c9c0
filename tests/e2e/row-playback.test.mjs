// Playing sources from the audio convert screen's list in the real web view:
// a WAV is read through the local-file scheme and played by the page itself,
// a FLAC is decoded by the audio module first, and the one dock swaps files.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { APP, Driver, invokeFromPage, makeHome, pageReady, PATIENCE_MS } from "./lib/driver.mjs";
import { childrenOf, cpuTicks, moduleProcesses } from "./lib/processes.mjs";

const TIMEOUT = { timeout: PATIENCE_MS, interval: 200 };

function makeTone(file, frequency) {
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi",
    "-i", `sine=frequency=${frequency}:duration=8`, "-ac", "2", "-ar", "44100", "-y", file,
  ]);
  return file;
}

/** What the dock's audio element is doing right now. */
async function dockState(driver) {
  return driver.execute(`
    const dock = document.querySelector('section[aria-label="Source playback"]');
    if (!dock) return null;
    const preview = dock.querySelector('[data-slot=media-preview]');
    const audio = dock.querySelector('audio');
    const lane = dock.querySelector('[aria-label="Playback position"]');
    return {
      docks: document.querySelectorAll('section[aria-label="Source playback"]').length,
      state: preview && preview.getAttribute('data-preview-state'),
      src: audio ? audio.src : null,
      time: audio ? audio.currentTime : 0,
      paused: audio ? audio.paused : true,
      waveform: lane && lane.getAttribute('data-waveform'),
      text: dock.innerText,
    };`);
}

describe("source row playback", () => {
  let home;
  let driver;
  let wav;
  let flac;

  before(async () => {
    home = makeHome();
    const folder = path.join(home.dir, "music");
    mkdirSync(folder, { recursive: true });
    wav = makeTone(path.join(folder, "tone-a.wav"), 330);
    flac = makeTone(path.join(folder, "tone-b.flac"), 550);
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
    await driver.navigate(`${APP}/audio/convert`);
    await pageReady(driver);
    await driver.waitForRole("heading", "Pick your audio files", TIMEOUT);
    const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: [wav, flac] });
    assert.equal(imported.ok, true, imported.error);
    await driver.waitForRole("button", `Play ${wav}`, TIMEOUT);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("a WAV source plays in the web view from a local read, with its waveform decoded", async () => {
    await driver.clickRole("button", `Play ${wav}`, TIMEOUT);
    const playing = await driver.waitFor(async () => {
      const state = await dockState(driver);
      return state && state.time > 0.5 && !state.paused ? state : null;
    }, TIMEOUT);
    assert.equal(playing.state, "native");
    assert.match(playing.src, /^blob:/);
    assert.ok(await driver.findByRole("button", `Stop ${wav}`));
    const decoded = await driver.waitFor(async () => (await dockState(driver))?.waveform === "ready", TIMEOUT);
    assert.equal(decoded, true);
  });

  test("a FLAC source replaces it and is decoded by the audio module before it plays", async () => {
    const before = (await dockState(driver)).src;
    const hostPid = await driver.waitFor(
      () => childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite")?.pid,
      { what: "the host process" },
    );
    await driver.clickRole("button", `Play ${flac}`, TIMEOUT);
    // The decode has no gauge of its own: while the dock says it is decoding,
    // the audio module's processor time is what moves; once it plays, the
    // playback position does. The wait fails only when neither moves.
    const { state: playing } = await driver.waitForProgress(async () => {
      const state = await dockState(driver);
      const done = !!state && state.state === "fallback" && state.time > 0.3 && !state.paused;
      const module = cpuTicks(moduleProcesses(hostPid).audio ?? []);
      return { done, state, progress: [state?.state, state?.time, module] };
    }, { what: "the FLAC source decoding and playing" });
    assert.equal(playing.docks, 1);
    assert.notEqual(playing.src, before);
    assert.match(playing.text, /generated preview/);
    assert.ok(await driver.findByRole("button", `Play ${wav}`), "the WAV row went back to Play");

    await driver.clickRole("button", `Stop ${flac}`, TIMEOUT);
    await driver.waitFor(async () => (await dockState(driver)) === null, TIMEOUT);
  });
});
