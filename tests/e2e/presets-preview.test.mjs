// Presets and the sample preview of the audio convert wizard end to end:
// the real host, its preset service and the real audio module. A preset is
// saved, the settings changed, the preset loaded after both settings were
// shown, then the old settings restored, exported and imported through the
// native dialogs (answered by the test build); a Review row's sample is encoded,
// re-encoded at another quality for every MP3 output, and the run's files
// carry that quality, with no sample ever written to the output folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, invokeFromPage, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };

function makeNoise(folder, names) {
  mkdirSync(folder, { recursive: true });
  return names.map((name, index) => {
    const file = path.join(folder, name);
    // Noise keeps a VBR encoder busy, so a lower quality shows as a lower bitrate.
    execFileSync("ffmpeg", [
      "-hide_banner", "-loglevel", "error", "-f", "lavfi",
      "-i", `anoisesrc=d=4:c=pink:seed=${index + 1}`, "-ac", "2", "-ar", "44100", "-y", file,
    ]);
    return file;
  });
}

function bitrateKbps(file) {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=bit_rate", "-of", "json", file]).toString();
  return Number(JSON.parse(out).format.bit_rate) / 1000;
}

async function typeInto(driver, element, text) {
  const id = Object.values(element)[0];
  await driver.request("POST", driver.sessionRoute(`/element/${id}/value`), { text });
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

async function checked(driver, label) {
  const box = await driver.waitForRole("checkbox", label, TIMEOUT);
  return driver.execute("return arguments[0].checked;", [box]);
}

async function setFormat(driver, label, on) {
  const box = await driver.waitForRole("checkbox", label, TIMEOUT);
  await driver.waitFor(async () => {
    if ((await driver.execute("return arguments[0].checked;", [box])) === on) return true;
    await driver.clickElement(box);
    return false;
  }, { ...TIMEOUT, what: `${label} ${on ? "ticked" : "cleared"}` });
}

async function waitForText(driver, text) {
  await driver.waitFor(async () => {
    if ((await driver.pageText()).includes(text)) return true;
    // The panel's alert line names what went wrong instead.
    const alert = await driver.execute("return document.querySelector('[data-slot=preset-controls] [role=alert]')?.textContent ?? null;");
    if (alert) throw new Error(`the preset panel says: ${alert}`);
    return false;
  }, { ...TIMEOUT, what: JSON.stringify(text) });
}

async function sampleCaption(driver) {
  return driver.execute("return document.querySelector('[data-slot=sample-caption]')?.textContent ?? null;");
}

describe("presets and the sample preview", () => {
  let home;
  let driver;
  let sources;
  let out;

  before(async () => {
    home = makeHome();
    sources = makeNoise(path.join(home.dir, "music"), ["one.wav", "two tones.wav", "три.wav"]);
    out = path.join(home.dir, "converted");
    driver = await Driver.start(home.env);
    await driver.newSession();
    await resetPage(driver, "/audio/convert");
    await driver.waitForRole("heading", "Pick your audio files", TIMEOUT);
    await driver.press("Advanced", TIMEOUT);
    const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: sources });
    assert.equal(imported.ok, true, imported.error);
    const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out });
    assert.equal(set.ok, true, set.error);
    await waitForText(driver, "3 files loaded for convert.");
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    for (const label of ["OGG Vorbis", "FLAC", "WAV"]) await setFormat(driver, label, false);
    await setFormat(driver, "MP3", true);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("saves a preset, loads it after showing both settings, and restores the previous ones", async () => {
    await driver.expand("Saved presets", TIMEOUT);
    await typeInto(driver, await driver.waitForRole("textbox", "New preset name", TIMEOUT), "Podcast MP3");
    await driver.clickRole("button", "Save preset", TIMEOUT);
    await waitForText(driver, "Saved Podcast MP3.");

    await setFormat(driver, "MP3", false);
    await setFormat(driver, "FLAC", true);

    const chooser = await driver.waitForRole("select", "Choose preset", TIMEOUT);
    const value = await driver.execute("return [...arguments[0].options].find((o) => o.textContent === 'Podcast MP3')?.value ?? null;", [chooser]);
    assert.match(value, /^user_[0-9a-f-]{36}$/);
    await setNativeValue(driver, chooser, value, ["change"]);
    await driver.clickRole("button", "Load preset", TIMEOUT);
    const current = await driver.waitForRole("textbox", "Current settings", TIMEOUT);
    const stored = await driver.waitForRole("textbox", "Preset settings", TIMEOUT);
    const currentSettings = JSON.parse(await driver.execute("return arguments[0].value;", [current]));
    const presetSettings = JSON.parse(await driver.execute("return arguments[0].value;", [stored]));
    assert.deepEqual(currentSettings.outputFormats, ["flac"]);
    assert.deepEqual(presetSettings.outputFormats, ["mp3"]);
    assert.equal(presetSettings.workflow.mode, "advanced");
    assert.equal(JSON.stringify(presetSettings).includes(out), false, "no output folder in a preset");

    await driver.clickRole("button", "Apply settings", TIMEOUT);
    await waitForText(driver, "Loaded Podcast MP3. Review the restored settings before continuing.");
    assert.equal(await checked(driver, "MP3"), true);
    assert.equal(await checked(driver, "FLAC"), false);

    await driver.clickRole("button", "Restore previous settings", TIMEOUT);
    await waitForText(driver, "Previous settings restored.");
    assert.equal(await checked(driver, "FLAC"), true);
    assert.equal(await checked(driver, "MP3"), false);
    await setFormat(driver, "FLAC", false);
    await setFormat(driver, "MP3", true);
  });

  test("exports a preset through the save dialog and imports the file back as new copies", async () => {
    const chooser = await driver.waitForRole("select", "Choose preset", TIMEOUT);
    const presetId = await driver.execute("return [...arguments[0].options].find((o) => o.textContent === 'Podcast MP3')?.value ?? null;", [chooser]);
    await setNativeValue(driver, chooser, presetId, ["change"]);
    await driver.expand("More preset actions", TIMEOUT);

    const exchange = path.join(home.dir, "exchange — обмен");
    mkdirSync(exchange, { recursive: true });
    const exported = path.join(exchange, "podcast preset.norvopreset.json");
    await driver.execute("window.__NORVO_TEST__.answerNextSaveDialog(arguments[0]); return true;", [exported]);
    await driver.clickRole("button", "Export", TIMEOUT);
    await waitForText(driver, "Preset exported.");
    const file = JSON.parse(readFileSync(exported, "utf8"));
    assert.deepEqual(Object.keys(file).sort(), ["kind", "presets", "schemaVersion"]);
    assert.equal(file.kind, "norvo-suite-presets");
    assert.equal(file.schemaVersion, 1);
    assert.equal(file.presets.length, 1);
    assert.equal(file.presets[0].id, presetId);
    assert.equal(file.presets[0].name, "Podcast MP3");
    assert.equal(file.presets[0].operation, "audio.convert");
    assert.deepEqual(file.presets[0].settings.outputFormats, ["mp3"]);
    assert.equal(JSON.stringify(file).includes(out), false, "no output folder in an exported preset");

    // The file comes back from another machine with a preset of another tool beside it.
    const incoming = path.join(exchange, "from the laptop.json");
    const layout = { id: "user_layout", name: "Collections", description: "", revision: 1, operation: "cleanup.pictures", settings: { layout: "collection_folders" } };
    writeFileSync(incoming, JSON.stringify({ ...file, presets: [file.presets[0], layout] }));
    await driver.execute("window.__NORVO_TEST__.answerNextOpenDialog(arguments[0]); return true;", [[incoming]]);
    await driver.clickRole("button", "Import", TIMEOUT);
    await waitForText(driver, "Import 2 presets as new copies? Existing presets stay unchanged. 1 are for other tools.");
    await driver.clickRole("button", "Import 2 presets", TIMEOUT);
    await waitForText(driver, "Imported 2 of 2 presets.");

    const copies = await driver.waitFor(async () => {
      const ids = await driver.execute("return [...document.querySelector('select[aria-label=\"Choose preset\"]').options].filter((o) => o.textContent === 'Podcast MP3').map((o) => o.value);");
      return ids.length === 2 ? ids : null;
    }, { ...TIMEOUT, what: "the preset and its imported copy" });
    assert.ok(copies.includes(presetId));
    const listed = await invokeFromPage(driver, "preset_library", { request: { action: "list" } });
    assert.equal(listed.ok, true, listed.error);
    const stored = listed.value.presets;
    const copy = stored.find((preset) => preset.name === "Podcast MP3" && preset.id !== presetId);
    assert.match(copy.id, /^user_[0-9a-f-]{36}$/);
    assert.deepEqual(copy.settings, file.presets[0].settings);
    const other = stored.find((preset) => preset.name === "Collections");
    assert.equal(other.operation, "cleanup.pictures");
    assert.notEqual(other.id, "user_layout", "an import saves new copies");
    assert.equal(stored.some((preset) => preset.id === "user_layout"), false);
  });

  test("a Review row's sample re-encodes at a lower quality for all MP3 outputs, and the run follows it", async () => {
    await driver.clickRole("button", "Review", TIMEOUT);
    await driver.waitForRole("heading", "Review output files", TIMEOUT);
    const open = await driver.waitFor(
      () => driver.execute(
        "const row = [...document.querySelectorAll('table tbody tr')].find((tr) => tr.textContent.includes(arguments[0])); return row ? [...row.querySelectorAll('button')].find((b) => b.textContent === 'Preview' && !b.disabled) ?? null : null;",
        [path.basename(sources[0])],
      ),
      { ...TIMEOUT, what: "the first row's Preview button" },
    );
    // The wide table scrolls sideways under a pinned column, which WebDriver's
    // click does not reach past; the button is pressed where it is.
    await driver.execute("arguments[0].click(); return true;", [open]);
    await driver.waitForRole("[role=dialog]", "Sample preview", { ...TIMEOUT, exact: false });
    const first = await driver.waitFor(async () => {
      const caption = await sampleCaption(driver);
      return caption && /\d+ kbps/.test(caption) ? caption : null;
    }, { ...TIMEOUT, what: "the first sample's bitrate" });
    const firstKbps = Number(first.match(/(\d+) kbps/)[1]);

    const scope = await driver.waitFor(() => driver.execute("return document.querySelector('[data-slot=preview-apply-scope] select');"), TIMEOUT);
    const offered = await driver.execute("return [...arguments[0].options].map((o) => o.textContent);", [scope]);
    assert.ok(offered.includes("All MP3 (3)"), offered.join(", "));
    await setNativeValue(driver, scope, "all", ["change"]);

    const slider = await driver.waitForRole("input[type=range]", "Preview audio quality", TIMEOUT);
    await setNativeValue(driver, slider, "1", ["input", "change", "pointerup"]);
    const second = await driver.waitFor(async () => {
      const caption = await sampleCaption(driver);
      const kbps = Number(caption?.match(/(\d+) kbps/)?.[1]);
      return kbps && kbps < firstKbps ? kbps : null;
    }, { ...TIMEOUT, what: `a sample below ${firstKbps} kbps` });
    assert.ok(second < firstKbps);
    assert.deepEqual(existsSync(out) ? readdirSync(out) : [], [], "no sample in the output folder");

    await driver.clickRole("button", "Close", TIMEOUT);
    await driver.clickRole("button", "Start converting", TIMEOUT);
    await driver.waitForRole("heading", "All done!", { timeout: 4 * PATIENCE_MS, interval: 250 });
    const outputs = readdirSync(out).filter((name) => name.endsWith(".mp3"));
    assert.equal(outputs.length, 3);
    for (const name of outputs) {
      const kbps = bitrateKbps(path.join(out, name));
      assert.ok(kbps < firstKbps * 0.9, `${name} at ${kbps} kbps, the first sample was ${firstKbps}`);
    }
  });
});
