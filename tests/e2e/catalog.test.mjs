// The catalog as a person uses it in the real window, with the catalog
// switched on: a detector default changed in the settings reaching Discover,
// sources added through the folder dialog (answered by the test
// build's hook), renamed and removed, an index walk whose count the library
// database confirms, and a cancelled walk of a large tree continued to the
// same count.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, makeHome, pageReady, resetPage, settingsWith } from "./lib/driver.mjs";
import { answerNextFolderDialog, bodyText, hooksReady, pressButton, waitForText } from "./lib/catalogSteps.mjs";

const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(32)]);
const ID3 = Buffer.concat([Buffer.from("ID3\x03"), Buffer.alloc(32)]);
const SETTINGS = settingsWith({ "__shell:product-enabled.cleanup": true, "__shell:locale": "en" });

function libraryCount(home) {
  const db = path.join(home.dir, "data", "norvo-suite", "cleanup", "library.sqlite3");
  return Number(execFileSync("sqlite3", ["-readonly", db, "SELECT count(*) FROM files"]).toString().trim());
}

async function rowButton(driver, folder, text) {
  return driver.waitFor(
    () =>
      driver.request("POST", driver.sessionRoute("/element"), {
        using: "xpath",
        value: `//li[@data-slot='catalog-source'][.//button[contains(@title, '${folder}')]]//button[normalize-space()='${text}']`,
      }),
    { what: `${text} of ${folder}` },
  );
}

describe("catalog library and discovery", () => {
  let home;
  let driver;
  let music;
  let photos;
  let big;

  before(async () => {
    home = makeHome();
    music = path.join(home.dir, "Music library");
    photos = path.join(home.dir, "Фото");
    big = path.join(home.dir, "Big tree");
    for (let i = 0; i < 12; i += 1) {
      mkdirSync(path.join(music, `Album ${i % 3}`), { recursive: true });
      writeFileSync(path.join(music, `Album ${i % 3}`, `track ${i}.mp3`), ID3);
    }
    writeFileSync(path.join(music, "notes.txt"), "not media\n");
    mkdirSync(photos, { recursive: true });
    writeFileSync(path.join(photos, "one.png"), PNG);
    // Large enough that the walk is still going when the page presses
    // Cancel, however quick the machine.
    for (let d = 0; d < 6000; d += 1) {
      const dir = path.join(big, `part ${Math.floor(d / 100)}`, `folder ${d}`);
      mkdirSync(dir, { recursive: true });
      for (let f = 0; f < 10; f += 1) writeFileSync(path.join(dir, `p${f}.png`), PNG);
    }
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
    await resetPage(driver, "/cleanup/sources", { storage: { "norvo-suite::settings": SETTINGS } });
    await hooksReady(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("a detector switched off in the settings is saved and becomes Discover's default", async () => {
    await driver.navigate("app://localhost/settings");
    await pageReady(driver);
    // The tab is found by its id: its name carries the module's sticker.
    const tab = await driver.waitFor(
      () => driver.request("POST", driver.sessionRoute("/element"), { using: "css selector", value: "#settings-tab-cleanup" }),
      { what: "the catalog's settings tab" },
    );
    await driver.clickElement(tab);
    await waitForText(driver, "Default detector toggles");
    // The pill stays for a moment only, so the page clicks and watches for it.
    const sawSaved = await driver.executeAsync(
      `const done = arguments[0];
       const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === "Loudness" && l.querySelector("input[role=switch]"));
       if (!label) { done("no Loudness switch"); return; }
       label.querySelector("input").click();
       const started = performance.now();
       const poll = () => {
         if ([...document.querySelectorAll("[data-slot=badge]")].some((b) => b.textContent.trim() === "Saved")) done(true);
         else if (performance.now() - started > 10000) done("no Saved pill");
         else requestAnimationFrame(poll);
       };
       poll();`,
    );
    assert.equal(sawSaved, true);
    const stored = await driver.execute("return JSON.parse(localStorage.getItem('norvo-cleanup:settings:v1'))");
    assert.equal(stored.defaultCategories.loudness, false);
    assert.equal(stored.defaultCategories.dedupe, true);

    await driver.navigate("app://localhost/cleanup/discover");
    await hooksReady(driver);
    await waitForText(driver, "Discover files");
    const detectors = await driver.execute(
      `return Object.fromEntries([...document.querySelectorAll("label")]
         .filter((label) => label.querySelector("input[type=checkbox]") && /^(Find duplicates|Measure loudness)/.test(label.innerText.trim()))
         .map((label) => [label.querySelector("span.font-medium").firstChild.textContent.trim(), label.querySelector("input").checked]));`,
    );
    assert.deepEqual(detectors, { "Find duplicates": true, "Measure loudness": false });
    // Dedupe, junk, metadata and rename on is the Standard preset.
    const pressed = await driver.execute(`return [...document.querySelectorAll("button[aria-pressed=true]")].map((b) => b.textContent.trim());`);
    assert.deepEqual(pressed, ["Standard"]);
  });

  test("sources are added through the folder dialog, renamed and removed", async () => {
    await driver.navigate("app://localhost/cleanup/sources");
    await hooksReady(driver);
    await waitForText(driver, "No sources yet. Add the folders you want Norvo Catalog to inspect.");
    await answerNextFolderDialog(driver, [music, photos]);
    await pressButton(driver, "Add source folder");
    await waitForText(driver, "2 source folders added. Open Discover when you are ready to index and scan them.");
    await waitForText(driver, "2 sources");

    // Rows come most recently seen first; each is picked by its folder.
    await driver.clickElement(await rowButton(driver, "Music library", "Edit"));
    const field = await driver.waitFor(
      () => driver.request("POST", driver.sessionRoute("/element"), { using: "css selector", value: `input[aria-label^="Name for "]` }),
      { what: "name field" },
    );
    const fieldId = Object.values(field)[0];
    await driver.request("POST", driver.sessionRoute(`/element/${fieldId}/clear`), {});
    await driver.request("POST", driver.sessionRoute(`/element/${fieldId}/value`), { text: "Family music" });
    await pressButton(driver, "Save");
    await waitForText(driver, "Family music");

    // The second row's Remove asks first; the test accepts through WebDriver.
    await driver.clickElement(await rowButton(driver, "Фото", "Remove")).catch(() => undefined);
    const prompt = await driver.waitFor(() => driver.request("GET", driver.sessionRoute("/alert/text")), { what: "confirmation" });
    assert.match(prompt, /^Remove this source from Norvo Catalog\?\n\n.+\n\nThis removes its catalog entries only\. Files on disk are not deleted\.$/);
    await driver.request("POST", driver.sessionRoute("/alert/accept"), {});
    await waitForText(driver, "1 source");
    assert.match(await bodyText(driver), /Removed Фото from the catalog\./);
    assert.ok((await bodyText(driver)).includes("Family music"));
  });

  test("an index walk fills the library database", async () => {
    await pressButton(driver, "Open Discover");
    await waitForText(driver, "Discover files");
    await pressButton(driver, "Index only");
    await pressButton(driver, "Start discovery");
    await waitForText(driver, "Indexed 12 files into the library.");
    assert.equal(libraryCount(home), 12);
  });

  test("a cancelled walk of a large tree continues to the same count", async () => {
    await driver.navigate("app://localhost/cleanup/sources");
    await hooksReady(driver);
    // Answers live in the page, so they are given after it loads.
    await answerNextFolderDialog(driver, [big]);
    await pressButton(driver, "Add source folder");
    await waitForText(driver, "1 source added.");
    await pressButton(driver, "Open Discover");
    await pressButton(driver, "Clear");
    const checkbox = await driver.waitFor(
      () => driver.request("POST", driver.sessionRoute("/element"), { using: "css selector", value: `input[aria-label="Big tree"]` }),
      { what: "the big tree's checkbox" },
    );
    await driver.clickElement(checkbox);
    await pressButton(driver, "Include every file");
    // The walk is quick, and each WebDriver round trip is slow: the page
    // itself presses Cancel as soon as the progress card offers it.
    const pressedCancel = await driver.executeAsync(
      `const done = arguments[0];
       const byText = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text && !b.disabled);
       byText("Start discovery").click();
       const started = performance.now();
       const poll = () => {
         const cancel = byText("Cancel");
         if (cancel && document.body.innerText.includes("Scanning - Indexing catalog")) { cancel.click(); done(true); }
         else if (performance.now() - started > 30000) done(false);
         else requestAnimationFrame(poll);
       };
       poll();`,
    );
    assert.equal(pressedCancel, true);
    await waitForText(driver, "Interrupted scan available", { timeout: 120_000 });
    assert.ok(libraryCount(home) < 12 + 60000);
    await pressButton(driver, "Continue scan");
    await waitForText(driver, "Indexed 60000 files into the library.", { timeout: 300_000 });
    assert.equal(libraryCount(home), 12 + 60000);
  });
});
