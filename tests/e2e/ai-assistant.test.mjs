// The AI assistant as a person meets it: pairing through the settings card
// with the stand-in connection service, an assistant's conversion reviewed in
// the suite's review window and run for real by the audio module, a declined
// review, and closing the suite while an assistant job runs.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, invokeFromPage, makeHome, PATIENCE_MS, pageReady, resetPage } from "./lib/driver.mjs";
import { clickButton, pageText, pairThroughCard, STAND_IN, startStandIn } from "./lib/stand-in.mjs";

const STEP = { timeout: 4 * PATIENCE_MS };

function makeWavs(folder, names, seconds) {
  mkdirSync(folder, { recursive: true });
  return names.map((name) => {
    const file = path.join(folder, name);
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `sine=frequency=330:duration=${seconds}`, "-ac", "1", "-ar", "22050", "-y", file]);
    return file;
  });
}

const codecOf = (file) =>
  JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name", "-of", "json", file]).toString()).streams?.[0]?.codec_name;
const filesIn = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);

const reviewText = (driver) => driver.execute("return document.querySelector('[data-slot=\"ai-review\"]')?.innerText ?? ''");

/** The assistant job records the page keeps in the flow "automation". */
async function jobRecords(driver) {
  const text = await driver.execute("return localStorage.getItem('norvo-suite::flow::automation:v1')");
  const saved = text ? JSON.parse(text) : {};
  return saved.jobs ?? saved.state?.jobs ?? [];
}

const convertCommand = (id, key, inputs, outputDirectory, extra = { confirmation: "app" }) => ({
  id,
  request: { method: "POST", path: "/jobs", mediaType: "audio", key, body: { inputs, outputDirectory, operations: { outputs: [{ format: "mp3" }] } }, ...extra },
  expires: Date.now() + 120_000,
});

describe("AI assistant", () => {
  let service;
  let home;
  let driver;

  before(async () => {
    assert.ok(existsSync(STAND_IN), `stand-in service not built: ${STAND_IN}`);
    service = await startStandIn();
    home = makeHome();
    driver = await Driver.start({ ...home.env, ...service.env() });
    await driver.newSession();
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop().catch(() => {});
    service?.stop();
    home?.remove();
  });

  test("the card pairs the suite with the code from the assistant's setup page", STEP, async () => {
    await resetPage(driver, "/settings");
    const card = await driver.waitFor(async () => ((await pageText(driver)).includes("Connect an AI assistant") ? pageText(driver) : undefined));
    assert.match(card, /use Norvo on this computer while Norvo is open/);
    assert.doesNotMatch(card, /Windows/);
    await pairThroughCard(driver, service);
  });

  test("a reviewed conversion of three WAV files runs once and ends completed", STEP, async () => {
    const inputs = makeWavs(path.join(home.dir, "music"), ["one.wav", "two tone.wav", "drei-ü.wav"], 2);
    const out = path.join(home.dir, "converted");
    const command = convertCommand("cmd-convert", "convert-three", inputs, out);
    await service.queue(command);

    const review = await driver.waitFor(async () => ((await reviewText(driver)).includes("Convert 3 files") ? reviewText(driver) : undefined), { what: "the review window" });
    assert.match(review, /Convert 3 audio files\?/);
    assert.match(review, /create 3 new files from exactly these 3 selected files/);
    for (const input of inputs) assert.ok(review.includes(input), `${input} is listed`);
    assert.match(review, /Expires in \d+:\d\d\. If you do nothing, nothing starts\./);
    assert.equal(await driver.execute("return document.activeElement?.innerText"), "Don't start");
    assert.deepEqual(filesIn(out), [], "nothing is written before the person accepts");

    await clickButton(driver, "Convert 3 files");
    const answer = await service.reply("cmd-convert");
    assert.equal(answer.status, 202, JSON.stringify(answer));
    assert.equal(typeof answer.data.jobId, "string");

    await driver.waitFor(async () => filesIn(out).filter((name) => name.endsWith(".mp3")).length === 3 && filesIn(out).length === 3, { what: "three MP3s" });
    for (const name of filesIn(out)) assert.equal(codecOf(path.join(out, name)), "mp3", name);
    const record = await driver.waitFor(
      async () => (await jobRecords(driver)).find((job) => job.id === answer.data.jobId && job.status === "completed"),
      { what: "the job record completed" },
    );
    assert.deepEqual({ mediaType: record.mediaType, count: record.count }, { mediaType: "audio", count: 3 });

    // The same command again is answered from the decided review: no second job.
    await service.queue({ ...command, id: "cmd-convert-again" });
    assert.deepEqual(await service.reply("cmd-convert-again"), answer);
    // The page replies once it has dealt with the command, so a second job
    // would have been started in the module by then; the module lists them.
    const jobs = await invokeFromPage(driver, "ai_connection_api", { request: { method: "GET", path: "/jobs", mediaType: "audio" } });
    assert.equal(jobs.ok, true, jobs.error);
    assert.deepEqual(jobs.value.data.jobs.map((job) => job.jobId), [answer.data.jobId]);
    assert.equal(filesIn(out).length, 3);
    assert.equal((await jobRecords(driver)).length, 1);
  });

  test("Don't start declines the request and writes nothing", STEP, async () => {
    const inputs = readdirSync(path.join(home.dir, "music")).map((name) => path.join(home.dir, "music", name));
    const out = path.join(home.dir, "declined");
    await service.queue(convertCommand("cmd-decline", "convert-declined", inputs, out));
    await driver.waitFor(async () => (await reviewText(driver)).includes("Convert 3 files"), { what: "the review window" });
    await clickButton(driver, "Don't start");
    const answer = await service.reply("cmd-decline");
    assert.deepEqual(answer, { status: 409, data: { error: { code: "CONFIRMATION_DECLINED", message: "CONFIRMATION_DECLINED" } } });
    assert.equal(await reviewText(driver), "");
    assert.equal(existsSync(out), false);
  });

  test("closing the suite during an assistant job cancels it and revokes the pairing", STEP, async () => {
    const inputs = makeWavs(path.join(home.dir, "long"), ["long-1.wav", "long-2.wav", "long-3.wav"], 900);
    const out = path.join(home.dir, "long-out");
    await service.queue(convertCommand("cmd-long", "convert-long", inputs, out, { humanConfirmed: true }));
    const answer = await service.reply("cmd-long");
    assert.equal(answer.status, 202, JSON.stringify(answer));
    await driver.waitFor(async () => (await jobRecords(driver)).some((job) => job.id === answer.data.jobId && job.status === "running"), { what: "the job running" });

    await driver.execute("window.__WEBSHELL__.invoke('plugin:window|close').catch(() => {}); return true;");
    await driver.waitFor(async () => ((await driver.execute("return document.querySelector('[role=\"alertdialog\"]')?.innerText ?? ''")) || "").includes("AI assistant conversion"), {
      what: "the close review listing the assistant job",
    });
    try {
      await clickButton(driver, "Close and interrupt 1 job");
    } catch {
      // The window can be gone before WebDriver answers the click.
    }
    await service.received("/device/revoke");
    const written = filesIn(out).filter((name) => name.endsWith(".mp3"));
    assert.ok(written.length < 3, `the cancelled job stopped early: ${written.join(", ")}`);
  });
});
