// Two measurements of the audio wizard's sample and preset tools, in the
// real host with the real audio module:
//  - sample: from releasing the Review dialog's quality slider to a sample the
//    page can play, against FFmpeg encoding the same 3 s directly (goal >= 0.7);
//  - import: 1,000 presets imported through the preset panel, against the same
//    saves sent to the preset mode directly, one process per save as the host
//    runs it (goal >= 0.9).
// BENCH_ROUNDS (default 7) slider releases; BENCH_PRESETS (default 1000);
// BENCH_ONLY ("sample" or "import") runs one of the two.
// Run through bench/run, which provides the display and a test build.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { Driver, HOST, invokeFromPage, makeHome, PATIENCE_MS, resetPage } from "../../tests/e2e/lib/driver.mjs";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 7);
const PRESETS = Number(process.env.BENCH_PRESETS ?? 1000);
const TIMEOUT = { timeout: 2 * PATIENCE_MS, interval: 100 };
const SAMPLE_SECONDS = 3;
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function setNativeValue(driver, element, value, events) {
  await driver.execute(
    `const el = arguments[0];
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
     for (const type of arguments[2]) el.dispatchEvent(type === "pointerup" ? new PointerEvent(type, { bubbles: true }) : new Event(type, { bubbles: true }));
     return true;`,
    [element, value, events],
  );
}

async function setFormat(driver, label, on) {
  const box = await driver.waitForRole("checkbox", label, TIMEOUT);
  await driver.waitFor(async () => {
    if ((await driver.execute("return arguments[0].checked;", [box])) === on) return true;
    await driver.clickElement(box);
    return false;
  }, { ...TIMEOUT, what: `${label} ${on ? "ticked" : "cleared"}` });
}

async function openAudioOutput(driver, source, out) {
  await resetPage(driver, "/audio/convert");
  await driver.waitForRole("heading", "Pick your audio files", TIMEOUT);
  const advanced = await driver.waitForRole("button", "Advanced", TIMEOUT);
  if ((await driver.attribute(advanced, "aria-pressed")) !== "true") await driver.clickElement(advanced);
  const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: [source] });
  if (!imported.ok) throw new Error(imported.error);
  const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: out });
  if (!set.ok) throw new Error(set.error);
  await driver.waitFor(async () => {
    const next = await driver.findByRole("button", "Next: Output");
    return !!next && (await driver.execute("return !arguments[0].disabled;", [next]));
  }, { ...TIMEOUT, what: "the source taken in" });
  await driver.clickRole("button", "Next: Output", TIMEOUT);
  for (const label of ["OGG Vorbis", "FLAC", "WAV"]) await setFormat(driver, label, false);
  await setFormat(driver, "MP3", true);
}

/** Milliseconds from the slider's release to a sample the page can play, measured in the page. */
function releaseToPlayable(driver, slider, value) {
  return driver.executeAsync(
    `const [slider, value, done] = arguments;
     const player = () => document.querySelector('[data-slot=preview-audio-player][aria-label="Encoded sample"] audio');
     const before = player()?.src ?? null;
     const started = performance.now();
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(slider, value);
     for (const type of ["input", "change"]) slider.dispatchEvent(new Event(type, { bubbles: true }));
     slider.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
     const check = () => {
       const audio = player();
       if (audio && audio.src && audio.src !== before && audio.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA) return done(performance.now() - started);
       if (performance.now() - started > 25000) return done(-1);
       setTimeout(check, 2);
     };
     check();`,
    [slider, value],
  );
}

/** FFmpeg encoding the same 3 s at the same level, directly. */
function directSampleMs(source, out, level) {
  const started = process.hrtime.bigint();
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-ss", "0", "-t", String(SAMPLE_SECONDS), "-i", source, "-codec:a", "libmp3lame", "-q:a", String(10 - level), "-y", out]);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

function makeSource(home) {
  const source = path.join(home.dir, "music", "long take.wav");
  mkdirSync(path.dirname(source), { recursive: true });
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=d=60:c=pink:seed=3", "-ac", "2", "-ar", "44100", "-y", source]);
  return source;
}

async function benchSample(driver, home, source) {
  await openAudioOutput(driver, source, path.join(home.dir, "out"));
  await driver.clickRole("button", "Review", TIMEOUT);
  const open = await driver.waitFor(
    () => driver.execute("return [...document.querySelectorAll('table tbody tr button')].find((b) => b.textContent === 'Preview' && !b.disabled) ?? null;"),
    { ...TIMEOUT, what: "the row's Preview button" },
  );
  await driver.execute("arguments[0].click(); return true;", [open]);
  await driver.waitFor(() => driver.execute("return document.querySelector('[data-slot=preview-audio-player][aria-label=\"Encoded sample\"] audio')?.readyState >= 3;"), { ...TIMEOUT, what: "the first sample" });
  const slider = await driver.waitForRole("input[type=range]", "Preview audio quality", TIMEOUT);
  const levels = Array.from({ length: ROUNDS }, (_, i) => [2, 8, 3, 7, 4, 9, 5][i % 7]);
  const suite = [];
  const direct = [];
  for (const level of levels) {
    direct.push(directSampleMs(source, path.join(home.dir, "direct.mp3"), level));
    const ms = await releaseToPlayable(driver, slider, String(level));
    if (ms < 0) throw new Error(`no playable sample after releasing the slider at ${level}`);
    suite.push(ms);
  }
  const suiteMs = median(suite);
  const directMs = median(direct);
  console.log(`sample: ${ROUNDS} slider releases on a 60 s WAV, MP3 samples of ${SAMPLE_SECONDS} s`);
  console.log(`  release to playable sample median ${suiteMs.toFixed(0)} ms (${suite.map((v) => v.toFixed(0)).join(", ")})`);
  console.log(`  ffmpeg encoding the same ${SAMPLE_SECONDS} s median ${directMs.toFixed(0)} ms (${direct.map((v) => v.toFixed(0)).join(", ")})`);
  console.log(`  ratio ${(directMs / suiteMs).toFixed(3)} (direct / suite, goal >= 0.7)`);
  await driver.clickRole("button", "Close", TIMEOUT);
}

function presetFile(count) {
  const cases = JSON.parse(readFileSync(path.join(root, "contracts", "preset-cases.json"), "utf8"));
  const base = cases.bases.audio;
  const presets = Array.from({ length: count }, (_, i) => ({ ...base, id: `bench_${i}`, name: `Bench ${i + 1}` }));
  return { kind: "norvo-suite-presets", schemaVersion: 1, presets };
}

/** One save through the preset mode, as the host's bridge sends it: one process, one line. */
function saveDirectly(program, env, preset) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ["--presets"], { env, stdio: ["pipe", "pipe", "ignore"] });
    let reply = "";
    child.stdout.on("data", (chunk) => (reply += chunk));
    child.on("error", reject);
    child.on("close", () => {
      const answer = JSON.parse(reply);
      if (answer.ok) resolve();
      else reject(new Error(answer.error));
    });
    child.stdin.end(`${JSON.stringify({ action: "save", preset })}\n`);
  });
}

async function benchImport(driver, home, source) {
  const file = presetFile(PRESETS);
  const exchange = path.join(home.dir, "exchange");
  mkdirSync(exchange, { recursive: true });
  const incoming = path.join(exchange, "many.norvopreset.json");
  writeFileSync(incoming, JSON.stringify(file));

  await openAudioOutput(driver, source, path.join(home.dir, "out"));
  const toggle = await driver.waitForRole("button", "Saved presets", TIMEOUT);
  if ((await driver.attribute(toggle, "aria-expanded")) !== "true") await driver.clickElement(toggle);
  const more = await driver.waitForRole("button", "More preset actions", TIMEOUT);
  if ((await driver.attribute(more, "aria-expanded")) !== "true") await driver.clickElement(more);
  await driver.execute("window.__NORVO_TEST__.answerNextOpenDialog(arguments[0]); return true;", [[incoming]]);
  await driver.clickRole("button", "Import", TIMEOUT);
  const count = PRESETS.toLocaleString("en-US");
  const start = await driver.waitForRole("button", `Import ${count} presets`, TIMEOUT);
  const started = process.hrtime.bigint();
  await driver.clickElement(start);
  await driver.waitFor(async () => {
    const state = await driver.execute(
      "return { text: document.body.innerText, staged: !!document.querySelector('[role=group][aria-label=\"Import presets\"]'), alert: document.querySelector('[data-slot=preset-controls] [role=alert]')?.textContent ?? null };",
    );
    if (state.alert) throw new Error(`the preset panel says: ${state.alert}`);
    return state.text.includes(`Imported ${count} of ${count} presets.`) && !state.staged;
  }, { timeout: 20 * PATIENCE_MS, interval: 50, what: "the import" });
  const panelMs = Number(process.hrtime.bigint() - started) / 1e6;

  // The same saves straight into the preset mode of the same module, with a
  // library of its own.
  const program = path.join(path.dirname(HOST), "norvo-audio-sidecar");
  const env = { ...process.env, ...home.env, XDG_DATA_HOME: path.join(home.dir, "direct-data") };
  const copies = file.presets.map((preset) => ({ ...preset, id: `user_${randomUUID()}`, revision: 1 }));
  const directStarted = process.hrtime.bigint();
  for (const preset of copies) await saveDirectly(program, env, preset);
  const directMs = Number(process.hrtime.bigint() - directStarted) / 1e6;
  const listed = spawnSync(program, ["--presets"], { env, input: `${JSON.stringify({ action: "list" })}\n` });
  const stored = JSON.parse(listed.stdout.toString()).data.presets.length;
  if (stored !== PRESETS) throw new Error(`the direct saves left ${stored} presets`);

  console.log(`import: ${count} audio presets`);
  console.log(`  through the panel ${(panelMs / 1000).toFixed(2)} s, straight to the preset mode ${(directMs / 1000).toFixed(2)} s`);
  console.log(`  ratio ${(directMs / panelMs).toFixed(3)} (direct / panel, goal >= 0.9)`);
}

const home = makeHome();
const driver = await Driver.start(home.env);
try {
  await driver.newSession();
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__"), TIMEOUT).catch(() => {
    throw new Error("the page has no test hooks; build it with scripts/build --tests");
  });
  const source = makeSource(home);
  const only = process.env.BENCH_ONLY;
  if (!only || only === "sample") await benchSample(driver, home, source);
  if (!only || only === "import") await benchImport(driver, home, source);
} finally {
  await driver.stop();
  home.remove();
}
