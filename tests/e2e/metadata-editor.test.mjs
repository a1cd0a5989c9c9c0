// The tag editor in the real window on the real audio module: tagged MP3
// and FLAC files with awkward names are opened, one cell is edited and a
// capitalization is queued, the review shows the changes, the write lands
// in the files (read back with ffprobe), and History reverts one of them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, invokeFromPage, makeHome, pageReady } from "./lib/driver.mjs";

const APP = "app://localhost";
const TIMEOUT = { timeout: 120_000, interval: 200 };
const COUNT = 30;
const NO_LOOKUPS = "Online lookups are not available in this build. Enter the tags by hand instead.";

function makeTaggedFiles(folder) {
  mkdirSync(folder, { recursive: true });
  const names = ["日本語の歌", "-leading dash", `${"long name ".repeat(20)}end`.slice(0, 150), "space  and ünïcode"];
  while (names.length < COUNT) names.push(`track ${String(names.length + 1).padStart(2, "0")}`);
  return names.map((name, i) => {
    const file = path.join(folder, `${name}.${i % 2 === 0 ? "mp3" : "flac"}`);
    execFileSync("ffmpeg", [
      "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `sine=frequency=${300 + i * 10}:duration=0.5`,
      "-metadata", `title=quiet song number ${i + 1}`, "-metadata", "artist=The Testers", "-metadata", "album=Probe Sessions",
      "-y", file,
    ]);
    return file;
  });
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

describe("the metadata editor", () => {
  let home;
  let driver;
  let files;

  before(async () => {
    home = makeHome();
    files = makeTaggedFiles(path.join(home.dir, "music"));
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("edit a cell and queue a capitalization, review, write in place, then revert one file from History", async () => {
    await driver.navigate(`${APP}/audio/metadata`);
    await pageReady(driver);
    await driver.waitForRole("button", "Add folder", TIMEOUT);
    assert.equal((await invokeFromPage(driver, "e2e_import_source_paths", { paths: [...files, files[0]] })).ok, true);
    await textShown(driver, `Loaded ${COUNT} file(s). Dropped 1 duplicate(s).`);
    await textShown(driver, "All tags loaded");

    const edited = files[0];
    const cell = await driver.waitForRole("textbox", `title of ${edited}`, TIMEOUT);
    await driver.waitFor(async () => (await driver.execute("return arguments[0].value;", [cell])) === "quiet song number 1", TIMEOUT);
    await setInputText(driver, cell, "Hand Edited — 手");
    await textShown(driver, "1 unsaved");

    await driver.clickRole("switch", "Include this operation: Change capitalization", TIMEOUT);
    await textShown(driver, "1 operation enabled plus 1 cell edit. Applies to 30 selected files.");
    await driver.clickRole("button", "Review changes", TIMEOUT);
    await textShown(driver, `Prepared ${COUNT} file(s), ${COUNT} tag cell(s). Nothing has been written yet.`);
    await textShown(driver, "Quiet Song Number 2");

    // Preview only first: nothing changes on disk.
    await driver.clickRole("button", `Validate ${COUNT} file(s)`, TIMEOUT);
    await textShown(driver, `Previewed ${COUNT} file(s). Nothing was written.`);
    assert.equal(probeTags(files[1]).title, "quiet song number 2");

    await driver.clickRole("switch", "Preview only (don't modify files)", TIMEOUT);
    await driver.clickRole("button", `Apply changes to ${COUNT} file(s)`, TIMEOUT);
    await textShown(driver, `Write complete (${COUNT} ok, 0 failed).`);
    assert.equal(probeTags(edited).title, "Hand Edited — 手");
    assert.equal(probeTags(files[1]).title, "Quiet Song Number 2");
    assert.equal(probeTags(files[1]).artist, "The Testers");
    assert.equal(probeTags(files[3]).title, "Quiet Song Number 4");

    await driver.clickRole("button", "History", TIMEOUT);
    await driver.clickRole("button", `Revert ${edited}`, TIMEOUT);
    await textShown(driver, "Reverted entry");
    await driver.waitFor(async () => probeTags(edited).title === "quiet song number 1", { ...TIMEOUT, what: "the reverted title" });
    assert.equal(probeTags(files[1]).title, "Quiet Song Number 2", "only the chosen file is reverted");
  });

  test("a text lookup is refused with the module's sentence and changes nothing", async () => {
    await driver.clickRole("button", "Back", TIMEOUT);
    await driver.clickRole("button", "Editor", TIMEOUT);
    await driver.clickRole("[role=tab]", "Lookup", TIMEOUT);
    const query = await driver.waitForRole("textbox", "Artist, album or search query", TIMEOUT);
    await setInputText(driver, query, "The Testers Probe Sessions");
    await driver.clickRole("button", "Search by text", TIMEOUT);
    await textShown(driver, NO_LOOKUPS);
    assert.equal(probeTags(files[2]).album, "Probe Sessions");
  });
});
