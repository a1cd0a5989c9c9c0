// The video screens end to end: real host, real video module on FFmpeg.
// Clips are made with FFmpeg's test sources; sources and the output folder
// come in through the test build's hooks, everything else is clicked or typed
// in the page, and what was written is read back with ffprobe.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { allowance, Driver, invokeFromPage, makeHome, PATIENCE_MS, resetPage } from "./lib/driver.mjs";

const TIMEOUT = { timeout: 3 * PATIENCE_MS, interval: 250 };
const PER_OUTPUT_MS = 30_000;

/** A clip of FFmpeg's test picture with a tone, in the container its name gives. */
function makeClip(file, seconds = 1, size = "320x240", video = ["-c:v", "libx264", "-pix_fmt", "yuv420p"], audio = ["-c:a", "aac"]) {
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", `testsrc=size=${size}:rate=25:duration=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
    ...video, ...audio, file,
  ]);
  return file;
}

/** Container, first video and audio codec, size and duration, as ffprobe reads them. */
function probe(file) {
  const read = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-print_format", "json", "-show_format", "-show_streams", file]).toString());
  const video = read.streams.find((stream) => stream.codec_type === "video");
  const audio = read.streams.find((stream) => stream.codec_type === "audio");
  return {
    format: read.format.format_name,
    video: video?.codec_name ?? null,
    audio: audio?.codec_name ?? null,
    width: video?.width ?? 0,
    height: video?.height ?? 0,
    duration: Number(read.format.duration ?? 0),
    frames: Number(video?.nb_frames ?? 0),
  };
}

function outputsIn(folder) {
  return existsSync(folder) ? readdirSync(folder).filter((name) => !name.startsWith(".")).sort() : [];
}

async function openWizard(driver, route) {
  await resetPage(driver, route);
  await driver.waitForRole("heading", "Pick your videos", TIMEOUT);
}

/**
 * Hands the sources to the page. Each hand-over starts a new probe of the
 * files, so it is repeated only when the page shows none of them (its
 * listener was not in place yet), never while a probe runs.
 */
async function importSources(driver, files, output) {
  const first = path.basename(files[0]);
  await driver.waitFor(
    async () => {
      if (!(await driver.pageText()).includes(first)) {
        const imported = await invokeFromPage(driver, "e2e_import_source_paths", { paths: files });
        assert.equal(imported.ok, true, imported.error);
        return false;
      }
      const next = await driver.findByRole("button", "Next: Output");
      return !!next && (await driver.execute("return !arguments[0].disabled;", [next]));
    },
    { ...TIMEOUT, interval: 1000, what: "the sources taken in" },
  );
  const set = await invokeFromPage(driver, "e2e_set_convert_output_path", { path: output });
  assert.equal(set.ok, true, set.error);
}

/** Sets a card's pressed state as a person would, by clicking it. */
async function setCard(driver, title, pressed) {
  await driver.press(`${title} (${title})`, { ...TIMEOUT, on: pressed });
}

async function runToEnd(driver, label, outputs, folder) {
  await driver.clickRole("button", label, TIMEOUT);
  await driver.waitForProgress(
    async () => ({ done: !!(await driver.findByRole("heading", "All done!")), progress: [outputsIn(folder).length] }),
    { timeout: allowance(outputs, PER_OUTPUT_MS), what: `run of ${outputs} outputs` },
  );
}

/** The text of the tool section with that label, to say in a failed wait what it showed. */
function toolText(driver, label) {
  return () =>
    driver.execute(
      `const section = document.querySelector(\`section[aria-label="\${arguments[0]}"]\`);
       if (!section) return "(no such section)";
       const fields = [...section.querySelectorAll("input, select")].map((field) => \`\${field.getAttribute("aria-label")}=\${JSON.stringify(field.value)}\`);
       return section.innerText.replace(/\\s+/g, " ").trim() + " [" + fields.join(", ") + "]";`,
      [label],
    );
}

/**
 * Waits until the tool has probed its input. The clip tool draws its frame
 * cursor once the probe answers, which moves its run button; a person
 * clicks once the page has taken in the file.
 */
async function probed(driver, label) {
  await driver.waitFor(
    () => driver.execute(`return document.querySelector(\`section[aria-label="\${arguments[0]}"] [role=status]\`)?.textContent === "";`, [label]),
    { ...TIMEOUT, what: `${label} probed its input`, explain: toolText(driver, label) },
  );
}

/** Types into a labelled field of the page the way React hears it. */
async function fill(driver, label, value) {
  await driver.waitFor(
    () =>
      driver.execute(
        `const field = document.querySelector(\`[aria-label="\${arguments[0]}"]\`);
         if (!field) return false;
         const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
         Object.getOwnPropertyDescriptor(proto, "value").set.call(field, arguments[1]);
         field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
         return field.value === arguments[1];`,
        [label, value],
      ),
    { ...TIMEOUT, what: `${label} set to ${value}` },
  );
}

describe("video screens", () => {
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

  // First: the settings ask for what this computer writes, and the module's
  // encoder probe that answers it is then ready for the conversions.
  test("the settings say no GPU acceleration is used", async () => {
    await resetPage(driver, "/settings");
    await driver.clickRole("[role=tab]", "Video", { ...TIMEOUT, exact: false });
    await driver.waitFor(async () => (await driver.pageText()).includes("No GPU acceleration detected. CPU conversion will be used."), {
      ...TIMEOUT,
      timeout: 6 * PATIENCE_MS,
      what: "the GPU sentence",
    });
  });

  test("six clips to the MP4 (H.264) and WebM (VP9) cards run to twelve results", async () => {
    const folder = path.join(home.dir, "clips");
    mkdirSync(folder, { recursive: true });
    const names = ["beach 1.mov", "beach 2.mkv", "Čajka ☂.mp4", "-dash.avi", "beach 5.mp4", "beach 6.mov"];
    const sources = names.map((name) => makeClip(path.join(folder, name)));
    const out = path.join(home.dir, "converted");
    await openWizard(driver, "/video/convert");
    await importSources(driver, sources, out);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await setCard(driver, "MP4 (H.264)", true);
    await setCard(driver, "WebM (VP9)", true);
    await runToEnd(driver, "Convert 6 videos", 12, out);

    const stems = names.map((name) => path.basename(name, path.extname(name)));
    assert.deepEqual(outputsIn(out), stems.flatMap((stem) => [`${stem}.mp4`, `${stem}.webm`]).sort());
    for (const stem of stems) {
      const mp4 = probe(path.join(out, `${stem}.mp4`));
      assert.deepEqual([mp4.format, mp4.video, mp4.audio, mp4.width, mp4.height], ["mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", 320, 240], stem);
      const webm = probe(path.join(out, `${stem}.webm`));
      assert.deepEqual([webm.format, webm.video, webm.audio, webm.width, webm.height], ["matroska,webm", "vp9", "opus", 320, 240], stem);
      for (const read of [mp4, webm]) assert.ok(Math.abs(read.duration - 1) < 0.2, `${stem} lasts ${read.duration} s`);
    }
  });

  test("compress keeps each video's container", async () => {
    const folder = path.join(home.dir, "to compress");
    mkdirSync(folder, { recursive: true });
    const sources = [
      makeClip(path.join(folder, "a.mp4"), 1, "640x360"),
      makeClip(path.join(folder, "b.mkv"), 1, "640x360"),
      makeClip(path.join(folder, "c.mov"), 1, "640x360"),
    ];
    const out = path.join(home.dir, "compressed");
    await openWizard(driver, "/video/compress");
    await importSources(driver, sources, out);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await runToEnd(driver, "Convert 3 videos", 3, out);
    assert.deepEqual(outputsIn(out), ["a.mp4", "b.mkv", "c.mov"]);
    assert.equal(probe(path.join(out, "a.mp4")).format, "mov,mp4,m4a,3gp,3g2,mj2");
    assert.equal(probe(path.join(out, "b.mkv")).format, "matroska,webm");
    assert.equal(probe(path.join(out, "c.mov")).format, "mov,mp4,m4a,3gp,3g2,mj2");
  });

  test("the tools write thumbnails, a GIF and an audio stream", async () => {
    const source = makeClip(path.join(home.dir, "tool source.mp4"), 3);
    const out = path.join(home.dir, "tool outputs");
    mkdirSync(out, { recursive: true });
    await resetPage(driver, "/video/tools");
    await driver.waitForRole("heading", "Tools", TIMEOUT);

    await fill(driver, "Input video", source);
    await fill(driver, "Output folder", out);
    await fill(driver, "Mode", "sprite-sheet");
    await fill(driver, "Width", "80");
    await fill(driver, "Count (storyboard / sprite)", "4");
    await probed(driver, "Thumbnails");
    await driver.clickRole("button", "Extract thumbnails", TIMEOUT);
    await driver.waitFor(async () => outputsIn(out).some((name) => /\.(jpe?g|png|webp)$/.test(name)), { ...TIMEOUT, what: "the sprite sheet", explain: toolText(driver, "Thumbnails") });
    const sheet = outputsIn(out).find((name) => /\.(jpe?g|png|webp)$/.test(name));
    assert.ok(probe(path.join(out, sheet)).width >= 160, `${sheet} holds several frames side by side`);

    await driver.clickRole("button", "Clip / GIF", TIMEOUT);
    await fill(driver, "Input video", source);
    await fill(driver, "Output folder", out);
    await fill(driver, "Format", "gif");
    await fill(driver, "Start (s)", "0.5");
    await fill(driver, "End (s)", "1.5");
    await fill(driver, "Width", "96");
    await fill(driver, "FPS", "5");
    await probed(driver, "Clip / GIF");
    await driver.clickRole("button", "Export clip", TIMEOUT);
    await driver.waitFor(async () => outputsIn(out).some((name) => name.endsWith(".gif")), { ...TIMEOUT, what: "the GIF", explain: toolText(driver, "Clip / GIF") });
    const gif = probe(path.join(out, outputsIn(out).find((name) => name.endsWith(".gif"))));
    assert.deepEqual([gif.format, gif.width], ["gif", 96]);

    await driver.clickRole("button", "Extract streams", TIMEOUT);
    await fill(driver, "Input video", source);
    await fill(driver, "Output folder", out);
    await fill(driver, "Stream index", "1");
    const before = new Set(outputsIn(out));
    await driver.clickRole("button", "Extract stream", TIMEOUT);
    await driver.waitFor(async () => outputsIn(out).some((name) => !before.has(name)), { ...TIMEOUT, what: "the audio stream", explain: toolText(driver, "Extract streams") });
    const stream = outputsIn(out).find((name) => !before.has(name));
    const audio = probe(path.join(out, stream));
    assert.deepEqual([audio.video, audio.audio], [null, "aac"], stream);
  });
});
