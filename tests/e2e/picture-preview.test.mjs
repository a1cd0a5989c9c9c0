// The picture wizard's previews end to end: the real host and the real
// picture module on libvips. A source row docks its picture beside the list;
// a Review row's sample is encoded, re-encoded at a lower quality for every
// WebP output, and the run's files follow that quality. No sample is ever
// written, neither beside the sources nor in the output folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { allowance, Driver, invokeFromPage, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };

function filesIn(folder) {
  return existsSync(folder) ? readdirSync(folder).sort() : [];
}

/** One noisy picture under several names, so every output encodes alike. */
function makePictures(folder, names) {
  mkdirSync(folder, { recursive: true });
  const first = path.join(folder, names[0]);
  execFileSync("convert", ["-size", "1200x800", "plasma:fractal", "-seed", "7", first]);
  for (const name of names.slice(1)) copyFileSync(first, path.join(folder, name));
  return names.map((name) => path.join(folder, name));
}

/** Sets a native select or range the way a person's choice does, through React's own change handling. */
async function setNativeValue(driver, element, value, events) {
  await driver.execute(
    `const el = arguments[0];
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
     for (const type of arguments[2]) {
       el.dispatchEvent(type === "pointerup" ? new PointerEvent(type, { bubbles: true }) : new Event(type, { bubbles: true }));
     }
     return true;`,
    [element, value, events],
  );
}

/** The sample's "Estimated file size" as [in, out] kilobytes, once the dialog shows it. */
async function sampleKilobytes(driver) {
  const text = await driver.execute(
    `const details = document.querySelector("[data-slot=picture-sample-details]");
     if (!details) return null;
     const row = [...details.children].find((div) => div.querySelector("dt")?.textContent === "Estimated file size");
     return row?.querySelector("dd")?.textContent ?? null;`,
  );
  const match = text?.match(/^([\d,]+) KB → ([\d,]+) KB$/);
  return match ? [Number(match[1].replace(/,/g, "")), Number(match[2].replace(/,/g, ""))] : null;
}

describe("picture previews", () => {
  let home;
  let driver;
  let sources;
  let folder;
  let out;

  before(async () => {
    home = makeHome();
    folder = path.join(home.dir, "фото – trip");
    sources = makePictures(folder, ["-beach.png", "sunset 2.png", "山.png"]);
    out = path.join(home.dir, "web out");
    driver = await Driver.start(home.env);
    await driver.newSession();
    await resetPage(driver, "/pictures/convert");
    await driver.waitForRole("heading", "Pick your images", TIMEOUT);
    await driver.press("Advanced", TIMEOUT);
    await driver.waitFor(async () => {
      const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: sources });
      assert.equal(imported.ok, true, imported.error);
      const next = await driver.findByRole("button", "Next: Output");
      return !!next && (await driver.execute("return !arguments[0].disabled;", [next]));
    }, { ...TIMEOUT, interval: 500, what: "the sources taken in" });
    const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out });
    assert.equal(set.ok, true, set.error);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("a source row docks its picture beside the list and closes it again", async () => {
    await driver.clickRole("button", `Preview ${sources[2]}`, TIMEOUT);
    const dock = await driver.waitForRole("aside", "Picture preview", TIMEOUT);
    await driver.waitFor(
      () => driver.execute("const img = arguments[0].querySelector('img'); return !!img && img.complete && img.naturalWidth > 0;", [dock]),
      { ...TIMEOUT, what: "the docked picture drawn" },
    );
    assert.match(await driver.execute("return arguments[0].textContent;", [dock]), /山\.png/);
    await driver.clickRole("button", `Stop preview ${sources[2]}`, TIMEOUT);
    await driver.waitFor(async () => !(await driver.findByRole("aside", "Picture preview")), { ...TIMEOUT, what: "the dock closed" });
  });

  test("a Review row's sample re-encodes at a lower quality for all WebP outputs, and the run follows it", async () => {
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await driver.waitFor(
      () =>
        driver.execute(
          `const card = document.querySelector("[aria-label='Output formats']");
           if (!card) return false;
           const boxes = [...card.querySelectorAll("label")].map((label) => ({ name: label.textContent, box: label.querySelector("input[type=checkbox]") }));
           const webp = boxes.find((entry) => entry.name.startsWith("WebP"));
           if (!webp) return false;
           if (!webp.box.checked) { webp.box.click(); return false; }
           const others = boxes.filter((entry) => entry !== webp && entry.box.checked);
           for (const entry of others) entry.box.click();
           return others.length === 0;`,
        ),
      { ...TIMEOUT, interval: 500, what: "WebP chosen" },
    );

    // The Output step's own sample: the first file as WebP beside its original, written nowhere.
    const inline = await driver.waitFor(() => driver.execute("return document.querySelector('[data-slot=picture-inline-sample]');"), { ...TIMEOUT, what: "the inline sample" });
    await driver.waitFor(
      () => driver.execute("return [...arguments[0].querySelectorAll('[data-slot=zoomable-image] img')].filter((img) => img.complete && img.naturalWidth > 0).length === 2;", [inline]),
      { ...TIMEOUT, what: "the inline original and sample drawn" },
    );
    const inlineText = await driver.waitFor(
      async () => {
        const text = await driver.execute("return arguments[0].textContent;", [inline]);
        return /1200×800px/.test(text) ? text : null;
      },
      { ...TIMEOUT, what: "the inline sample's details" },
    );
    assert.match(inlineText, /See one file as WebP/);
    assert.deepEqual(filesIn(out), [], "no inline sample in the output folder");
    assert.deepEqual(filesIn(folder), ["-beach.png", "sunset 2.png", "山.png"], "no inline sample beside the sources");

    await driver.clickRole("button", "Review", TIMEOUT);
    const open = await driver.waitFor(
      () => driver.execute(
        "const row = [...document.querySelectorAll('table tbody tr')].find((tr) => tr.textContent.includes(arguments[0])); return row ? [...row.querySelectorAll('button')].find((b) => b.textContent === 'Preview' && !b.disabled) ?? null : null;",
        ["sunset 2"],
      ),
      { ...TIMEOUT, what: "the row's Preview button" },
    );
    // The wide table scrolls sideways under a pinned column; the button is pressed where it is.
    await driver.execute("arguments[0].click(); return true;", [open]);
    const dialog = await driver.waitForRole("[role=dialog]", "Sample preview", { ...TIMEOUT, exact: false });
    const [inKb, firstKb] = await driver.waitFor(() => sampleKilobytes(driver), { ...TIMEOUT, what: "the first sample's sizes" });
    assert.ok(inKb > 0 && firstKb > 0, `${inKb} KB → ${firstKb} KB`);
    const details = await driver.execute("return document.querySelector('[data-slot=picture-sample-details]').textContent;");
    assert.match(details, /1200×800px → 1200×800px/);
    assert.match(details, /\d+ ms \(this sample only\)/);
    await driver.waitFor(
      () => driver.execute("return [...arguments[0].querySelectorAll('[data-slot=zoomable-image] img')].filter((img) => img.complete && img.naturalWidth > 0).length === 2;", [dialog]),
      { ...TIMEOUT, what: "the original and the sample drawn" },
    );

    // One zoom moves both pictures.
    const scales = () => driver.execute("return [...document.querySelectorAll('[role=dialog] [data-slot=zoomable-image]')].map((el) => el.dataset.scale).join(' ');");
    assert.equal(await scales(), "1.0000 1.0000");
    await driver.execute(
      "const el = document.querySelectorAll('[role=dialog] [data-slot=zoomable-image]')[1]; el.focus(); el.dispatchEvent(new KeyboardEvent('keydown', { key: '+', bubbles: true })); return true;",
    );
    await driver.waitFor(async () => (await scales()) === "1.2500 1.2500", { ...TIMEOUT, what: "both pictures at 125%" });
    assert.equal(await driver.execute("return document.querySelector('[data-slot=picture-sample-scale]').textContent;"), "125%");

    const scope = await driver.waitFor(() => driver.execute("return document.querySelector('[data-slot=preview-apply-scope] select');"), TIMEOUT);
    const offered = await driver.execute("return [...arguments[0].options].map((o) => o.textContent);", [scope]);
    assert.deepEqual(offered, ["This output", "Same folder (3)", "All WebP (3)"]);
    await setNativeValue(driver, scope, "all", ["change"]);

    const slider = await driver.waitForRole("input[type=range]", "WebP Quality", TIMEOUT);
    await setNativeValue(driver, slider, "20", ["input", "change", "pointerup"]);
    const secondKb = await driver.waitFor(async () => {
      const sizes = await sampleKilobytes(driver);
      return sizes && sizes[1] < firstKb ? sizes[1] : null;
    }, { ...TIMEOUT, what: `a sample below ${firstKb} KB` });
    assert.deepEqual(filesIn(out), [], "no sample in the output folder");
    assert.deepEqual(filesIn(folder), ["-beach.png", "sunset 2.png", "山.png"], "no sample beside the sources");

    await driver.clickRole("button", "Close", TIMEOUT);
    await driver.clickRole("button", "Convert 3 images", TIMEOUT);
    await driver.waitForProgress(
      async () => ({ done: !!(await driver.findByRole("heading", "All done!")), progress: [filesIn(out).length] }),
      { timeout: allowance(3, 2_000), what: "the run" },
    );
    const written = filesIn(out);
    assert.deepEqual(written, ["-beach.webp", "sunset 2.webp", "山.webp"]);
    // Every output took the sample's quality, not only the previewed one.
    for (const name of written) {
      const kb = statSync(path.join(out, name)).size / 1024;
      assert.ok(kb < (firstKb + secondKb) / 2, `${name} is ${kb.toFixed(0)} KB; the samples were ${firstKb} and ${secondKb} KB`);
    }
  });
});
