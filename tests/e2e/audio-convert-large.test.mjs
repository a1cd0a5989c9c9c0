// A batch of 600 outputs through the audio convert wizard: planned, paged
// and run by plan id, the road a large batch takes. Real host, real audio
// module, real FFmpeg.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { chooseFormats, importSources, makeWavs, openWizard, outputsIn, reviewAndStart, TIMEOUT, waitForRunEnd } from "./lib/audioWizard.mjs";
import { Driver, makeHome } from "./lib/driver.mjs";

describe("audio convert wizard, a large batch", () => {
  let home;
  let driver;

  before(async () => {
    home = makeHome();
    driver = await Driver.start(home.env);
    await driver.newSession();
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("a batch of 600 outputs is planned, paged and run by plan id", async () => {
    const many = makeWavs(path.join(home.dir, "many"), 300, 0.3, "short");
    const big = path.join(home.dir, "big");
    await openWizard(driver);
    await importSources(driver, many, big);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await chooseFormats(driver, ["MP3", "FLAC"]);
    await reviewAndStart(driver, 600);
    await driver.waitFor(async () => !(await driver.pageText()).includes("Loading file list"), { ...TIMEOUT, what: "the file list" });
    await driver.clickRole("button", "Start converting", TIMEOUT);
    await waitForRunEnd(driver, "All done!", 600, big);
    await driver.waitFor(async () => driver.findByRole("*", "600 converted"), TIMEOUT);
    assert.equal(outputsIn(big).length, 600);
  });
});
