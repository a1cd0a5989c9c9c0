// The AI assistant's road: a conversion job of N WAV files to MP3 that the
// assistant has confirmed itself (humanConfirmed), sent as a command through
// the stand-in connection service to the paired suite, which previews it,
// takes the audio module's run lock and starts it through the audio module's
// automation API; the assistant then asks for the job's status, one command
// at a time, until it is final. Timed from queueing the command to the
// service receiving the final status. Against it, in the same run, the same
// job posted straight to the automation API through the host's relay (no
// connection service, no poll loop, no preview or lock) and followed every
// BENCH_FOLLOW_MS until final, once before the assistant's job and once
// after; the faster of the two is the baseline.
//
// BENCH_FILES (default 200) files of BENCH_SECONDS (default 5) seconds each;
// BENCH_FOLLOW_MS (default 250) between status requests of either road.
// Run through bench/run, which provides the display and a test build.
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { setTimeout as delay } from "node:timers/promises";

import { APP, Driver, invokeFromPage, makeHome, pageReady, resetPage } from "../../tests/e2e/lib/driver.mjs";
import { pairThroughCard, STAND_IN, startStandIn } from "../../tests/e2e/lib/stand-in.mjs";
import { makeWavs, stepper } from "../lib/convert-road.mjs";

const FILES = Number(process.env.BENCH_FILES ?? 200);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const FOLLOW_MS = Number(process.env.BENCH_FOLLOW_MS ?? 250);
const FINAL = new Set(["completed", "completed_with_errors", "cancelled", "failed"]);
const LIMIT_MS = 1_800_000;
const step = stepper("assistant-road");

const jobRequest = (key, inputs, outputDirectory) => ({
  method: "POST",
  path: "/jobs",
  mediaType: "audio",
  key,
  humanConfirmed: true,
  body: { inputs, outputDirectory, operations: { outputs: [{ format: "mp3" }] } },
});
const statusRequest = (jobId) => ({ method: "GET", path: `/jobs/${jobId}`, mediaType: "audio" });
const expires = () => Date.now() + LIMIT_MS;

function check(answer, what) {
  if (answer?.status < 200 || answer?.status > 299 || typeof answer?.data?.status !== "string") {
    throw new Error(`${what} was answered ${JSON.stringify(answer)}`);
  }
  return answer.data;
}

function mp3sIn(folder) {
  return existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith(".mp3") && !name.startsWith(".")).length : 0;
}

/** The job through the host's relay to the automation API, as a page script calls it. */
async function straight(driver, inputs, out, key) {
  const api = async (request) => {
    const outcome = await invokeFromPage(driver, "ai_connection_api", { request, expires: expires() });
    if (!outcome.ok) throw new Error(`ai_connection_api failed: ${outcome.error}`);
    return outcome.value;
  };
  const started = Date.now();
  const job = check(await api(jobRequest(key, inputs, out)), "the straight job start");
  let status = job.status;
  let asked = 0;
  while (!FINAL.has(status)) {
    await delay(FOLLOW_MS);
    status = check(await api(statusRequest(job.jobId)), "a status request").status;
    asked += 1;
    if (Date.now() - started > LIMIT_MS) throw new Error(`the straight job is still ${status}`);
  }
  return { seconds: (Date.now() - started) / 1000, status, asked };
}

/** The job as the assistant sends it through the connection service. */
async function throughAssistant(service, inputs, out, key) {
  let n = 0;
  const command = async (request) => {
    const id = `bench-${key}-${++n}`;
    await service.queue({ id, request, expires: expires() });
    return service.replyAt(id);
  };
  const started = Date.now();
  const reply = await command(jobRequest(key, inputs, out));
  const job = check(reply.result, "the assistant's job start");
  const startedAt = reply.at;
  let status = job.status;
  let at = reply.at;
  let asked = 0;
  while (!FINAL.has(status)) {
    await delay(FOLLOW_MS);
    const answer = await command(statusRequest(job.jobId));
    status = check(answer.result, "a status request").status;
    at = answer.at;
    asked += 1;
    if (Date.now() - started > LIMIT_MS) throw new Error(`the assistant's job is still ${status}`);
  }
  return { seconds: (at - started) / 1000, startSeconds: (startedAt - started) / 1000, status, asked };
}

if (!existsSync(STAND_IN)) throw new Error(`stand-in service not built: ${STAND_IN}`);
const service = await startStandIn();
const home = makeHome();
const driver = await Driver.start({ ...home.env, ...service.env() });
try {
  const inputs = makeWavs(path.join(home.dir, "music"), FILES, SECONDS);
  await driver.newSession();
  await pageReady(driver);
  step("pairing");
  await resetPage(driver, "/settings");
  await driver.waitFor(async () => (await driver.pageText()).includes("Connect an AI assistant"), { what: "the assistant card" });
  await pairThroughCard(driver, service);
  // The start page, where nothing the benchmark does is drawn.
  await driver.navigate(`${APP}/`);
  await pageReady(driver);

  const runs = [
    ["straight", "straight-1", () => straight(driver, inputs, path.join(home.dir, "straight-1"), "bench-straight-1")],
    ["assistant", "assistant", () => throughAssistant(service, inputs, path.join(home.dir, "assistant"), "bench-assistant")],
    ["straight", "straight-2", () => straight(driver, inputs, path.join(home.dir, "straight-2"), "bench-straight-2")],
  ];
  const results = {};
  for (const [, name, run] of runs) {
    step(name);
    results[name] = await run();
    if (results[name].status !== "completed") throw new Error(`the ${name} job ended ${results[name].status}`);
    const made = mp3sIn(path.join(home.dir, name));
    if (made !== FILES) throw new Error(`the ${name} job wrote ${made} of ${FILES} MP3s`);
  }
  const baseline = Math.min(results["straight-1"].seconds, results["straight-2"].seconds);
  const assistant = results.assistant;
  console.log(`assistant road: ${FILES} x ${SECONDS} s WAV to MP3, humanConfirmed, status asked every ${FOLLOW_MS} ms after each answer`);
  console.log(
    `  command to final status ${assistant.seconds.toFixed(2)} s (job started after ${assistant.startSeconds.toFixed(2)} s, ${assistant.asked} status commands), ` +
      `straight to the automation API ${results["straight-1"].seconds.toFixed(2)} s / ${results["straight-2"].seconds.toFixed(2)} s, ` +
      `ratio ${(baseline / assistant.seconds).toFixed(3)} (straight / assistant, goal >= 0.9)`,
  );
} finally {
  await driver.stop();
  service.stop();
  home.remove();
}
