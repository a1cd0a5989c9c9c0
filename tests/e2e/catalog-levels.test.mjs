// Loudness and edge silence as a person handles them in the real window:
// Discover measures a small generated library, the Organize review's Trim
// silence tab writes a trimmed sibling and its undo removes it, and the
// Loudness tab writes ReplayGain tags that its undo takes away again, the
// Metadata tab writes the titles the file names suggest and its undo takes
// them away; each undone file is proposed again; the Rename tab previews new
// names from a template, renames the files and its undo gives them their
// names back. What is on disk is read with ffprobe and from the folder,
// never taken from the page.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, makeHome, resetPage, settingsWith } from "./lib/driver.mjs";
import { answerNextFolderDialog, button, chooseTab, goInApp, hooksReady, pressButton, setDetectors, waitForText } from "./lib/catalogSteps.mjs";

const SETTINGS = settingsWith({ "__shell:product-enabled.cleanup": true, "__shell:locale": "en" });
// The Rename tab starts from this template.
const CATALOG_SETTINGS = JSON.stringify({ renameTemplate: { filenameTemplate: "{parentDir} {originalName}.{ext}", underscoreSpaces: true } });

function ffmpeg(...args) {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
}

function probe(file) {
  return JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration:format_tags", "-of", "json", file]).toString()).format;
}

/** One tag of the file, whatever case the container keeps its name in. */
function tag(file, name) {
  const tags = probe(file).tags ?? {};
  const key = Object.keys(tags).find((found) => found.toLowerCase() === name);
  return key ? tags[key] : null;
}

function trackGain(file) {
  return tag(file, "replaygain_track_gain");
}

describe("catalog loudness and edge silence", () => {
  let home;
  let driver;
  let music;
  let tone;
  let cyrillic;
  let edges;

  before(async () => {
    home = makeHome();
    music = path.join(home.dir, "Levels");
    mkdirSync(music, { recursive: true });
    // A loud tone whose name starts with a dash, a quieter one named in
    // Cyrillic, a tone with two seconds of silence either side, and an empty mp3.
    tone = path.join(music, "-tone.mp3");
    cyrillic = path.join(music, "Тон.flac");
    edges = path.join(music, "Края edges.flac");
    ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.9*sin(2*PI*440*t)':d=4:s=44100", "-c:a", "libmp3lame", "-b:a", "128k", tone);
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=660:duration=4:sample_rate=44100", "-af", "volume=-20dB", cyrillic);
    ffmpeg("-f", "lavfi", "-i", "aevalsrc='if(between(t,2,4),0.5*sin(2*PI*440*t),0)':d=6:s=44100", edges);
    writeFileSync(path.join(music, "empty.mp3"), Buffer.alloc(0));

    driver = await Driver.start(home.env);
    await driver.newSession();
    await resetPage(driver, "/cleanup/sources", { storage: { "norvo-suite::settings": SETTINGS, "norvo-cleanup:settings:v1": CATALOG_SETTINGS } });
    await hooksReady(driver);
    await answerNextFolderDialog(driver, [music]);
    await pressButton(driver, "Add source folder");
    await waitForText(driver, "1 source added.");
    await pressButton(driver, "Open Discover");
    await waitForText(driver, "Discover files");
    await pressButton(driver, "Standard");
    assert.deepEqual(await setDetectors(driver, { "Measure loudness": true, "Detect edge silence": true }), []);
    await pressButton(driver, "Start discovery");
    // Discover hands over to the Clean Up review when the scan is done.
    await waitForText(driver, "Act on findings from Discover.", { timeout: 120_000 });
    await goInApp(driver, "/cleanup/review");
    await waitForText(driver, "Review rename, metadata, loudness, and trim-silence proposals from Discover.");
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("Trim silence writes a two-second trimmed sibling, and its undo removes it", async () => {
    await chooseTab(driver, "Trim silence");
    await pressButton(driver, "Trim selected (1)");
    await waitForText(driver, "1 applied · 0 failed · 0 skipped");
    await waitForText(driver, "Trimming silence");
    const sibling = path.join(music, "Края edges.trimmed.flac");
    assert.ok(existsSync(sibling), `no trimmed sibling among ${readdirSync(music).join(", ")}`);
    const seconds = Number(probe(sibling).duration);
    assert.ok(Math.abs(seconds - 2) < 0.3, `trimmed length ${seconds} s`);
    assert.ok(Math.abs(Number(probe(edges).duration) - 6) < 0.1, "the original keeps its length");

    await pressButton(driver, "Undo changes");
    await waitForText(driver, "Undid 1 change");
    assert.equal(existsSync(sibling), false);
    assert.ok(existsSync(edges));
    // The undone trim is proposed again.
    await button(driver, "Trim selected (1)");
  });

  test("Loudness writes ReplayGain tags to every measured file, and its undo takes them away", async () => {
    await chooseTab(driver, "Loudness");
    // Only measured files are chosen: the three tones, never the empty mp3.
    await waitForText(driver, "-tone.mp3");
    await pressButton(driver, "Apply to 3");
    await waitForText(driver, "3 applied · 0 failed · 0 skipped", { timeout: 120_000 });
    const gains = [tone, cyrillic, edges].map(trackGain);
    for (const gain of gains) assert.match(gain ?? "(none)", /^[-+]?\d+\.\d\d dB$/);
    // The near full-scale tone is louder than the -14 LUFS target and the -20 dB one is quieter.
    assert.ok(parseFloat(gains[0]) < 0 && parseFloat(gains[1]) > 0, `gains ${gains.join(", ")}`);

    await pressButton(driver, "Undo changes");
    await waitForText(driver, "Undid 3 changes");
    assert.deepEqual([tone, cyrillic, edges].map(trackGain), [null, null, null]);
    // The undone files are proposed again.
    await button(driver, "Apply to 3");
  });

  test("Metadata writes the titles the file names suggest, and its undo takes them away", async () => {
    await chooseTab(driver, "Metadata");
    // The three untitled tones; the empty mp3 has no tags to read.
    await waitForText(driver, "Showing 1-3 of 3 matching proposals.");
    await pressButton(driver, "Apply to 3");
    await waitForText(driver, "3 applied · 0 failed · 0 skipped", { timeout: 60_000 });
    assert.deepEqual([tone, cyrillic, edges].map((file) => tag(file, "title")), ["-tone", "Тон", "Края edges"]);

    await pressButton(driver, "Undo changes");
    await waitForText(driver, "Undid 3 changes");
    assert.deepEqual([tone, cyrillic, edges].map((file) => tag(file, "title")), [null, null, null]);
    // The undone files are proposed again.
    await button(driver, "Apply to 3");
  });

  test("Rename previews names from the template, renames the files, and its undo names them back", async () => {
    await chooseTab(driver, "Rename");
    await pressButton(driver, "Preview rename");
    await waitForText(driver, "4 changed · 0 warning(s) · 0 collision group(s)");
    await waitForText(driver, "Levels_Края_edges.flac");
    const before = readFileSync(cyrillic);
    await pressButton(driver, "Apply 4 rename(s)");
    await waitForText(driver, "4 applied · 0 failed · 0 skipped");
    assert.deepEqual(readdirSync(music).sort(), ["Levels_-tone.mp3", "Levels_empty.mp3", "Levels_Тон.flac", "Levels_Края_edges.flac"].sort());
    assert.ok(readFileSync(path.join(music, "Levels_Тон.flac")).equals(before), "a rename keeps the bytes");

    await pressButton(driver, "Undo renames");
    await waitForText(driver, "Undid 4 changes");
    assert.deepEqual(readdirSync(music).sort(), ["-tone.mp3", "empty.mp3", "Тон.flac", "Края edges.flac"].sort());
    assert.ok(readFileSync(cyrillic).equals(before));
  });
});
