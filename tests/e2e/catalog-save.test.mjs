// Saving files as a person does it in the real window: a source folder and a
// destination folder chosen through the folder dialog (answered by the test
// build's hook), the scan reviewed, and a checked save whose copies hold the
// same bytes as their originals, by sha256sum; and a rescue to a remembered
// folder that saves one copy of identical files.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, makeHome, pageReady, resetPage, settingsWith } from "./lib/driver.mjs";
import { answerNextFolderDialog, hooksReady, pressButton, waitForText } from "./lib/catalogSteps.mjs";

const SETTINGS = settingsWith({ "__shell:product-enabled.cleanup": true, "__shell:locale": "en" });

// Names a careless copy would trip over: spaces, quotes, an ampersand, a
// hash, a colon, a leading dash and Cyrillic letters.
const FILES = {
  "Ferien 2024/Strand & Meer.jpg": 300_000,
  "Ferien 2024/-früh #1.png": 25_000,
  "Фото/ночь 'звёзды'.jpeg": 2_500_000,
  "Musik/Lied \"eins\".mp3": 700_000,
  "Papiere/Bericht: Q1.pdf": 40_000,
};

function sha256(file) {
  return execFileSync("sha256sum", ["--", file]).toString().split(" ")[0];
}

async function tick(driver, text) {
  const found = await driver.execute(
    `const label = [...document.querySelectorAll("label")].find((l) => l.innerText.includes(arguments[0]));
     if (!label) return false;
     label.querySelector("input").click();
     return true;`,
    [text],
  );
  assert.equal(found, true, `tick box ${text}`);
}

describe("catalog save files", () => {
  let home;
  let driver;
  let source;
  let destination;

  before(async () => {
    home = makeHome();
    source = path.join(home.dir, "Karte: Mamas Handy");
    destination = path.join(home.dir, "Sicherung #1 (extern)");
    for (const [relative, size] of Object.entries(FILES)) {
      mkdirSync(path.dirname(path.join(source, relative)), { recursive: true });
      writeFileSync(path.join(source, relative), randomBytes(size));
    }
    // Not media or a document: counted as left out, never copied.
    writeFileSync(path.join(source, "Papiere", "cache.bin"), randomBytes(100));
    mkdirSync(destination, { recursive: true });
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
    await resetPage(driver, "/cleanup/library", { storage: { "norvo-suite::settings": SETTINGS } });
    await hooksReady(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("the manual journey saves checked copies to a folder", async () => {
    await waitForText(driver, "Find photos, videos, music and documents. Save a checked copy, ready to search.");
    await answerNextFolderDialog(driver, [source]);
    await pressButton(driver, "Choose source");
    await waitForText(driver, source);
    await tick(driver, "Review file types and save options before copying");
    await pressButton(driver, "Find files to review");
    await waitForText(driver, "What do you want to save?", { timeout: 60_000 });
    await waitForText(driver, "5 files · ");

    await pressButton(driver, "Choose destination");
    await waitForText(driver, "Where should we save them?");
    await answerNextFolderDialog(driver, [destination]);
    await pressButton(driver, "Choose local or external drive");
    await waitForText(driver, destination);
    await pressButton(driver, "Save 5 files", { timeout: 30_000 });
    await waitForText(driver, "Your selected files are saved.", { timeout: 120_000 });
    await waitForText(driver, "5 of 5 files copied and checked");

    for (const relative of Object.keys(FILES)) {
      assert.equal(sha256(path.join(destination, relative)), sha256(path.join(source, relative)), relative);
    }
    const copied = execFileSync("find", [destination, "-type", "f"]).toString().trim().split("\n").sort();
    assert.deepEqual(copied, Object.keys(FILES).map((relative) => path.join(destination, relative)).sort());
  });
  test("a rescue to the remembered folder saves one copy of identical files", async () => {
    const phone = path.join(home.dir, "Handy Oma");
    const rescues = path.join(home.dir, "Rettung");
    const photo = randomBytes(400_000);
    const rescued = {
      "DCIM/IMG_0001.jpg": photo,
      "Musik/Lied.mp3": randomBytes(200_000),
      "Papiere/Brief.pdf": randomBytes(30_000),
    };
    // The same bytes again, deeper down: an exact copy the rescue leaves out.
    const copy = "WhatsApp/Media/Sent/IMG_0001 (1).jpg";
    for (const [relative, bytes] of [...Object.entries(rescued), [copy, photo]]) {
      mkdirSync(path.dirname(path.join(phone, relative)), { recursive: true });
      writeFileSync(path.join(phone, relative), bytes);
    }
    mkdirSync(rescues, { recursive: true });

    await resetPage(driver, "/cleanup/library", { storage: { "norvo-suite::settings": SETTINGS } });
    await hooksReady(driver);
    await waitForText(driver, "Find photos, videos, music and documents. Save a checked copy, ready to search.");
    await answerNextFolderDialog(driver, [phone]);
    await pressButton(driver, "Choose source");
    await waitForText(driver, phone);
    await answerNextFolderDialog(driver, [rescues]);
    await pressButton(driver, "Choose destination");
    await waitForText(driver, rescues);
    await pressButton(driver, "Find and save files");
    await waitForText(driver, "Your files are saved and checked.", { timeout: 120_000 });
    await waitForText(driver, "Copies verified. Collection added to searchable Catalog.");

    const collections = readdirSync(rescues);
    assert.equal(collections.length, 1, `one collection folder: ${collections}`);
    assert.match(collections[0], /^Rescued - Handy Oma - \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}-\d{3}$/);
    const collection = path.join(rescues, collections[0]);
    const saved = execFileSync("find", [collection, "-type", "f"]).toString().trim().split("\n").sort();
    assert.deepEqual(saved, Object.keys(rescued).map((relative) => path.join(collection, relative)).sort());
    for (const relative of Object.keys(rescued)) {
      assert.equal(sha256(path.join(collection, relative)), sha256(path.join(phone, relative)), relative);
    }
  });
});
