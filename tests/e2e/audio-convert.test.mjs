// The audio convert wizard end to end: real host, real audio module, real
// FFmpeg. Sources and the output folder come in through the test build's
// hooks; everything else is clicked in the page. The 600-output batch has a
// file of its own (audio-convert-large.test.mjs), so it runs beside these.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { TIMEOUT, makeWavs, makeLongSilence, probe, outputsIn, openWizard, savedFlow, importSources, chooseFormats, watchProgress, waitForRunEnd, reviewAndStart } from "./lib/audioWizard.mjs";
import { Driver, invokeFromPage, makeHome } from "./lib/driver.mjs";

describe("audio convert wizard", () => {
  let home;
  let driver;
  let sources;
  let out;

  before(async () => {
    home = makeHome();
    sources = makeWavs(path.join(home.dir, "music"), 20, 1.5);
    out = path.join(home.dir, "converted");
    driver = await Driver.start(home.env);
    await driver.newSession();
    await openWizard(driver);
  });

  // A failed test may leave a run going, a popup open or the host stuck; the
  // next one starts with a new host, and every test opens a fresh page.
  afterEach(async (t) => {
    if (!t.passed) await driver.restartSession();
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("converts 20 WAV files to MP3 and FLAC through the wizard", async () => {
    // A build without a default module leads back to the launcher from the first step.
    const back = await driver.execute("return document.querySelector('[data-slot=wizard-nav-bar] button')?.textContent;");
    assert.equal(back, "Home");
    await importSources(driver, sources, out);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await chooseFormats(driver, ["MP3", "FLAC"]);
    await reviewAndStart(driver, 40);
    // The review table fills in as the prepared rows arrive.
    const rows = () => driver.execute("return document.querySelectorAll('table tbody tr').length;");
    await driver.waitFor(async () => (await rows()) === 40, { ...TIMEOUT, what: "40 review rows" });

    await watchProgress(driver);
    await driver.clickRole("button", "Start converting", TIMEOUT);
    await waitForRunEnd(driver, "All done!", 40, out);
    // The gauge moved while the files converted, and the run ended with
    // every planned file counted.
    assert.ok((await driver.execute("return window.__maxProgress;")) > 0);
    await driver.waitFor(async () => {
      const flow = await savedFlow(driver);
      return flow.step === "results" && flow.progressIndex === 40 && flow.runTotalCount === 40;
    }, TIMEOUT);
    await driver.waitFor(async () => driver.findByRole("*", "40 converted"), TIMEOUT);
    const completed = await driver.execute(
      "return [...document.querySelectorAll('table tbody [data-slot=badge]')].filter((b) => b.textContent === 'Completed').length;",
    );
    assert.equal(completed, 40);

    const written = outputsIn(out);
    assert.equal(written.length, 40, written.join(", "));
    for (const source of sources) {
      const base = path.basename(source, ".wav");
      const mp3 = probe(path.join(out, `${base}.mp3`));
      const flac = probe(path.join(out, `${base}.flac`));
      assert.equal(mp3.codec, "mp3");
      assert.equal(flac.codec, "flac");
      assert.ok(Math.abs(mp3.duration - 1.5) < 0.15, `${base}.mp3 lasts ${mp3.duration} s`);
      assert.ok(Math.abs(flac.duration - 1.5) < 0.05, `${base}.flac lasts ${flac.duration} s`);
    }
  });

  test("a second run that renames makes copies and leaves the first outputs alone", async (t) => {
    const before = outputsIn(out);
    // This run starts over from the first run's results.
    if (before.length !== 40 || !(await driver.findByRole("button", "Start over"))) {
      t.skip("the first run did not finish");
      return;
    }
    await driver.clickRole("button", "Start over", TIMEOUT);
    await driver.waitForRole("heading", "Pick your audio files", TIMEOUT);
    await importSources(driver, sources, out);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await reviewAndStart(driver, 40);
    await driver.waitForRole("button", "Rename all", TIMEOUT);
    await driver.clickRole("button", "Rename all");
    await driver.waitFor(async () => !(await driver.findByRole("button", "Rename all")), TIMEOUT);
    await driver.clickRole("button", "Start converting", TIMEOUT);
    await waitForRunEnd(driver, "All done!", 40, out);

    const after = outputsIn(out);
    assert.equal(after.length, 80);
    for (const name of before) assert.ok(after.includes(name), name);
    const copies = after.filter((name) => /-copy\(\d+\)\.(mp3|flac)$/.test(name));
    assert.equal(copies.length, 40);
    assert.equal(probe(path.join(out, copies[0])).codec, copies[0].endsWith(".mp3") ? "mp3" : "flac");
  });

  test("a cancelled run leaves no partial file behind", async () => {
    // Hour-long sources keep the one encoder busy for many seconds a file
    // (an hour to MP3 is about 13 s of a core), so the run is under way
    // however slowly Cancel is found and pressed on a busy machine.
    const slow = makeLongSilence(path.join(home.dir, "long"), 4, 3600);
    const cancelled = path.join(home.dir, "cancelled");
    await openWizard(driver, { "norvo-audio.convert-settings.v1": JSON.stringify({ convertWorkerCpuPercent: 10 }) });
    await importSources(driver, slow, cancelled);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await chooseFormats(driver, ["MP3"]);
    await reviewAndStart(driver, slow.length);
    await driver.clickRole("button", "Start converting", TIMEOUT);
    await driver.waitFor(async () => (await driver.pageText()).includes("1 thread active") || outputsIn(cancelled).length > 0, { ...TIMEOUT, what: "the run under way" });
    await driver.clickRole("button", "Cancel", TIMEOUT);
    await driver.waitForRole("heading", "Conversion cancelled", TIMEOUT);

    const left = outputsIn(cancelled);
    assert.ok(left.length < slow.length, `all ${left.length} files were converted before the cancel`);
    assert.deepEqual(left.filter((name) => name.startsWith(".") || name.includes("partial")), []);
    for (const name of left) assert.equal(probe(path.join(cancelled, name)).codec, "mp3");
  });

  test("retrying the failed files of a finished run runs them again", async () => {
    const folder = path.join(home.dir, "retry");
    const [good] = makeWavs(folder, 1, 0.5, "good");
    const broken = path.join(folder, "broken.wav");
    writeFileSync(broken, "this is not audio at all, just text pretending to be a wave file\n".repeat(20));
    const retried = path.join(home.dir, "retried");
    await openWizard(driver);
    await importSources(driver, [good, broken], retried);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await chooseFormats(driver, ["FLAC"]);
    await reviewAndStart(driver, 2);
    await driver.clickRole("button", "Start converting", TIMEOUT);
    await waitForRunEnd(driver, "Done - with some issues", 2, retried);
    // The flow is saved a moment after it changes.
    const first = await driver.waitFor(async () => {
      const flow = await savedFlow(driver);
      return flow.step === "results" && flow.runResult?.summary?.failedCount === 1 ? flow : null;
    }, TIMEOUT);

    // The screen holds the audio lock while it retries; the retry must not
    // wait for that lock a second time.
    await driver.clickRole("button", "Retry failed (1)", TIMEOUT);
    await driver.waitFor(async () => {
      const flow = await savedFlow(driver);
      return flow.step === "results" && flow.runResult?.summary?.jobStartTime !== first.runResult.summary.jobStartTime;
    }, TIMEOUT);
    await driver.waitForRole("heading", "Done - with some issues", TIMEOUT);
    assert.deepEqual(outputsIn(retried), ["good-001.flac"]);
  });

  test("MIDI sources show the rendering options with the module's soundfont kits", async () => {
    const midi = path.join(home.dir, "midi", "theme.mid");
    mkdirSync(path.dirname(midi), { recursive: true });
    // A one-track file that ends at once: enough to be listed as a source.
    writeFileSync(midi, Buffer.from("4d546864000000060000000100604d54726b0000000400ff2f00", "hex"));
    const systemKits = ["/usr/share/sounds/sf2"].flatMap((folder) =>
      existsSync(folder) ? readdirSync(folder).filter((name) => /\.sf[23]$/i.test(name)) : [],
    );

    const openMidiOptions = async () => {
      await openWizard(driver);
      await driver.press("MIDI", TIMEOUT);
      assert.equal((await invokeFromPage(driver, "e2e_import_source_paths", { paths: [midi] })).ok, true);
      assert.equal((await invokeFromPage(driver, "e2e_set_convert_output_path", { path: path.join(home.dir, "midi-out") })).ok, true);
      await driver.waitFor(async () => (await driver.pageText()).includes("1 file loaded for convert."), TIMEOUT);
      await driver.clickRole("button", "Next: Output", TIMEOUT);
      await driver.expand("MIDI rendering", { ...TIMEOUT, exact: false });
      const gain = await driver.waitFor(async () => driver.execute("return document.querySelector('input[aria-label=\"MIDI gain\"]')?.value ?? null;"), TIMEOUT);
      assert.equal(gain, "0.5");
    };

    await openMidiOptions();
    if (systemKits.length === 0) {
      await driver.waitFor(
        async () => (await driver.pageText()).includes("No soundfonts found. Install a .sf2 kit into the Norvo-Suite soundfonts folder to enable MIDI conversion."),
        TIMEOUT,
      );
    }

    // A kit dropped into the person's soundfont folder is offered on the next visit.
    const kit = path.join(home.env.XDG_DATA_HOME, "norvo-suite", "soundfonts", "e2e-piano.sf2");
    mkdirSync(path.dirname(kit), { recursive: true });
    writeFileSync(kit, Buffer.alloc(2048));
    await openMidiOptions();
    const offered = await driver.chooseOption("Soundfont kit", "e2e-piano", TIMEOUT);
    assert.match(offered, /e2e-piano\s*user · 2 KB/);
    const shown = await driver.waitForRole("[role=combobox]", "Soundfont kit", TIMEOUT);
    assert.match(await driver.execute("return arguments[0].textContent;", [shown]), /e2e-piano/);
  });
});
