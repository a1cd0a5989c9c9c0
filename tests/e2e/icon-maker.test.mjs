// The Icon Maker end to end: real host, real picture module. The source and
// the output folder come in through the test build's hooks; everything else
// is clicked in the page, and what was written is read back with ImageMagick
// and libicns' own tools.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { Driver, invokeFromPage, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };

function identify(file) {
  return execFileSync("identify", [file]).toString();
}

/**
 * Opens the Icon Maker and hands it `source` and `output`. The page starts
 * listening for the hooks once it is shown, so the source is handed over
 * until the options step takes it.
 */
async function openWithSource(driver, source, output) {
  await resetPage(driver, "/pictures/icons");
  await driver.waitForRole("heading", "Pick your source image", TIMEOUT);
  await driver.waitFor(
    async () => {
      const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: [source] });
      assert.equal(imported.ok, true, imported.error);
      return !!(await driver.findByRole("heading", "Choose icon options"));
    },
    { ...TIMEOUT, interval: 500, what: "the options step" },
  );
  const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: output });
  assert.equal(set.ok, true, set.error);
  await driver.waitFor(async () => (await driver.execute("return document.querySelector('input[aria-label=\"Output folder\"]')?.value;")) === output, {
    ...TIMEOUT,
    what: "the output folder",
  });
}

describe("icon maker", () => {
  let home;
  let driver;
  let source;
  let cutOff;
  let notPicture;

  before(async () => {
    home = makeHome();
    // Wider than tall and partly transparent, so it is padded to a square
    // and is too small for the 1024 px sizes.
    source = path.join(home.dir, "my logo – ロゴ.png");
    execFileSync("convert", [
      "-size", "1000x600", "xc:none", "-fill", "rgb(20,120,220)", "-draw", "roundrectangle 20,20 980,580 80,80", source,
    ]);
    const whole = path.join(home.dir, "whole.png");
    execFileSync("convert", ["-size", "800x800", "plasma:fractal", whole]);
    cutOff = path.join(home.dir, "cut off.png");
    const bytes = readFileSync(whole);
    writeFileSync(cutOff, bytes.subarray(0, Math.floor(bytes.length / 3)));
    notPicture = path.join(home.dir, "notes.png");
    writeFileSync(notPicture, "not a picture\n");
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

  test("makes all seven platform sets from one picture once upscaling is allowed", async () => {
    const out = path.join(home.dir, "icons out");
    await openWithSource(driver, source, out);
    await driver.clickRole("button", "Next: Review", TIMEOUT);
    await driver.waitForRole("heading", "Review icon set", TIMEOUT);

    // The preflight reads the real picture and finds the 1024 px sizes missing.
    await driver.waitFor(async () => (await driver.pageText()).includes("Source: 1000 × 600px."), { ...TIMEOUT, what: "the preflight" });
    const text = await driver.pageText();
    assert.match(text, /Source too small for \d+ requested sizes/);
    assert.match(text, /macOS desktop: missing 1024px/);
    const generate = await driver.waitForRole("button", "Generate 7 platform icon sets", TIMEOUT);
    assert.equal(await driver.attribute(generate, "aria-disabled"), "true");

    await driver.clickRole("button", "Allow upscaling (may reduce quality)", TIMEOUT);
    await driver.waitFor(async () => (await driver.pageText()).includes("All requested sizes can be generated."), { ...TIMEOUT, what: "a preflight with upscaling" });
    await driver.waitFor(async () => (await driver.attribute(generate, "aria-disabled")) === null, { ...TIMEOUT, what: "Generate enabled" });
    await driver.clickElement(generate);

    await driver.waitForProgress(
      async () => ({
        done: !!(await driver.findByRole("heading", "Icon set ready")) || !!(await driver.findByRole("heading", "Icon set incomplete")),
        progress: await driver.pageText(),
      }),
      { timeout: 6 * PATIENCE_MS, what: "the icon set" },
    );
    assert.ok(await driver.findByRole("heading", "Icon set ready"), await driver.pageText());
    const done = await driver.pageText();
    assert.match(done, /7 targets written to disk\./);
    assert.equal(await driver.execute("return document.querySelectorAll('[data-slot=icon-results] tbody tr').length;"), 7);

    const ico = identify(path.join(out, "windows", "icon.ico"));
    for (const size of ["16x16", "32x32", "48x48", "256x256"]) assert.ok(ico.includes(size), ico);
    const icns = execFileSync("icns2png", ["-l", path.join(out, "macos", "icon.icns")]).toString();
    for (const kind of ["'ic08'", "'ic09'", "'ic10'"]) assert.ok(icns.includes(kind), icns);
    assert.match(identify(path.join(out, "icons", "icon.png")), /PNG 1024x1024/);
    assert.match(identify(path.join(out, "android", "res", "mipmap-xxxhdpi", "ic_launcher.png")), /PNG 192x192/);
    assert.match(readFileSync(path.join(out, "android", "res", "values", "ic_launcher_background.xml"), "utf8"), />#FFFFFF</);
    assert.match(identify(path.join(out, "ios", "AppIcon.appiconset", "AppIcon-1024.png")), /PNG 1024x1024/);
    assert.ok(JSON.parse(readFileSync(path.join(out, "ios", "AppIcon.appiconset", "Contents.json"), "utf8")).images.length > 0);
    assert.match(identify(path.join(out, "web", "favicon.ico")), /16x16/);
    assert.match(identify(path.join(out, "web", "icon-512.png")), /PNG 512x512/);
    // The wide source was padded with transparency, not stretched: the
    // corner of the square stays clear.
    const corner = execFileSync("convert", [path.join(out, "web", "icon-512.png"), "-format", "%[fx:p{2,2}.a]", "info:"]).toString();
    assert.equal(Number(corner), 0);

    // A second run keeps the first run's files and writes beside them.
    await driver.clickRole("button", "Generate again", TIMEOUT);
    await driver.waitFor(async () => existsSync(path.join(out, "windows", "icon (1).ico")), { ...TIMEOUT, what: "the second set" });
    assert.ok(existsSync(path.join(out, "windows", "icon.ico")));
  });

  test("a file that is no picture, and a cut-off picture, each show their sentence and write nothing", async () => {
    const out = path.join(home.dir, "broken out");
    await openWithSource(driver, notPicture, out);
    await driver.clickRole("button", "Next: Review", TIMEOUT);
    await driver.waitForRole("heading", "Review icon set", TIMEOUT);
    await driver.waitFor(async () => (await driver.pageText()).includes("Could not check this source"), { ...TIMEOUT, what: "the preflight failure" });
    const sentence = await driver.execute("return document.querySelector('[data-slot=preflight-error]')?.textContent ?? '';");
    assert.match(sentence, /^Could not check this source.*notes\.png/);
    assert.doesNotMatch(sentence, /sidecar/i);
    const generate = await driver.waitForRole("button", "Generate 7 platform icon sets", TIMEOUT);
    assert.equal(await driver.attribute(generate, "aria-disabled"), "true");

    // A cut-off picture still tells its size, and fails when it is rendered.
    const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: [cutOff] });
    assert.equal(imported.ok, true, imported.error);
    await driver.clickRole("button", "Next: Review", TIMEOUT);
    await driver.waitFor(async () => (await driver.pageText()).includes("Source: 800 × 800px."), { ...TIMEOUT, what: "the cut-off picture's preflight" });
    const partial = await driver.waitFor(
      () => driver.execute("return [...document.querySelectorAll('label')].find((l) => l.textContent.startsWith('Generate only the'))?.querySelector('[role=checkbox]') ?? null;"),
      { ...TIMEOUT, what: "the partial-set box" },
    );
    await driver.clickElement(partial);
    const again = await driver.waitForRole("button", "Generate 7 platform icon sets", TIMEOUT);
    await driver.waitFor(async () => (await driver.attribute(again, "aria-disabled")) === null, { ...TIMEOUT, what: "Generate enabled" });
    await driver.clickElement(again);
    await driver.waitFor(async () => (await driver.pageText()).includes("Generation failed"), { ...TIMEOUT, what: "the generation failure" });
    const failure = await driver.execute("return document.querySelector('[data-slot=generation-error]')?.textContent ?? '';");
    assert.match(failure, /^Generation failed.*source picture/);
    assert.equal(existsSync(out), false);
  });
});
