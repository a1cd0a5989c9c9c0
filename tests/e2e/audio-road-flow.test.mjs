// The audio road as a person meets it: more than fifty real and awkward
// sources (the system's own sounds, copies with long, non-Latin and
// option-like names, an empty file and a cut-off one) through Norvo mode and
// through Compress, with the results read off the screen and the files off
// the disk.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, invokeFromPage, makeHome } from "./lib/driver.mjs";

const APP = "app://localhost";
const TIMEOUT = { timeout: 180_000, interval: 250 };
const SYSTEM_SOUNDS = ["/usr/share/sounds/alsa", "/usr/share/sounds/freedesktop/stereo"];

/** The page has loaded and its bridge is in place; a busy machine may take a while. */
async function pageReady(driver) {
  await driver.waitFor(async () => driver.execute("return document.readyState === 'complete' && !!window.__WEBSHELL__"), TIMEOUT);
}

function tone(file, seconds, frequency, codec = ["-ac", "1", "-ar", "22050"]) {
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `sine=frequency=${frequency}:duration=${seconds}`,
    ...codec, "-y", file,
  ]);
}

/** The system's sounds, then generated tones, up to `count` files, with the awkward ones among them. */
function makeSources(folder, count) {
  mkdirSync(folder, { recursive: true });
  const files = [];
  for (const dir of SYSTEM_SOUNDS) {
    if (!existsSync(dir)) continue;
    for (const name of readdirSync(dir).filter((n) => /\.(wav|oga|ogg)$/i.test(n)).sort()) {
      const copy = path.join(folder, name);
      copyFileSync(path.join(dir, name), copy);
      files.push(copy);
    }
  }
  const awkward = {
    long: path.join(folder, `${"Long name ".repeat(19)}end.wav`.slice(0, 196) + ".wav"),
    nonLatin: path.join(folder, "Čajkovskij — ☂ 雨.wav"),
    dash: path.join(folder, "-leading dash.wav"),
  };
  for (const [i, file] of Object.values(awkward).entries()) tone(file, 1, 330 + i * 40);
  files.push(...Object.values(awkward));
  const empty = path.join(folder, "empty.wav");
  writeFileSync(empty, "");
  files.push(empty);
  const whole = path.join(folder, "whole-for-cut.wav");
  tone(whole, 2, 500);
  const cut = path.join(folder, "cut-off.wav");
  writeFileSync(cut, readFileSync(whole).subarray(0, 30_000));
  files.push(cut);
  for (let i = 0; files.length < count; i++) {
    const file = path.join(folder, `tone-${String(i + 1).padStart(2, "0")}.wav`);
    tone(file, 0.6, 200 + i * 9);
    files.push(file);
  }
  return { files, empty, cut, awkward };
}

async function openRoute(driver, route, heading = "Pick your audio files") {
  await driver.navigate(`${APP}${route}`);
  await pageReady(driver);
  await driver.waitForRole("heading", heading, TIMEOUT);
}

async function importSources(driver, files, output) {
  const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: files });
  assert.equal(imported.ok, true, imported.error);
  const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: output });
  assert.equal(set.ok, true, set.error);
  await driver.waitFor(async () => (await driver.pageText()).includes(`${files.length} files loaded for convert.`), TIMEOUT);
}

/** Scrolls every scroll box inside the results to its end until the per-file list says all rows are there. */
async function allResultRowsLoaded(driver, total) {
  await driver.waitFor(async () => {
    await driver.execute(`
      for (const el of document.querySelectorAll("main *")) {
        if (el.scrollHeight > el.clientHeight + 4) el.scrollTop = el.scrollHeight;
      }
      return true;`);
    return (await driver.pageText()).includes(`${total} of ${total} files shown`);
  }, TIMEOUT);
}

function outputsIn(folder) {
  return existsSync(folder) ? readdirSync(folder).filter((name) => !name.startsWith(".")).sort() : [];
}

describe("the audio road with fifty-odd real and awkward files", () => {
  let home;
  let driver;
  let sources;

  before(async () => {
    home = makeHome();
    sources = makeSources(path.join(home.dir, "music"), 54);
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("Norvo mode with an empty source stops at the Review with its reason, then converts the rest and lists every result", async () => {
    const out = path.join(home.dir, "converted");
    const total = sources.files.length;
    assert.ok(total >= 52, `only ${total} sources`);
    await openRoute(driver, "/audio/convert");
    await importSources(driver, sources.files, out);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await driver.clickRole("button", `Convert ${total} files`, TIMEOUT);

    // The press is answered: the Review opens with the empty file named.
    await driver.waitForRole("heading", "Review output files", TIMEOUT);
    await driver.waitFor(async () => (await driver.pageText()).includes("1 file will fail during conversion"), TIMEOUT);
    await driver.clickRole("button", "Show which file", TIMEOUT);
    await driver.waitFor(async () => (await driver.pageText()).includes("empty.wav is empty."), TIMEOUT);
    await driver.clickRole("button", "Drop from batch", TIMEOUT);
    await driver.clickRole("button", "Start converting", TIMEOUT);
    await driver.waitFor(async () => (await driver.findByRole("heading", "All done!")) || (await driver.findByRole("heading", "Done - with some issues")), TIMEOUT);

    // Every planned row fills in, the successful ones included.
    await allResultRowsLoaded(driver, total - 1);
    const written = outputsIn(out);
    assert.ok(written.length >= total - 2, `${written.length} outputs: ${written.join(", ")}`);
    for (const file of Object.values(sources.awkward)) {
      assert.ok(written.includes(`${path.basename(file, ".wav")}.ogg`), `${path.basename(file)} was not converted`);
    }
    assert.ok(!written.includes("empty.ogg"));
    assert.deepEqual(readdirSync(out).filter((name) => name.includes("norvo-partial")), []);
  });

  test("Compress makes every file smaller or keeps it as it was, and shows both sizes", async () => {
    const picked = sources.files.filter((file) => file !== sources.empty && file !== sources.cut).slice(0, 14);
    const lowRate = path.join(home.dir, "music", "low-rate.ogg");
    tone(lowRate, 3, 440, ["-ac", "2", "-c:a", "libvorbis", "-q:a", "0"]);
    picked.push(lowRate);
    const out = path.join(home.dir, "compressed");
    await openRoute(driver, "/audio/compress");
    await importSources(driver, picked, out);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    const subtitle = await driver.pageText();
    assert.ok(!subtitle.includes("pixel"), "the audio compress screen speaks of pixels");
    await driver.clickRole("button", `Convert ${picked.length} files`, TIMEOUT);
    await driver.waitForRole("heading", "All done!", TIMEOUT);
    await driver.waitFor(async () => (await driver.pageText()).includes(`${picked.length} compressed`) || (await driver.pageText()).includes("kept as"), TIMEOUT);
    await allResultRowsLoaded(driver, picked.length);
    const text = await driver.pageText();
    assert.match(text, / → /, "no sizes before and after");

    for (const source of picked) {
      const base = path.basename(source).replace(/\.(wav|oga|ogg)$/i, "");
      const output = outputsIn(out).find((name) => name.startsWith(`${base}.`));
      assert.ok(output, `${base} has no output`);
      const before = statSync(source).size;
      const afterSize = statSync(path.join(out, output)).size;
      assert.ok(afterSize <= before, `${output}: ${before} → ${afterSize} bytes`);
    }

    // The convert screen kept its own draft and run, not the compress batch.
    await driver.navigate(`${APP}/audio/convert`);
    await pageReady(driver);
    const converted = await driver.waitFor(async () => {
      const text = await driver.pageText();
      return / converted/.test(text) ? text : null;
    }, TIMEOUT);
    assert.ok(!converted.includes("compressed"), converted);
  });
});
