// The picture wizards end to end: real host, real picture module on libvips.
// Sources and the output folder come in through the test build's hooks;
// everything else is clicked in the page, and what was written is read back
// with ImageMagick's identify.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { allowance, Driver, invokeFromPage, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };
const PER_OUTPUT_MS = 2_000;

/** Format, width and height of a picture, as ImageMagick reads it. */
function identify(file) {
  const [format, width, height] = execFileSync("identify", ["-format", "%m %w %h\n", `${file}[0]`]).toString().trim().split(" ");
  return { format, width: Number(width), height: Number(height) };
}

function outputsIn(folder) {
  return existsSync(folder) ? readdirSync(folder).sort() : [];
}

/** `count` partly transparent PNGs of `width` × `height`. */
function makePngs(folder, count, width = 320, height = 200, prefix = "logo") {
  mkdirSync(folder, { recursive: true });
  const files = [];
  for (let i = 1; i <= count; i++) {
    const file = path.join(folder, `${prefix} ${i}.png`);
    execFileSync("convert", [
      "-size", `${width}x${height}`, "xc:none", "-fill", `rgb(${20 * i},120,220)`,
      "-draw", `circle ${width / 2},${height / 2} ${width / 2},${height / 8}`, file,
    ]);
    files.push(file);
  }
  return files;
}

function makeJpegs(folder, count, width, height, prefix = "photo") {
  mkdirSync(folder, { recursive: true });
  const files = [];
  for (let i = 1; i <= count; i++) {
    const file = path.join(folder, `${prefix} ${i}.jpg`);
    execFileSync("convert", ["-size", `${width}x${height}`, `plasma:fractal`, "-quality", "97", file]);
    files.push(file);
  }
  return files;
}

/** Opens `route` at its first step in a fresh page, in the advanced mode. */
async function openWizard(driver, route) {
  await resetPage(driver, route);
  await driver.waitForRole("heading", "Pick your images", TIMEOUT);
  await driver.press("Advanced", TIMEOUT);
}

async function importSources(driver, files, output, nextLabel = "Next: Output") {
  await driver.waitFor(
    async () => {
      const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: files });
      assert.equal(imported.ok, true, imported.error);
      const next = await driver.findByRole("button", nextLabel);
      return !!next && (await driver.execute("return !arguments[0].disabled;", [next]));
    },
    { ...TIMEOUT, interval: 500, what: "the sources taken in" },
  );
  if (output !== undefined) {
    const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: output });
    assert.equal(set.ok, true, set.error);
  }
}

async function reviewAndStart(driver, outputs) {
  await driver.clickRole("button", "Review", TIMEOUT);
  await driver.waitForRole("heading", "Review", TIMEOUT);
  await driver.waitFor(async () => {
    const shown = await driver.execute("return document.querySelector('[aria-label^=\"Output files: \"]')?.getAttribute('aria-label') ?? null;");
    if (shown === `Output files: ${outputs}`) return true;
    throw new Error(`the review shows ${shown}`);
  }, { ...TIMEOUT, what: `review of ${outputs} outputs` });
}

async function runToEnd(driver, outputs, folder, heading = "All done!") {
  await driver.clickRole("button", `Convert ${outputs} ${outputs === 1 ? "image" : "images"}`, TIMEOUT);
  await driver.waitForProgress(
    async () => ({ done: !!(await driver.findByRole("heading", heading)), progress: [outputsIn(folder).length] }),
    { timeout: allowance(outputs, PER_OUTPUT_MS), what: `run of ${outputs} outputs` },
  );
}

/**
 * Ticks exactly `formats` in the advanced output panel's format list, as a
 * person would: the wanted ones first, then the others off, since the last
 * chosen format cannot be unticked.
 */
async function chooseFormats(driver, formats) {
  await driver.waitFor(
    () =>
      driver.execute(
        `const card = document.querySelector("[aria-label='Output formats']");
         if (!card) return false;
         const boxes = [...card.querySelectorAll("input[type=checkbox]")];
         const extension = (box) => box.closest("label")?.textContent?.match(/\\.([a-z]+)/)?.[1];
         const id = (box) => (extension(box) === "jpg" ? "jpeg" : extension(box));
         const wanted = new Set(arguments[0]);
         for (const box of boxes) if (wanted.has(id(box)) && !box.checked) { box.click(); return false; }
         for (const box of boxes) if (!wanted.has(id(box)) && box.checked) { box.click(); return false; }
         return boxes.filter((box) => box.checked).map(id).sort().join(",") === [...wanted].sort().join(",");`,
        [formats],
      ),
    { ...TIMEOUT, interval: 300, what: `the output formats ${formats.join(", ")}` },
  );
}

describe("picture wizards", () => {
  let home;
  let driver;

  before(async () => {
    home = makeHome();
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

  test("transparent PNGs to JPEG and WebP in one batch say transparency is lost and run to results", async () => {
    const sources = makePngs(path.join(home.dir, "logos"), 6);
    const out = path.join(home.dir, "two formats out");
    await openWizard(driver, "/pictures/convert");
    await importSources(driver, sources, out);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await chooseFormats(driver, ["jpeg", "webp"]);
    await reviewAndStart(driver, 12);
    await driver.waitFor(async () => (await driver.pageText()).includes("Transparency will be lost"), { ...TIMEOUT, what: "the transparency finding" });
    await runToEnd(driver, 12, out);
    const written = outputsIn(out);
    const stems = sources.map((file) => path.basename(file, ".png"));
    assert.deepEqual(written, [...stems.map((stem) => `${stem}.jpg`), ...stems.map((stem) => `${stem}.webp`)].sort());
    for (const name of written) assert.deepEqual(identify(path.join(out, name)), { format: name.endsWith(".jpg") ? "JPEG" : "WEBP", width: 320, height: 200 });
  });

  test("a picture that failed is retried alone once it can be read", async () => {
    const folder = path.join(home.dir, "retry");
    const sources = makePngs(folder, 3, 120, 80, "badge");
    const broken = sources[1];
    const good = readFileSync(broken);
    writeFileSync(broken, good.subarray(0, 60));
    const out = path.join(home.dir, "retry out");
    await openWizard(driver, "/pictures/convert");
    await importSources(driver, sources, out);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await chooseFormats(driver, ["webp"]);
    await reviewAndStart(driver, 3);
    await runToEnd(driver, 3, out, "Done - with some issues");
    assert.deepEqual(outputsIn(out), ["badge 1.webp", "badge 3.webp"]);
    writeFileSync(broken, good);
    await driver.clickRole("button", "Retry failed (1)", TIMEOUT);
    await driver.waitForProgress(
      async () => ({ done: !!(await driver.findByRole("heading", "All done!")), progress: [outputsIn(out).length] }),
      { timeout: allowance(1, PER_OUTPUT_MS), what: "the retry" },
    );
    assert.deepEqual(outputsIn(out), ["badge 1.webp", "badge 2.webp", "badge 3.webp"]);
    assert.deepEqual(identify(path.join(out, "badge 2.webp")), { format: "WEBP", width: 120, height: 80 });
  });

  test("compress keeps each picture's type", async () => {
    const folder = path.join(home.dir, "mixed");
    const sources = [...makeJpegs(folder, 2, 800, 600), ...makePngs(folder, 2)];
    const out = path.join(home.dir, "compressed");
    await openWizard(driver, "/pictures/compress");
    await importSources(driver, sources, out);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await reviewAndStart(driver, 4);
    assert.ok(await driver.execute("return !!document.querySelector('[aria-label=\"Output formats: 2\"]');"), "the Review counts the two formats written");
    await runToEnd(driver, 4, out);
    const written = outputsIn(out);
    assert.equal(written.length, 4, written.join(", "));
    const types = written.map((name) => identify(path.join(out, name)).format).sort();
    assert.deepEqual(types, ["JPEG", "JPEG", "PNG", "PNG"]);
  });

  test("Optimize for Web twice leaves one optimized folder of WebP no wider than 1920 px", async () => {
    const folder = path.join(home.dir, "holiday");
    const sources = makeJpegs(folder, 3, 2400, 1600);
    for (let round = 1; round <= 2; round++) {
      // One click from the sources: no Output step and no Review.
      await resetPage(driver, "/pictures/optimize-web");
      await driver.waitForRole("heading", "Optimize for Web", TIMEOUT);
      await importSources(driver, round === 1 ? sources : [folder], undefined, "Optimize 3 images");
      assert.match(await driver.pageText(), /Saves new WebP copies in an "optimized" folder next to your originals/);
      await driver.clickRole("button", "Optimize 3 images", TIMEOUT);
      await driver.waitForProgress(
        async () => ({ done: !!(await driver.findByRole("heading", "All done!")), progress: [outputsIn(path.join(folder, "optimized")).length] }),
        { timeout: allowance(3, PER_OUTPUT_MS), what: `optimize round ${round}` },
      );
      const text = await driver.pageText();
      assert.match(text, /3 optimized/);
      assert.match(text, /Saved \d+%/);
      assert.equal(outputsIn(path.join(folder, "optimized")).length, 3 * round);
    }
    assert.deepEqual(outputsIn(folder).filter((name) => !name.endsWith(".jpg")), ["optimized"]);
    const web = outputsIn(path.join(folder, "optimized"));
    assert.ok(!web.includes("optimized"), web.join(", "));
    for (const name of web) {
      const read = identify(path.join(folder, "optimized", name));
      assert.equal(read.format, "WEBP");
      assert.ok(read.width <= 1920, `${name} is ${read.width} px wide`);
    }
  });

  test("the settings list what this computer reads and writes", async () => {
    await resetPage(driver, "/settings");
    await driver.clickRole("[role=tab]", "Picture", { ...TIMEOUT, exact: false });
    await driver.waitFor(async () => {
      const text = await driver.pageText();
      return text.includes("WebP") && text.includes("AVIF") && /SVG/.test(text);
    }, { ...TIMEOUT, what: "the picture format support" });
  });
});
