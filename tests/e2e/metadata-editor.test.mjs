// The tag editor in the real window on the real audio module: a folder of
// tagged MP3 and FLAC files with awkward names is opened, one cell is edited
// and a capitalization is queued, the review shows the changes, the write
// lands in the files (read back with ffprobe), and History reverts one of
// them. Cover art goes in and comes back out, and the online lookups reach
// a loopback stand-in of their services.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, makeHome, pageReady } from "./lib/driver.mjs";
import { startLookupStandIn } from "./lib/lookup-stand-in.mjs";

const APP = "app://localhost";
const TIMEOUT = { timeout: 120_000, interval: 200 };
const COUNT = 30;
const USER_AGENT = "E2ETagger/1.0 ( e2e@example.org )";
const ACOUSTID_KEY = "e2e-key-42";
const RELEASE = { id: "rel-1", title: "Stand-in Release", date: "2001-05-04", "track-count": 30, "artist-credit": [{ name: "Stand-in Artist" }] };

function makeTaggedFiles(folder) {
  mkdirSync(folder, { recursive: true });
  const names = ["日本語の歌", "-leading dash", `${"long name ".repeat(20)}end`.slice(0, 150), "space  and ünïcode"];
  while (names.length < COUNT) names.push(`track ${String(names.length + 1).padStart(2, "0")}`);
  return names.map((name, i) => {
    const file = path.join(folder, `${name}.${i % 2 === 0 ? "mp3" : "flac"}`);
    // The one identified by its sound is long enough for a fingerprint.
    execFileSync("ffmpeg", [
      "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `sine=frequency=${300 + i * 10}:duration=${i === 4 ? 4 : 0.5}`,
      "-metadata", `title=quiet song number ${i + 1}`, "-metadata", "artist=The Testers", "-metadata", "album=Probe Sessions",
      "-y", file,
    ]);
    return file;
  });
}

/** The streams of a file as ffprobe sees them: codec and whether it is an attached picture. */
function probeStreams(file) {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type,codec_name:stream_disposition=attached_pic", "-of", "json", file]).toString();
  return JSON.parse(out).streams.map((stream) => ({ type: stream.codec_type, codec: stream.codec_name, picture: stream.disposition?.attached_pic === 1 }));
}

function probeTags(file) {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "format_tags", "-of", "json", file]).toString();
  const tags = JSON.parse(out).format.tags ?? {};
  return Object.fromEntries(Object.entries(tags).map(([key, value]) => [key.toLowerCase(), value]));
}

/** Sets an input's text the way typing does, through React's own change handling. */
async function setInputText(driver, element, text) {
  await driver.execute(
    `const el = arguments[0];
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));
     return true;`,
    [element, text],
  );
}

const textShown = (driver, text) => driver.waitFor(async () => (await driver.pageText()).includes(text), { ...TIMEOUT, what: text });

/** The next open dialog of the page answers with these paths instead of showing. */
async function answerNextOpenDialog(driver, paths) {
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__"), { ...TIMEOUT, what: "test hooks" });
  await driver.execute("window.__NORVO_TEST__.answerNextOpenDialog(arguments[0]); return true;", [paths]);
}

/** Leaves exactly these rows of the table selected. */
async function selectOnly(driver, chosen) {
  const badgeShown = (text) =>
    driver.waitFor(
      () => driver.execute("return [...document.querySelectorAll('[data-slot=metadata-badge]')].some((badge) => badge.textContent === arguments[0]);", [text]),
      { ...TIMEOUT, what: `the badge ${text}` },
    );
  // The box selects all unless all are selected already; then it selects none.
  const all = await driver.waitForRole("checkbox", "Select all files", TIMEOUT);
  if (!(await driver.execute("return arguments[0].checked;", [all]))) await driver.clickElement(all);
  await badgeShown(`${COUNT} selected`);
  await driver.clickElement(all);
  await badgeShown("0 selected");
  for (const file of chosen) await driver.clickRole("checkbox", `Select ${file}`, TIMEOUT);
  await badgeShown(`${chosen.length} selected`);
}

/** Writes the prepared changes in place (not as a preview) and waits until they are written. */
async function applyInPlace(driver, count) {
  const preview = await driver.waitForRole("switch", "Preview only (don't modify files)", TIMEOUT);
  if ((await driver.attribute(preview, "aria-checked")) === "true") await driver.clickElement(preview);
  await driver.clickRole("button", `Apply changes to ${count} file(s)`, TIMEOUT);
  await textShown(driver, `Write complete (${count} ok, 0 failed).`);
}

describe("the metadata editor", () => {
  let home;
  let driver;
  let files;
  let standIn;

  before(async () => {
    home = makeHome();
    files = makeTaggedFiles(path.join(home.dir, "music"));
    standIn = await startLookupStandIn();
    driver = await Driver.start({ ...home.env, ...standIn.env() });
    await driver.newSession();
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    await standIn?.stop();
    home?.remove();
  });

  test("edit a cell and queue a capitalization, review, write in place, then revert one file from History", async () => {
    await driver.navigate(`${APP}/audio/metadata`);
    await pageReady(driver);
    await answerNextOpenDialog(driver, [path.join(home.dir, "music")]);
    await driver.clickRole("button", "Add folder", TIMEOUT);
    await textShown(driver, `Loaded ${COUNT} file(s).`);
    await textShown(driver, "All tags loaded");

    // The folder lists in path order and the table draws the rows in view:
    // "-leading dash.flac" comes first.
    const edited = files[1];
    const cell = await driver.waitForRole("textbox", `title of ${edited}`, TIMEOUT);
    await driver.waitFor(async () => (await driver.execute("return arguments[0].value;", [cell])) === "quiet song number 2", TIMEOUT);
    await setInputText(driver, cell, "Hand Edited — 手");
    await textShown(driver, "1 unsaved");

    await driver.clickRole("switch", "Include this operation: Change capitalization", TIMEOUT);
    await textShown(driver, "1 operation enabled plus 1 cell edit. Applies to 30 selected files.");
    await driver.clickRole("button", "Review changes", TIMEOUT);
    await textShown(driver, `Prepared ${COUNT} file(s), ${COUNT} tag cell(s). Nothing has been written yet.`);
    await textShown(driver, "Quiet Song Number 4");

    // Preview only first: nothing changes on disk.
    await driver.clickRole("button", `Validate ${COUNT} file(s)`, TIMEOUT);
    await textShown(driver, `Previewed ${COUNT} file(s). Nothing was written.`);
    assert.equal(probeTags(files[0]).title, "quiet song number 1");

    await driver.clickRole("switch", "Preview only (don't modify files)", TIMEOUT);
    await driver.clickRole("button", `Apply changes to ${COUNT} file(s)`, TIMEOUT);
    await textShown(driver, `Write complete (${COUNT} ok, 0 failed).`);
    assert.equal(probeTags(edited).title, "Hand Edited — 手");
    assert.equal(probeTags(files[0]).title, "Quiet Song Number 1");
    assert.equal(probeTags(files[0]).artist, "The Testers");
    assert.equal(probeTags(files[3]).title, "Quiet Song Number 4");

    await driver.clickRole("button", "History", TIMEOUT);
    await driver.clickRole("button", `Revert ${edited}`, TIMEOUT);
    await textShown(driver, "Reverted entry");
    await driver.waitFor(async () => probeTags(edited).title === "quiet song number 2", { ...TIMEOUT, what: "the reverted title" });
    assert.equal(probeTags(files[0]).title, "Quiet Song Number 1", "only the chosen file is reverted");
  });

  test("a cover image is embedded into the selected files and extracted again", async () => {
    await driver.clickRole("button", "Back", TIMEOUT);
    await driver.clickRole("button", "Editor", TIMEOUT);
    const chosen = [files[1], files[2]];
    await selectOnly(driver, chosen);
    const cover = path.join(home.dir, "cover art.png");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=orange:s=64x48", "-frames:v", "1", "-y", cover]);

    await driver.clickRole("[role=tab]", "Artwork", TIMEOUT);
    await textShown(driver, "2 file(s) selected.");
    await answerNextOpenDialog(driver, [cover]);
    await driver.clickRole("button", "Embed cover image", TIMEOUT);
    await textShown(driver, "Embedded art (2 ok, 0 failed).");
    for (const file of chosen) {
      assert.deepEqual(probeStreams(file).filter((stream) => stream.picture), [{ type: "video", codec: "png", picture: true }], file);
    }
    assert.equal(probeStreams(files[3]).some((stream) => stream.picture), false, "an unselected file keeps no art");
    assert.equal(probeTags(files[2]).title, "Quiet Song Number 3", "the tags stay as they were");

    const out = path.join(home.dir, "extracted art");
    mkdirSync(out);
    await answerNextOpenDialog(driver, [out]);
    await driver.clickRole("button", "Extract embedded art", TIMEOUT);
    await textShown(driver, "Extracted art (2/2).");
    const extracted = readdirSync(out).sort();
    assert.equal(extracted.length, 2, extracted.join(", "));
    for (const name of extracted) assert.ok(readFileSync(path.join(out, name)).equals(readFileSync(cover)), `${name} holds the embedded image`);
  });

  test("a text search against the lookup service queues album tags that are reviewed and written", async () => {
    // The person's own user agent and key come from the metadata settings.
    await driver.execute("localStorage.setItem(arguments[0], arguments[1]); return true;", [
      "norvo-audio.metadata-editor-settings.v1",
      JSON.stringify({ musicBrainzUserAgent: USER_AGENT, acoustIdApiKey: ACOUSTID_KEY, defaultBackupOnInPlaceWrites: false }),
    ]);
    standIn.answer("/ws/2/release/", { count: 1, offset: 0, releases: [RELEASE] });
    const chosen = [files[1], files[2]];
    await driver.clickRole("[role=tab]", "Lookup", TIMEOUT);
    const query = await driver.waitForRole("textbox", "Artist, album or search query", TIMEOUT);
    await setInputText(driver, query, "The Testers: Probe Sessions");
    await driver.clickRole("button", "Search by text", TIMEOUT);
    await textShown(driver, "Found 1 release(s).");
    const [search] = standIn.requests("/ws/2/release/");
    assert.equal(search.method, "GET");
    assert.equal(search.query.query, "The Testers\\: Probe Sessions", "the search text is escaped for the search syntax");
    assert.equal(search.headers["user-agent"], USER_AGENT);
    assert.equal(search.query.fmt, "json");

    await driver.clickRole("button", "Review matches", TIMEOUT);
    await textShown(driver, "Stand-in Artist · 2001 · 30 tracks");
    await driver.clickRole("button", "Queue album tags for 2 file(s)", TIMEOUT);
    await textShown(driver, "Queued tag changes for 2 selected file(s). Review changes before saving; nothing has been written.");
    assert.equal(probeTags(files[1]).album, "Probe Sessions", "queuing writes nothing");

    await driver.clickRole("button", "Review tag changes before saving", TIMEOUT);
    await textShown(driver, "Prepared 2 file(s)");
    await applyInPlace(driver, 2);
    for (const file of chosen) {
      const tags = probeTags(file);
      assert.equal(tags.album, "Stand-in Release", file);
      assert.equal(tags.date, "2001", file);
    }
    assert.equal(probeTags(files[3]).album, "Probe Sessions", "an unselected file keeps its album");
  });

  test("audio identification sends fingerprints with the person's key and shows the recording found", async () => {
    standIn.answer("/v2/lookup", {
      status: "ok",
      results: [{ id: "ac-1", score: 0.97, recordings: [{ id: "rec-1", title: "Identified Song", artists: [{ name: "Heard Artist" }] }] }],
    });
    await driver.clickRole("button", "Editor", TIMEOUT);
    await selectOnly(driver, [files[4]]);
    await driver.clickRole("[role=tab]", "Lookup", TIMEOUT);
    await driver.clickRole("button", "Identify selected audio (1)", TIMEOUT);
    await textShown(driver, "Identified 1 file(s).");
    await textShown(driver, "Identified Song");
    await textShown(driver, "Heard Artist");
    const [lookup] = standIn.requests("/v2/lookup");
    assert.equal(lookup.method, "POST");
    const form = new URLSearchParams(lookup.body);
    assert.equal(form.get("client"), ACOUSTID_KEY);
    assert.ok(form.get("fingerprint").length > 10);
    assert.equal(lookup.headers["user-agent"], USER_AGENT);
    assert.equal(standIn.requests("/v2/lookup").some((request) => request.path.includes(ACOUSTID_KEY)), false);
  });
});
