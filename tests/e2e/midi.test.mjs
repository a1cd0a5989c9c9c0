// MIDI in the real window on the real audio module: a MIDI file the test
// writes plays from the source list (the module renders it with the
// system's soundfont kit first), and the convert wizard renders it to MP3
// with that kit; FFmpeg then hears the notes in the output.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { chooseFormats } from "./lib/audioWizard.mjs";
import { allowance, APP, Driver, invokeFromPage, makeHome, pageReady, PATIENCE_MS } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };
const SYSTEM_KITS = "/usr/share/sounds/sf2";
/**
 * A one-track MIDI file: a piano plays `notes` (MIDI numbers) a quarter
 * second each at the default tempo, then the track ends.
 */
function writeMelody(file, notes) {
  const events = [0x00, 0xc0, 0x00]; // piano on channel 1
  for (const note of notes) events.push(0x00, 0x90, note, 0x64, 0x30, 0x80, note, 0x00);
  events.push(0x00, 0xff, 0x2f, 0x00);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(events.length);
  const header = Buffer.from("4d546864000000060000000100604d54726b", "hex"); // format 0, one track, 96 ticks a quarter
  writeFileSync(file, Buffer.concat([header, length, Buffer.from(events)]));
}

function probe(file) {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name:format=duration", "-of", "json", file]).toString();
  const json = JSON.parse(out);
  return { codec: json.streams?.[0]?.codec_name, duration: Number(json.format?.duration) };
}

/** The mean loudness FFmpeg measures over the whole file, in dB. */
function meanVolume(file) {
  const report = spawnSync("ffmpeg", ["-hide_banner", "-nostats", "-i", file, "-af", "volumedetect", "-f", "null", "-"]).stderr.toString();
  return Number(report.match(/mean_volume: (-?[\d.]+|-inf) dB/)?.[1] ?? Number.NEGATIVE_INFINITY);
}

/** What the source-playback dock is doing right now, or null when it is closed. */
async function dockState(driver) {
  return driver.execute(`
    const dock = document.querySelector('section[aria-label="Source playback"]');
    if (!dock) return null;
    const audio = dock.querySelector('audio');
    return { time: audio ? audio.currentTime : 0, paused: audio ? audio.paused : true, text: dock.innerText };`);
}

describe("MIDI rendering", () => {
  let home;
  let driver;
  let midi;
  let out;

  before(async () => {
    assert.ok(
      existsSync(SYSTEM_KITS) && readdirSync(SYSTEM_KITS).some((name) => /\.sf[23]$/i.test(name)),
      `no soundfont kit in ${SYSTEM_KITS}: install fluid-soundfont-gm (scripts/setup)`,
    );
    home = makeHome();
    midi = path.join(home.dir, "songs", "little melody (日本).mid");
    mkdirSync(path.dirname(midi), { recursive: true });
    writeMelody(midi, [60, 62, 64, 65, 67, 69, 71, 72]);
    out = path.join(home.dir, "rendered");
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
    await driver.navigate(`${APP}/audio/convert`);
    await pageReady(driver);
    await driver.waitForRole("heading", "Pick your audio files", TIMEOUT);
    await driver.press("Advanced", TIMEOUT);
    await driver.press("MIDI", TIMEOUT);
    assert.equal((await invokeFromPage(driver, "e2e_import_source_paths", { paths: [midi] })).ok, true);
    assert.equal((await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out })).ok, true);
    await driver.waitFor(async () => (await driver.pageText()).includes("1 file loaded for convert."), TIMEOUT);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("a MIDI row plays in the page once the module has rendered it", async () => {
    await driver.clickRole("button", `Play ${midi}`, TIMEOUT);
    await driver.waitFor(async () => (await dockState(driver))?.text.includes("MIDI playback"), { ...TIMEOUT, what: "the MIDI dock" });
    const playing = await driver.waitFor(async () => {
      const state = await dockState(driver);
      return state && state.time > 0.3 && !state.paused ? state : null;
    }, { ...TIMEOUT, what: "the rendered MIDI playing" });
    assert.ok(playing.time > 0.3);
    await driver.clickRole("button", `Stop ${midi}`, TIMEOUT);
    await driver.waitFor(async () => (await dockState(driver)) === null, TIMEOUT);
  });

  test("the convert wizard renders the MIDI file to MP3 with the system kit", async () => {
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await chooseFormats(driver, ["MP3"]);
    await driver.clickRole("button", "MIDI rendering", { ...TIMEOUT, exact: false });
    const kit = await driver.chooseOption("Soundfont kit", "FluidR3_GM", TIMEOUT);
    assert.match(kit, /FluidR3_GM/);

    await driver.clickRole("button", "Review", TIMEOUT);
    await driver.waitForRole("heading", "Review output files", TIMEOUT);
    await driver.clickRole("button", "Start converting", TIMEOUT);
    await driver.waitForRole("heading", "All done!", { ...TIMEOUT, timeout: allowance(1, 30_000, 2 * PATIENCE_MS) });

    const outputs = readdirSync(out);
    assert.deepEqual(outputs, ["little melody (日本).mp3"]);
    const rendered = path.join(out, outputs[0]);
    const { codec, duration } = probe(rendered);
    assert.equal(codec, "mp3");
    // Eight quarter-second notes, then the release tail of the last one.
    assert.ok(duration >= 2 && duration < 6, `duration ${duration}`);
    assert.ok(meanVolume(rendered) > -50, "the notes are heard");
  });
});
