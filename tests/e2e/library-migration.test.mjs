// Moving a music library over end to end: real host, real audio module, real
// FFmpeg. The test writes a library export for generated WAV files (some
// moved into a media folder since the export, one gone), matches it, sends
// the matched files to Convert, converts them to MP3 and writes the
// library's playlists for the MP3 files.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { chooseFormats } from "./lib/audioWizard.mjs";
import { allowance, Driver, invokeFromPage, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };
const PER_OUTPUT_MS = 2_000;

function makeWavs(folder, count) {
  mkdirSync(folder, { recursive: true });
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `sine=frequency=330:duration=${count}`,
    "-ac", "1", "-ar", "22050", "-f", "segment", "-segment_time", "1", "-segment_start_number", "1",
    "-y", path.join(folder, "song-%02d.wav"),
  ]);
  for (const name of readdirSync(folder)) {
    if (Number(name.match(/^song-(\d+)\.wav$/)?.[1]) > count) rmSync(path.join(folder, name));
  }
  return Array.from({ length: count }, (_, i) => path.join(folder, `song-${String(i + 1).padStart(2, "0")}.wav`));
}

function fileUrl(file) {
  return `file://localhost${file.split("/").map(encodeURIComponent).join("/")}`;
}

function libraryXml(tracks, playlists) {
  const escape = (text) => text.replaceAll("&", "&amp;").replaceAll("<", "&lt;");
  let xml = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
\t<key>Major Version</key><integer>1</integer>
\t<key>Tracks</key>
\t<dict>
`;
  for (const track of tracks) {
    xml += `\t\t<key>${track.id}</key>
\t\t<dict>
\t\t\t<key>Track ID</key><integer>${track.id}</integer>
\t\t\t<key>Name</key><string>${escape(track.name)}</string>
\t\t\t<key>Artist</key><string>Test Band</string>
\t\t\t<key>Total Time</key><integer>1000</integer>
\t\t\t<key>Location</key><string>${fileUrl(track.location)}</string>
${track.playCount ? `\t\t\t<key>Play Count</key><integer>${track.playCount}</integer>\n` : ""}\t\t</dict>
`;
  }
  xml += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
  xml += "\t\t<dict><key>Name</key><string>Library</string><key>Master</key><true/><key>Playlist Items</key><array></array></dict>\n";
  for (const playlist of playlists) {
    xml += `\t\t<dict>\n\t\t\t<key>Name</key><string>${escape(playlist.name)}</string>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n`;
    for (const id of playlist.ids) xml += `\t\t\t\t<dict><key>Track ID</key><integer>${id}</integer></dict>\n`;
    xml += "\t\t\t</array>\n\t\t</dict>\n";
  }
  return `${xml}\t</array>\n</dict>\n</plist>\n`;
}

function codecOf(file) {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name", "-of", "json", file]).toString();
  return JSON.parse(out).streams?.[0]?.codec_name;
}

describe("library migration", () => {
  let home;
  let driver;
  let exportFile;
  let media;
  let out;
  let tracks;
  const playlists = [
    { name: "Road trip", ids: [105, 101, 112, 109, 103] },
    { name: "Quiet / late", ids: [110, 102, 106] },
  ];

  before(async () => {
    home = makeHome();
    const music = path.join(home.dir, "music");
    const wavs = makeWavs(music, 12);
    // The export names the files where they were; tracks 5 to 11 have since
    // moved into the media folder, track 12 is gone.
    const oldRoot = path.join(home.dir, "old-disk", "Music");
    media = path.join(home.dir, "media", "Test Band");
    mkdirSync(media, { recursive: true });
    tracks = wavs.map((file, i) => {
      const id = 101 + i;
      const name = path.basename(file);
      if (i < 4) return { id, name: `Song ${i + 1}`, location: file, file, playCount: i === 0 ? 7 : 0 };
      if (i < 11) {
        const moved = path.join(media, name);
        renameSync(file, moved);
        return { id, name: `Song ${i + 1}`, location: path.join(oldRoot, "Test Band", name), file: moved };
      }
      rmSync(file);
      return { id, name: `Song ${i + 1}`, location: path.join(oldRoot, "Test Band", name), file: null };
    });
    exportFile = path.join(home.dir, "Library.xml");
    writeFileSync(exportFile, libraryXml(tracks, playlists));
    out = path.join(home.dir, "converted");
    driver = await Driver.start(home.env);
    await driver.newSession();
  });

  afterEach(async (t) => {
    if (!t.passed) await driver.restartSession();
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("imports, matches, converts to MP3 and writes the two playlists for the MP3 files", async () => {
    await resetPage(driver, "/audio/migrate-library");
    await driver.waitForRole("heading", "Pick your library export", TIMEOUT);
    // The native dialog's answer comes through the test build's import hook.
    assert.equal((await invokeFromPage(driver, "e2e_import_source_paths", { paths: [exportFile] })).ok, true);
    await driver.waitFor(async () => (await driver.pageText()).includes(exportFile), { ...TIMEOUT, what: "the chosen export" });
    await driver.clickRole("button", "Next: Match files", TIMEOUT);
    await driver.waitForRole("heading", "Match library files", TIMEOUT);
    const mediaRoot = path.dirname(media);
    for (let i = 0; i < 2; i++) {
      assert.equal((await invokeFromPage(driver, "e2e_import_source_paths", { paths: [mediaRoot] })).ok, true);
    }
    await driver.waitFor(async () => (await driver.pageText()).includes(mediaRoot), TIMEOUT);
    // Added twice, listed once.
    assert.equal(await driver.execute("return document.querySelectorAll('[data-slot=media-roots] li').length;"), 1);
    await driver.clickRole("button", "Next: Review", TIMEOUT);
    await driver.waitForRole("heading", "Review migration matches", TIMEOUT);
    const figures = await driver.execute(
      "return Object.fromEntries([...document.querySelectorAll('[data-figure]')].map((e) => [e.dataset.figure, e.lastElementChild.textContent]));",
    );
    assert.deepEqual(figures, { Matched: "11", Unmatched: "1", Playlists: "2" });
    const text = await driver.pageText();
    assert.ok(text.includes("Planned conversions: 11. Library-only metadata warnings: 1."), text);
    assert.ok(text.includes('No file named "song-12.wav"'), text);

    await driver.clickRole("button", "Send to Convert", TIMEOUT);
    await driver.waitFor(async () => (await driver.pageText()).includes("11 files loaded from library migration."), { ...TIMEOUT, what: "the hand-off note" });
    await driver.press("Advanced", TIMEOUT);
    assert.equal((await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out })).ok, true);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await chooseFormats(driver, ["MP3"]);
    await driver.clickRole("button", "Review", TIMEOUT);
    await driver.waitForRole("heading", "Review output files", TIMEOUT);
    await driver.clickRole("button", "Start converting", TIMEOUT);
    await driver.waitForProgress(
      async () => ({ done: !!(await driver.findByRole("heading", "All done!")), progress: [existsSync(out) ? readdirSync(out).length : 0] }),
      { timeout: allowance(11, PER_OUTPUT_MS), what: "the MP3 run" },
    );

    await driver.clickRole("button", "Export library playlists", TIMEOUT);
    const written = await driver.waitFor(
      async () => {
        const lists = readdirSync(out).filter((name) => name.endsWith(".m3u8")).sort();
        return lists.length === 2 && !(await driver.findByRole("button", "Exporting playlists…")) ? lists : null;
      },
      { ...TIMEOUT, what: "two playlists" },
    );
    // "/" cannot be part of a file name; the playlist keeps the rest.
    assert.deepEqual(written, ["Quiet  late.m3u8", "Road trip.m3u8"]);
    const byId = new Map(tracks.map((track) => [track.id, track]));
    for (const [file, playlist] of [["Road trip.m3u8", playlists[0]], ["Quiet  late.m3u8", playlists[1]]]) {
      const entries = readFileSync(path.join(out, file), "utf8").split("\n").filter((line) => line && !line.startsWith("#"));
      // In playlist order, the gone track left out.
      const expected = playlist.ids.filter((id) => byId.get(id).file).map((id) => path.basename(byId.get(id).file, ".wav"));
      assert.deepEqual(entries.map((entry) => path.basename(entry, ".mp3")), expected, file);
      for (const entry of entries) {
        assert.ok(entry.startsWith(out), entry);
        assert.equal(codecOf(entry), "mp3", entry);
      }
    }
    // The session is done with; the export is offered no more.
    await driver.waitFor(async () => !(await driver.findByRole("button", "Export library playlists")), TIMEOUT);
    const library = JSON.parse(readFileSync(path.join(out, "Library data.json"), "utf8"));
    assert.equal(library.tracks.length, 1);
    assert.equal(library.tracks[0].library["Play Count"], 7);
  });
});
