// Duplicates as a person handles them in the real window: Discover finds a
// song and its two copies, "Apply choices" recycles the copies into the
// desktop trash, and "Undo changes" brings them back and lists the group
// again. What is on disk is checked on disk, never taken from the page.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, makeHome, resetPage, settingsWith } from "./lib/driver.mjs";
import { answerNextFolderDialog, bodyText, chooseTab, goInApp, hooksReady, pressButton, waitForText } from "./lib/catalogSteps.mjs";

const SETTINGS = settingsWith({ "__shell:product-enabled.cleanup": true, "__shell:locale": "en" });

describe("catalog duplicates", () => {
  let home;
  let driver;
  let songs;
  let copies;

  before(async () => {
    home = makeHome();
    songs = path.join(home.dir, "Songs");
    mkdirSync(path.join(songs, "copies"), { recursive: true });
    const song = path.join(songs, "song.flac");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", song]);
    copies = [path.join(songs, "copies", "song.flac"), path.join(songs, "copies", "Песня copy.flac")];
    for (const copy of copies) copyFileSync(song, copy);

    driver = await Driver.start(home.env);
    await driver.newSession();
    await resetPage(driver, "/cleanup/sources", { storage: { "norvo-suite::settings": SETTINGS } });
    await hooksReady(driver);
    await answerNextFolderDialog(driver, [songs]);
    await pressButton(driver, "Add source folder");
    await waitForText(driver, "1 source added.");
    await pressButton(driver, "Open Discover");
    await waitForText(driver, "Discover files");
    await pressButton(driver, "Standard");
    await pressButton(driver, "Start discovery");
    await waitForText(driver, "Act on findings from Discover.", { timeout: 120_000 });
    await chooseTab(driver, "Duplicates");
    await waitForText(driver, "1 cluster(s) · 2 candidate loser(s)");
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("recycling the copies puts them in the trash, and the undo brings them and their group back", async () => {
    await pressButton(driver, "Apply choices");
    await waitForText(driver, "2 applied · 0 failed · 0 skipped");
    for (const copy of copies) assert.equal(existsSync(copy), false, `${copy} is still there`);
    const trash = path.join(home.dir, "data", "Trash", "files");
    assert.deepEqual(readdirSync(trash).sort(), copies.map((copy) => path.basename(copy)).sort());
    await waitForText(driver, "No near-duplicates found.");

    await pressButton(driver, "Undo changes");
    await waitForText(driver, "Undid 2 changes");
    for (const copy of copies) assert.ok(existsSync(copy), `${copy} was not restored`);
    assert.deepEqual(readdirSync(trash), []);
    // The restored copies are proposed again.
    await waitForText(driver, "1 cluster(s) · 2 candidate loser(s)");
  });

  test("the cross-drive analysis the scan started in the background is listed as finished", async () => {
    await goInApp(driver, "/jobs");
    await waitForText(driver, "Duplicate analysis");
    // One registered folder holds no copies across drives.
    await waitForText(driver, "0 groups", { timeout: 30_000 });
    assert.match(await bodyText(driver), /Duplicate analysis[\s\S]*Finished/);
  });
});
