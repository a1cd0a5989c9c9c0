// The picture organiser in the real window: a library source with a camera
// photo and a screenshot is analysed, a copy plan is built and applied, and
// the undo removes the copies again. What is on disk is checked on disk,
// never taken from the page.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, makeHome, resetPage, settingsWith } from "./lib/driver.mjs";
import { answerNextFolderDialog, chooseTab, goInApp, hooksReady, pressButton, waitForText } from "./lib/catalogSteps.mjs";

const SETTINGS = settingsWith({ "__shell:product-enabled.cleanup": true, "__shell:locale": "en" });

const sha256 = (file) => execFileSync("sha256sum", ["--", file], { encoding: "utf8" }).slice(0, 64);

describe("picture organiser", () => {
  let home;
  let driver;
  let pictures;
  let sorted;

  before(async () => {
    home = makeHome();
    pictures = path.join(home.dir, "Pictures");
    sorted = path.join(home.dir, "Sorted");
    mkdirSync(path.join(pictures, "DCIM"), { recursive: true });
    mkdirSync(sorted, { recursive: true });
    const photo = path.join(pictures, "DCIM", "IMG_0001.jpg");
    execFileSync("convert", ["-size", "320x240", "plasma:", photo]);
    execFileSync("exiv2", ["-M", "set Exif.Photo.DateTimeOriginal 2019:07:04 13:05:00", "-M", "set Exif.Image.Make Canon", "-M", "set Exif.Image.Model Canon EOS 80D", "mo", photo]);
    execFileSync("convert", ["-size", "200x100", "plasma:", path.join(pictures, "Screenshot 2021-03-09 at 10.15.22.png")]);

    driver = await Driver.start(home.env);
    await driver.newSession();
    await resetPage(driver, "/cleanup/sources", { storage: { "norvo-suite::settings": SETTINGS } });
    await hooksReady(driver);
    await answerNextFolderDialog(driver, [pictures]);
    await pressButton(driver, "Add source folder");
    await waitForText(driver, "1 source added.");
    await goInApp(driver, "/cleanup/pictures");
    await waitForText(driver, "Organize pictures");
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("analyses the source, copies a dated layout, and undoes the copies", async () => {
    await pressButton(driver, "Start analysis");
    await waitForText(driver, "Analyzed 2 · Reused 0 · Skipped 0 · Failed 0 · Remaining 0", { timeout: 60_000 });
    await waitForText(driver, "- complete (done)");

    await chooseTab(driver, "Copy plan");
    const field = await driver.waitFor(
      () => driver.request("POST", driver.sessionRoute("/element"), { using: "css selector", value: `input[aria-label="Destination root"]` }),
      { what: "destination field" },
    );
    const fieldId = Object.values(field)[0];
    await driver.request("POST", driver.sessionRoute(`/element/${fieldId}/clear`), {});
    await driver.request("POST", driver.sessionRoute(`/element/${fieldId}/value`), { text: sorted });
    await pressButton(driver, "Build plan");
    await waitForText(driver, "Showing all 2 planned copies.");
    assert.equal(existsSync(path.join(sorted, "2019")), false, "a plan writes nothing");

    const apply = await driver.waitFor(
      () => driver.request("POST", driver.sessionRoute("/element"), { using: "xpath", value: "//button[normalize-space()='Apply copy' and not(@disabled)]" }),
      { what: "Apply copy" },
    );
    await driver.clickElement(apply).catch(() => undefined);
    const prompt = await driver.waitFor(() => driver.request("GET", driver.sessionRoute("/alert/text")), { what: "confirmation" });
    assert.equal(prompt, `Copy 2 picture(s) to ${sorted}? This writes new files on disk. Sources stay read-only.`);
    await driver.request("POST", driver.sessionRoute("/alert/accept"), {});
    await waitForText(driver, "Status: completed");
    await waitForText(driver, "Copied 2 · Skipped 0 · Failed 0");

    const copies = {
      [path.join(pictures, "DCIM", "IMG_0001.jpg")]: path.join(sorted, "2019", "2019-07", "camera", "IMG_0001.jpg"),
      [path.join(pictures, "Screenshot 2021-03-09 at 10.15.22.png")]: path.join(sorted, "2021", "2021-03", "screenshot", "Screenshot 2021-03-09 at 10.15.22.png"),
    };
    for (const [source, copy] of Object.entries(copies)) assert.equal(sha256(copy), sha256(source), copy);

    await pressButton(driver, "Undo verified copies");
    await waitForText(driver, "Status: undone");
    for (const [source, copy] of Object.entries(copies)) {
      assert.equal(existsSync(copy), false, `${copy} is still there`);
      assert.ok(existsSync(source), `${source} is gone`);
    }
    assert.equal(existsSync(path.join(sorted, "2019")), false, "the folders the copy made are gone");
    assert.ok(existsSync(sorted), "the chosen destination stays");
  });
});
