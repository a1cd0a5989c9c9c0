// A convert draft of a few thousand sources and a reload of the page: the
// saved flow must come back whole, with every source and the output folder,
// although the list alone is longer than a saved flow may be.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { openWizard, savedFlow, TIMEOUT } from "./lib/audioWizard.mjs";
import { Driver, invokeFromPage, makeHome, pageReady } from "./lib/driver.mjs";

const COUNT = 4_000;

/** How many sources the wizard's long source list holds, or 0 when it shows none. */
async function sourceCount(driver) {
  const size = await driver.execute("return document.querySelector('[data-slot=virtual-source-list] li')?.getAttribute('aria-setsize') ?? null;");
  return Number(size ?? 0);
}

describe("a large convert draft and a reload", () => {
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

  test("comes back with all its sources and its output folder", async () => {
    // Long names in a folder with spaces and Cyrillic, half with a leading dash.
    const folder = path.join(home.dir, "Music Library", "Сборник - the collected recordings");
    mkdirSync(folder, { recursive: true });
    const files = Array.from({ length: COUNT }, (_, i) =>
      path.join(folder, `${i % 2 ? "-" : ""}Track ${String(i + 1).padStart(4, "0")} - a rather long title of a song in a large library.wav`),
    );
    for (const file of files) writeFileSync(file, "");
    const out = path.join(home.dir, "Converted music");

    await openWizard(driver);
    const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: files });
    assert.equal(imported.ok, true, imported.error);
    const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out });
    assert.equal(set.ok, true, set.error);
    await driver.waitFor(async () => (await sourceCount(driver)) === COUNT, { ...TIMEOUT, what: `${COUNT} sources listed` });
    await driver.waitFor(async () => (await savedFlow(driver)).outputPath === out, { ...TIMEOUT, what: "the draft saved" });

    await driver.refresh();
    await pageReady(driver);
    await driver.waitFor(async () => (await sourceCount(driver)) === COUNT, { ...TIMEOUT, what: `${COUNT} sources after the reload` });
    const shown = await driver.pageText();
    assert.ok(
      [files[0], files.at(-1)].some((file) => shown.includes(path.basename(file))),
      "the first or the last source is in view",
    );
    assert.equal((await savedFlow(driver)).outputPath, out);
  });
});
