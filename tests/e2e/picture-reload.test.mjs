// A picture batch and a reload of the page in the middle of its run: the
// module process of the old page ends with it, and the new page carries the
// run on. The wizard comes back at its progress, the status bar shows the
// run, and the results of every picture arrive, each written once.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { allowance, Driver, invokeFromPage, makeHome, pageReady, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };
const COUNT = 40;
const PICTURE_SETTINGS_KEY = "norvo-pictures.convert-settings.v1";

function outputsIn(folder) {
  return existsSync(folder) ? readdirSync(folder).sort() : [];
}

/** `COUNT` large JPEGs under awkward names: spaces, Cyrillic, a leading dash. */
function makeBatch(folder) {
  mkdirSync(folder, { recursive: true });
  const first = path.join(folder, "source.jpg");
  execFileSync("convert", ["-size", "3000x2000", "plasma:fractal", "-quality", "95", first]);
  const names = Array.from({ length: COUNT }, (_, i) => (i % 3 === 0 ? `фото ${i + 1}.jpg` : i % 3 === 1 ? `-beach day ${i + 1}.jpg` : `Holiday (${i + 1}).jpg`));
  const files = names.map((name) => path.join(folder, name));
  for (const file of files) copyFileSync(first, file);
  return files;
}

/** The done and total counts the Run step shows, or null when it is not shown. */
async function shownProgress(driver) {
  const label = await driver.execute("return document.querySelector('[aria-label^=\"Conversion progress: \"]')?.getAttribute('aria-label') ?? null;");
  const match = label?.match(/^Conversion progress: ([\d,]+) of ([\d,]+) images complete$/);
  return match ? { done: Number(match[1].replace(/,/g, "")), total: Number(match[2].replace(/,/g, "")) } : null;
}

async function statusBar(driver) {
  return driver.execute("return document.querySelector('[data-slot=\"status-bar\"]')?.textContent ?? '';");
}

describe("a picture batch and a reload", () => {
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

  test("the run comes back at its progress after the reload and ends with every picture's result", async () => {
    const sources = makeBatch(path.join(home.dir, "beach photos"));
    const out = path.join(home.dir, "web copies");
    // One encoder at a time, so the run is still going when the page reloads.
    await resetPage(driver, "/pictures/convert", { storage: { [PICTURE_SETTINGS_KEY]: JSON.stringify({ maxConcurrentEncoders: 1, defaultOutputFormat: "webp" }) } });
    await driver.waitForRole("heading", "Pick your images", TIMEOUT);
    await driver.press("Advanced", TIMEOUT);
    await driver.waitFor(
      async () => {
        const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: sources });
        assert.equal(imported.ok, true, imported.error);
        const next = await driver.findByRole("button", "Next: Output");
        return !!next && (await driver.execute("return !arguments[0].disabled;", [next]));
      },
      { ...TIMEOUT, interval: 500, what: "the sources taken in" },
    );
    const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out });
    assert.equal(set.ok, true, set.error);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await driver.clickRole("button", "Review", TIMEOUT);
    await driver.waitForRole("heading", "Review", TIMEOUT);
    await driver.clickRole("button", `Convert ${COUNT} images`, TIMEOUT);

    const before = await driver.waitFor(
      async () => {
        const shown = await shownProgress(driver);
        return shown && shown.done >= 3 ? shown : null;
      },
      { timeout: allowance(COUNT, 2_000), interval: 100, what: "a few pictures done" },
    );
    assert.equal(before.total, COUNT);
    assert.ok(before.done < COUNT, "the run ended before the page could reload");
    await driver.refresh();
    await pageReady(driver);

    // The Run step again, counting on from where the old page was.
    const again = await driver.waitFor(
      async () => {
        const shown = await shownProgress(driver);
        return shown && shown.done >= before.done && /Jobs running/.test(await statusBar(driver)) ? shown : null;
      },
      { ...TIMEOUT, what: "the run's progress after the reload" },
    );
    assert.equal(again.total, COUNT);

    await driver.waitForProgress(
      async () => ({ done: !!(await driver.findByRole("heading", "All done!")), progress: [outputsIn(out).length] }),
      { timeout: allowance(COUNT, 2_000), what: "the run carried on after the reload" },
    );
    const expected = sources.map((file) => `${path.basename(file, ".jpg")}.webp`).sort();
    assert.deepEqual(outputsIn(out), expected);
    assert.match(await statusBar(driver), /Idle/);
  });
});
