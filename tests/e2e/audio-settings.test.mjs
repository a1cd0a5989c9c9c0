// The audio settings tab and the format guide end to end: real host, real
// audio module, the system's FFmpeg. Presets are saved, applied and deleted
// through the module's own store, and a soundfont comes in from the test
// home's Downloads folder.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { Driver, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };
const CONVERT_SETTINGS_KEY = "norvo-audio.convert-settings.v1";

async function typeInto(driver, selector, text) {
  const id = await driver.find(selector);
  await driver.request("POST", driver.sessionRoute(`/element/${id}/value`), { text });
}

/** Moves a range input the way a person's drag does, through React's own change handling. */
async function setRange(driver, selector, value) {
  await driver.execute(
    `const el = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));
     el.dispatchEvent(new Event("change", { bubbles: true }));`,
    [selector, String(value)],
  );
}

/** The text of the settings card with that accessible name, or "" while it is not shown. */
function cardText(driver, name) {
  return driver.execute(
    "return document.querySelector(`[role=region][aria-label=\"${arguments[0]}\"]`)?.innerText ?? '';",
    [name],
  );
}

// The card's text once it matches: a status line can show before the card
// has re-read what the module stored.
async function cardShows(driver, title, pattern) {
  let last = "";
  try {
    return await driver.waitFor(async () => {
      last = await cardText(driver, title);
      return pattern.test(last) ? last : null;
    }, { ...TIMEOUT, what: `${title} showing ${pattern}` });
  } catch {
    assert.match(last, pattern);
  }
}

async function storedConvertSettings(driver) {
  const text = await driver.execute("return localStorage.getItem(arguments[0]);", [CONVERT_SETTINGS_KEY]);
  return text ? JSON.parse(text) : null;
}

function soundfontBytes() {
  const body = Buffer.concat([Buffer.from("sfbk"), Buffer.from("LIST\0\0\0\0")]);
  const size = Buffer.alloc(4);
  size.writeUInt32LE(body.length);
  return Buffer.concat([Buffer.from("RIFF"), size, body]);
}

describe("audio settings", () => {
  let driver;
  let home;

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

  test("the Audio tab lists the tools, saves, applies and deletes a preset, imports a soundfont and has no CD fields", async () => {
    await resetPage(driver, "/settings");
    await driver.clickRole("[role=tab]", "Audio", TIMEOUT);
    await driver.waitForRole("heading", "Audio settings", TIMEOUT);

    // The module's report: FFmpeg with its versions, no ripping tools.
    const tools = await driver.waitFor(async () => {
      const text = await cardText(driver, "Background tools");
      return text.includes("Running on linux /") ? text : null;
    }, { ...TIMEOUT, what: "the tool report" });
    for (const name of ["ffmpeg", "ffprobe"]) {
      const item = await driver.execute("return document.querySelector(`li[aria-label=\"${arguments[0]}\"]`)?.innerText ?? '';", [name]);
      assert.match(item, new RegExp(`/${name}\\b`), item);
      assert.match(item, new RegExp(`${name} version \\S+`), item);
    }
    assert.doesNotMatch(tools, /cdda2wav|makemkvcon|7z|\.exe/);
    assert.match(await cardText(driver, "CD ripping"), /Not available on this platform\./);
    assert.doesNotMatch(await cardText(driver, "CD ripping"), /Embed cover art/);

    // Save the defaults at 50% CPU, move the slider back, apply the preset.
    const slider = "[role=region][aria-label=Convert] input[type=range]";
    await setRange(driver, slider, 50);
    await driver.waitFor(async () => (await storedConvertSettings(driver))?.convertWorkerCpuPercent === 50, { ...TIMEOUT, what: "50% stored" });
    await typeInto(driver, "#audio-preset-name", "Phone MP3 – ünïcode");
    await driver.clickRole("button", "Save preset", TIMEOUT);
    await driver.waitForRole("status", "Saved “Phone MP3 – ünïcode”.", TIMEOUT);
    const store = path.join(home.dir, "data", "norvo-suite", "audio", "saved-presets.json");
    const saved = JSON.parse(readFileSync(store, "utf8")).presets;
    assert.equal(saved.length, 1);
    assert.equal(saved[0].name, "Phone MP3 – ünïcode");
    assert.equal(saved[0].settings.convertWorkerCpuPercent, 50);
    await cardShows(driver, "Saved convert presets", /MP3 · updated /);

    await setRange(driver, slider, 100);
    await driver.waitFor(async () => (await storedConvertSettings(driver))?.convertWorkerCpuPercent === 100, { ...TIMEOUT, what: "100% stored" });
    await driver.clickRole("button", "Apply", TIMEOUT);
    await driver.waitForRole("status", "Applied “Phone MP3 – ünïcode”. Open Convert to use the output format.", TIMEOUT);
    assert.equal((await storedConvertSettings(driver)).convertWorkerCpuPercent, 50);
    await cardShows(driver, "Convert", /CPU usage for batch encoding \(50%\)/);

    await driver.clickRole("button", "Delete preset Phone MP3 – ünïcode", TIMEOUT);
    await driver.waitForRole("status", "Preset deleted.", TIMEOUT);
    await cardShows(driver, "Saved convert presets", /No saved presets yet\./);
    assert.deepEqual(JSON.parse(readFileSync(store, "utf8")).presets, []);

    // A kit left in Downloads is imported into the person's soundfont folder.
    mkdirSync(path.join(home.dir, "Downloads"), { recursive: true });
    writeFileSync(path.join(home.dir, "Downloads", "Piano Kit.sf2"), soundfontBytes());
    await driver.clickRole("button", "Import from Downloads", TIMEOUT);
    await driver.waitForRole("status", "Imported “Piano Kit.sf2” into your soundfonts folder.", TIMEOUT);
    assert.ok(existsSync(path.join(home.dir, "data", "norvo-suite", "soundfonts", "Piano Kit.sf2")));
    await cardShows(driver, "Background tools", /soundfont \(MIDI\)\s+\d+ installed\./);
  });

  test("the format guide shows its five cards and leads back to Convert", async () => {
    await resetPage(driver, "/audio/quality-guide");
    await driver.waitForRole("heading", "Which audio format should I pick?", TIMEOUT);
    for (const title of ["Great for everything", "Hardware compatibility", "Keep exact quality", "Smallest files", "Apple, phones & video"]) {
      assert.ok(await driver.findByRole("heading", title), title);
    }
    const text = await driver.execute("return document.querySelector('[data-slot=audio-quality-guide]').innerText;");
    assert.match(text, /Norvo mode guide/i);
    assert.match(text, /Tradeoff: A few car stereos, TVs, and older players still need MP3 instead\./);
    await driver.clickRole("button", "Pick a format", TIMEOUT);
    await driver.waitFor(async () => (await driver.execute("return location.pathname;")) === "/audio/convert", { ...TIMEOUT, what: "the convert wizard" });
  });
});
