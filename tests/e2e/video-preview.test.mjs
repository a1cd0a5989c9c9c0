// The video wizard's sample preview end to end: real host, real video module.
// A Review row's Preview opens the sample dialog; the sample is encoded in the
// module's private folder, its details are shown, the scrubber re-encodes at
// another position, and no sample ever lands in the output folder. The
// Output step's preset panel saves the targets and loads them back.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, invokeFromPage, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };

function makeClip(file, seconds) {
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error",
    "-f", "lavfi", "-i", `testsrc=size=320x240:rate=25:duration=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
    "-c:v", "libvpx", "-b:v", "300k", "-c:a", "libvorbis", "-shortest", "-y", file,
  ]);
  return file;
}

const dialogText = (driver) => driver.execute("return document.querySelector('[role=dialog]')?.textContent ?? '';");

describe("the video sample preview", () => {
  let home;
  let driver;
  let out;

  before(async () => {
    home = makeHome();
    const source = makeClip(path.join(home.dir, "films", "Ferien am Meer – 1.webm"), 12);
    out = path.join(home.dir, "converted");
    driver = await Driver.start(home.env);
    await driver.newSession();
    await resetPage(driver, "/video/convert");
    await driver.waitForRole("heading", "Pick your videos", TIMEOUT);
    await driver.press("Advanced", TIMEOUT);
    // A file taken in is probed by the module before Next opens; importing again would start over.
    const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: [source] });
    assert.equal(imported.ok, true, imported.error);
    await driver.waitFor(
      async () => {
        const next = await driver.findByRole("button", "Next: Output");
        return !!next && (await driver.execute("return !arguments[0].disabled;", [next]));
      },
      { ...TIMEOUT, interval: 500, what: "the source taken in" },
    );
    const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out });
    assert.equal(set.ok, true, set.error);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("the Output step saves the targets as a preset and loads them back", async () => {
    await driver.expand("Saved presets", TIMEOUT);
    const name = await driver.waitForRole("textbox", "New preset name", TIMEOUT);
    await driver.request("POST", driver.sessionRoute(`/element/${Object.values(name)[0]}/value`), { text: "Small clips" });
    await driver.clickRole("button", "Save preset", TIMEOUT);
    await driver.waitFor(async () => {
      if ((await driver.pageText()).includes("Saved Small clips.")) return true;
      const alert = await driver.execute("return document.querySelector('[data-slot=preset-controls] [role=alert]')?.textContent ?? null;");
      if (alert) throw new Error(`the preset panel says: ${alert}`);
      return false;
    }, { ...TIMEOUT, what: "the preset saved" });
    await driver.clickRole("button", "Load preset", TIMEOUT);
    const stored = await driver.waitForRole("textbox", "Preset settings", TIMEOUT);
    const settings = JSON.parse(await driver.execute("return arguments[0].value;", [stored]));
    assert.equal(settings.outputTargets.length, 1);
    assert.equal(typeof settings.outputTargets[0].outputContainer, "string");
    assert.equal(JSON.stringify(settings).includes(out), false, "no output folder in a preset");
    await driver.clickRole("button", "Apply settings", TIMEOUT);
    await driver.waitFor(async () => (await driver.pageText()).includes("Loaded Small clips."), { ...TIMEOUT, what: "the preset applied" });
  });

  test("a Review row's Preview shows a sample, re-encodes at the scrubber's position and writes nothing to the output folder", async () => {
    await driver.clickRole("button", "Review", TIMEOUT);
    await driver.waitForRole("heading", "Review", TIMEOUT);
    // The row's button, not the column header of the same name.
    const rowPreview = await driver.waitFor(
      () => driver.execute("return [...document.querySelectorAll('tbody button, [role=row] [role=cell] button')].find((b) => b.textContent === 'Preview' && !b.disabled) ?? null;"),
      { ...TIMEOUT, what: "the row's Preview button" },
    );
    await driver.clickElement(rowPreview);
    await driver.waitFor(async () => (await dialogText(driver)).includes("A short (~4 second) original clip"), { ...TIMEOUT, what: "the sample dialog" });
    await driver.waitFor(async () => {
      const text = await dialogText(driver);
      if (text.includes("Preview encode failed.")) throw new Error(`the sample failed: ${text}`);
      return text.includes("Encode time") && text.includes("ms (this sample only)");
    }, { ...TIMEOUT, what: "the first sample" });
    // The Original pane plays the source itself, not only its frames.
    await driver.waitFor(
      () => driver.execute("const v = document.querySelector('[role=dialog] section[aria-label=Original] video'); return !!v && v.readyState >= 1 && v.error === null;"),
      { ...TIMEOUT, what: "the original clip loaded" },
    );
    const first = await dialogText(driver);
    assert.match(first, /Bitrate\d+ kbps/);
    assert.match(first, /Output dimensions\d+×\d+px/);
    // The storyboard's frames come from the module, one after another: the
    // wait lasts as long as frames keep arriving.
    await driver.waitForProgress(async () => {
      const shown = await driver.execute("return document.querySelectorAll('[data-slot=storyboard] img').length;");
      return { done: shown === 12, progress: shown };
    }, { what: "the storyboard" });

    await driver.clickElement(await driver.waitForRole("button", "Frame at 0:09.50", TIMEOUT));
    await driver.clickRole("button", "Update preview", TIMEOUT);
    await driver.waitFor(
      async () => !(await dialogText(driver)).includes("Updating preview sample…") && (await driver.findByRole("button", "Update preview")) !== null,
      { ...TIMEOUT, what: "the second sample" },
    );
    const samplePath = await driver.execute("return [...document.querySelectorAll('[data-slot=video-sample-details] dd')].pop()?.textContent ?? '';");
    assert.notEqual(samplePath, "");
    assert.equal(samplePath.startsWith(out), false, `the sample ${samplePath} is outside the output folder`);
    assert.deepEqual(existsSync(out) ? readdirSync(out) : [], []);
    const close = await driver.execute("return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Close') ?? null;");
    await driver.clickElement(close);
    await driver.waitFor(async () => !(await dialogText(driver)).includes("A short (~4 second)"), { ...TIMEOUT, what: "the dialog closed" });
  });
});
