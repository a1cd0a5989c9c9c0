// The audio convert wizard as its end-to-end tests drive it: generated WAV
// sources, the wizard's steps, and waits on a run that follow its progress.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import path from "node:path";

import { allowance, invokeFromPage, PATIENCE_MS, resetPage } from "./driver.mjs";

// One step of the wizard: the page answers within this unless it is stuck.
export const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 200 };
// What converting one short output may take on a busy machine; a run's
// limit grows with its outputs, and a run whose progress stands still fails
// long before that limit.
export const PER_OUTPUT_MS = 2_000;

export function makeWavs(folder, count, seconds, prefix = "tone") {
  mkdirSync(folder, { recursive: true });
  // One FFmpeg run cuts a long tone into the numbered files: starting one
  // process per file cost minutes for the large batches on a busy machine.
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi",
    "-i", `sine=frequency=220:duration=${count * seconds}`, "-ac", "1", "-ar", "22050",
    "-f", "segment", "-segment_time", String(seconds), "-segment_start_number", "1",
    "-y", path.join(folder, `${prefix}-%03d.wav`),
  ]);
  const files = [];
  for (let i = 0; i < count; i++) {
    const file = path.join(folder, `${prefix}-${String(i + 1).padStart(3, "0")}.wav`);
    if (!existsSync(file)) throw new Error(`ffmpeg did not make ${file}`);
    files.push(file);
  }
  // Cuts fall on the encoder's frame edges, so a sliver past the last file
  // may be left over; it is no source of the test's.
  for (const name of readdirSync(folder)) {
    const number = Number(name.match(new RegExp(`^${prefix}-(\\d+)\\.wav$`))?.[1]);
    if (number > count) rmSync(path.join(folder, name));
  }
  return files;
}

/**
 * `count` copies of a long silent FLAC: small on disk and made in a few
 * seconds, yet slow to convert, for tests that must act while a run is
 * under way.
 */
export function makeLongSilence(folder, count, seconds) {
  mkdirSync(folder, { recursive: true });
  const first = path.join(folder, "silence-1.flac");
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo",
    "-t", String(seconds), "-c:a", "flac", "-y", first,
  ]);
  const files = [first];
  for (let i = 2; i <= count; i++) {
    const file = path.join(folder, `silence-${i}.flac`);
    copyFileSync(first, file);
    files.push(file);
  }
  return files;
}

export function probe(file) {
  const out = execFileSync("ffprobe", [
    "-v", "error", "-show_entries", "stream=codec_name:format=duration", "-of", "json", file,
  ]).toString();
  const json = JSON.parse(out);
  return { codec: json.streams?.[0]?.codec_name, duration: Number(json.format?.duration) };
}

export function outputsIn(folder) {
  return existsSync(folder) ? readdirSync(folder).sort() : [];
}

/**
 * Opens the wizard at its first step in a fresh page, in the advanced mode
 * these tests drive. `storage` is put in place before the page loads.
 */
export async function openWizard(driver, storage = {}) {
  await resetPage(driver, "/audio/convert", { storage });
  await driver.waitForRole("heading", "Pick your audio files", TIMEOUT);
  await driver.press("Advanced", TIMEOUT);
}

/** The saved state of the convert flow, as the page keeps it. */
export async function savedFlow(driver) {
  return driver.waitFor(async () => {
    const text = await driver.execute("return localStorage.getItem('norvo-suite::flow::audio.convert:v1');");
    return text ? JSON.parse(text) : null;
  }, TIMEOUT);
}

export async function importSources(driver, files, output) {
  const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: files });
  assert.equal(imported.ok, true, imported.error);
  const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: output });
  assert.equal(set.ok, true, set.error);
  await driver.waitFor(async () => (await driver.pageText()).includes(`${files.length} files loaded for convert.`), TIMEOUT);
}

export const FORMATS = ["WAV", "FLAC", "AIFF", "M4A Lossless / ALAC", "MP3", "M4A / AAC", "OGG Vorbis", "OGG Opus", "Opus", "WMA", "AC3", "MP2"];

/**
 * Ticks exactly the `wanted` formats. The step may still take in its saved
 * choices while the first clicks land, so the boxes are gone over until one
 * pass finds every box as wanted.
 */
export async function chooseFormats(driver, wanted) {
  await driver.waitFor(
    async () => {
      let settled = true;
      for (const label of FORMATS) {
        const box = await driver.waitForRole("checkbox", label, TIMEOUT);
        if ((await driver.execute("return arguments[0].checked;", [box])) === wanted.includes(label)) continue;
        settled = false;
        await driver.clickElement(box);
      }
      return settled;
    },
    { ...TIMEOUT, interval: 500, what: `formats ${wanted.join(", ")} ticked` },
  );
}

/** Remembers the highest value the progress gauge shows, however briefly. */
export async function watchProgress(driver) {
  await driver.execute(`
    window.__maxProgress = 0;
    const read = () => {
      for (const el of document.querySelectorAll("[role=progressbar]")) {
        if ((el.getAttribute("aria-label") ?? "").startsWith("Conversion progress")) {
          window.__maxProgress = Math.max(window.__maxProgress, Number(el.getAttribute("aria-valuenow")));
        }
      }
    };
    window.__progressObserver?.disconnect();
    window.__progressObserver = new MutationObserver(read);
    window.__progressObserver.observe(document.body, { subtree: true, childList: true, attributes: true });
    return true;`);
}

/**
 * Waits for a started run to end with `heading`, for as long as it keeps
 * going: the gauge and the files written in `folder` are its progress.
 */
export async function waitForRunEnd(driver, heading, outputs, folder) {
  await driver.waitForProgress(
    async () => ({
      done: !!(await driver.findByRole("heading", heading)),
      progress: [
        await driver.execute(
          "return document.querySelector('[role=progressbar][aria-label^=\"Conversion progress\"]')?.getAttribute('aria-valuenow') ?? null;",
        ),
        outputsIn(folder).length,
      ],
    }),
    { timeout: allowance(outputs, PER_OUTPUT_MS), what: `run of ${outputs} outputs` },
  );
}

export async function reviewAndStart(driver, outputs) {
  await driver.clickRole("button", "Review", TIMEOUT);
  await driver.waitForRole("heading", "Review output files", TIMEOUT);
  // The count is read on every try, so a wrong one is named when the wait ends.
  await driver.waitFor(async () => {
    const shown = await driver.execute("return document.querySelector('[aria-label^=\"Output files: \"]')?.getAttribute('aria-label') ?? null;");
    if (shown === `Output files: ${outputs}`) return true;
    throw new Error(`the review shows ${shown}`);
  }, { ...TIMEOUT, what: `review of ${outputs} outputs` });
}
