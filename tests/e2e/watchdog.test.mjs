// Watch folders on the real host with the real audio module: a watch started
// on the Watchdog screen converts a file that arrives, and a local automation
// client runs, pauses and resumes a watch through the loopback bridge.
import assert from "node:assert/strict";
import { execFile as execFileCallback, execFileSync } from "node:child_process";
import { createHmac, randomBytes, randomUUID } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { APP, Driver, freePort, invokeFromPage, makeHome, pageReady } from "./lib/driver.mjs";
import { childrenOf, moduleProcesses, processTable } from "./lib/processes.mjs";

const execFile = promisify(execFileCallback);
const TOKEN = "e2e-watch-token";
const PREFIX = "/api/v1/service/";

function sign(keyHex, target, body) {
  return `v1=${createHmac("sha256", Buffer.from(keyHex, "hex")).update(`POST\n${target}\n${body}`).digest("hex")}`;
}

// Requests go out through curl, the kind of client a person automates with.
async function post(port, action, body, headers = {}) {
  const args = ["-sS", "--max-time", "60", "-o", "-", "-w", "\n%{http_code}", "-X", "POST", "--data-binary", JSON.stringify(body)];
  for (const [name, value] of Object.entries({ authorization: `Bearer ${TOKEN}`, "content-type": "application/json", ...headers })) {
    args.push("-H", `${name}: ${value}`);
  }
  args.push(`http://127.0.0.1:${port}${PREFIX}${action}`);
  const { stdout } = await execFile("curl", args);
  const cut = stdout.lastIndexOf("\n");
  const text = stdout.slice(0, cut);
  return { status: Number(stdout.slice(cut + 1)), body: text ? JSON.parse(text) : null };
}

function makeWav(file, seconds = 1) {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`, "-ac", "2", "-f", "wav", `file:${file}`]);
}

function codecOf(file) {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name", "-of", "json", file]).toString();
  return JSON.parse(out).streams?.[0]?.codec_name;
}

async function hostPidOf(driver) {
  return driver.waitFor(() => childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite")?.pid);
}

function filesIn(folder) {
  return existsSync(folder) ? readdirSync(folder).sort() : [];
}

/** The watch's run history, newest first, as the host keeps it below the watchdog's folder. */
function runsOf(base, id) {
  const file = path.join(base, "runs", `${id}.json`);
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : [];
}

function watchRecord(id, name, folder, output, patch) {
  const stamp = new Date().toISOString();
  const watch = {
    id, name, enabled: false, module: "audio", settingsSchemaVersion: 1, createdAt: stamp, updatedAt: stamp,
    existingFilesPolicy: "new-only",
    input: { folders: [folder], recursive: true, includeFormats: ["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma", "midi"], skipJunkDirectories: true },
    output: {
      folder: output, preserveStructure: true,
      plan: { outputFormats: ["mp3"], onConflict: "skip", onSelfConvert: "skip", dedupeInputs: true, oggCodec: "opus", convertWorkerCpuPercent: 100, savePlayableValidationFailures: true, outputChannelMode: "source", outputQuality: 6, loudnessNormalize: "off", loudnessTargetLufs: -14, trimSilence: "off" },
    },
    onSuccess: { sourceAction: "leave" },
    triggers: { onNewFiles: true, intervalMs: null, allowApiTrigger: false },
    folderWatch: { debounceMs: 300, settleMs: 0 },
    dedupe: { mode: "fingerprint" },
    failure: { maxRetries: 2, poisonAfter: 3 },
    maxFilesPerRun: 2000,
  };
  patch(watch);
  return watch;
}

describe("watch folders", { timeout: 600_000 }, () => {
  let driver;
  let home;
  let port;
  const key = randomBytes(32).toString("hex");
  let screenWatch;
  let apiWatch;
  let watchdogBase;

  before(async () => {
    home = makeHome();
    port = await freePort();
    const keyDir = path.join(home.env.XDG_CONFIG_HOME, "Norvo-Suite");
    mkdirSync(keyDir, { recursive: true });
    writeFileSync(path.join(keyDir, "automation-approval.key"), `${key}\n`, { mode: 0o600 });
    driver = await Driver.start({ ...home.env, NORVO_AUTOMATION_API_TOKEN: TOKEN, NORVO_WATCHDOG_AUTOMATION_API_PORT: String(port) });
    await driver.newSession();
    await pageReady(driver);

    // Watches are seeded in the saved file, the only place API runs can be allowed.
    const base = await invokeFromPage(driver, "e2e_watchdog_base");
    assert.equal(base.ok, true, base.error);
    const folder = (name) => {
      const dir = path.join(home.dir, name);
      mkdirSync(dir, { recursive: true });
      return dir;
    };
    screenWatch = watchRecord(randomUUID(), "Screen inbox", folder("screen in"), folder("screen out"), () => {});
    apiWatch = watchRecord(randomUUID(), "API inbox", folder("api in"), folder("api out"), (w) => {
      w.enabled = true;
      w.triggers.onNewFiles = false;
      w.triggers.intervalMs = 3_600_000;
      w.triggers.allowApiTrigger = true;
    });
    makeWav(path.join(screenWatch.input.folders[0], "already there.wav"));
    watchdogBase = base.value.path;
    mkdirSync(base.value.path, { recursive: true });
    writeFileSync(path.join(base.value.path, "watches.json"), JSON.stringify({ schemaVersion: 1, watches: [screenWatch, apiWatch] }, null, 2));
    await driver.navigate(`${APP}/watchdog`);
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("Start watching keeps what is there and converts a file renamed into the folder", async () => {
    const [inbox] = screenWatch.input.folders;
    const output = screenWatch.output.folder;
    await driver.clickRole("button", "Screen inbox", { exact: false });
    await driver.clickRole("button", "Start watching 1 folder: only new files");
    await driver.waitForRole("button", "Stop watching");
    makeWav(path.join(inbox, "arrived.part"), 2);
    renameSync(path.join(inbox, "arrived.part"), path.join(inbox, "arrived ünï 名.wav"));
    await driver.waitFor(async () => filesIn(output).includes("arrived ünï 名.mp3"), { what: "the MP3 of the arrived file", timeout: 120_000 });
    assert.equal(codecOf(path.join(output, "arrived ünï 名.mp3")), "mp3");
    // The baseline keeps the file that was there before the watch started.
    // The watch looks at its folder again on its next poll after the run
    // that converted the arrival; once that look is recorded as a run that
    // found nothing to take, a file it wrongly took would have been taken.
    const runs = await driver.waitFor(
      () => {
        const recorded = runsOf(watchdogBase, screenWatch.id);
        const converted = recorded.find((run) => run.status === "succeeded");
        const after = converted && recorded.find((run) => run.status === "skipped-empty" && Date.parse(run.startedAt) >= Date.parse(converted.finishedAt));
        return after ? recorded : null;
      },
      { what: "a run after the conversion that found nothing to take", explain: () => JSON.stringify(runsOf(watchdogBase, screenWatch.id)) },
    );
    assert.deepEqual(filesIn(output), ["arrived ünï 名.mp3"]);
    const working = runs.filter((run) => run.status !== "skipped-empty").map((run) => [run.status, run.fileCount]);
    assert.deepEqual(working, [["succeeded", 1]], "one run, and it took the arrived file alone");
    if (process.env.NORVO_E2E_SCREENSHOT) {
      await driver.clickRole("button", "Activity");
      await driver.waitFor(() => driver.execute("return !!document.querySelector('[aria-label=Runs]')"), { what: "the run list" });
      const shot = await driver.request("GET", driver.sessionRoute("/screenshot"));
      writeFileSync(process.env.NORVO_E2E_SCREENSHOT, Buffer.from(shot, "base64"));
    }
  });

  test("after a restart, files that arrived while closed and files of a run the host never finished are converted once", async () => {
    const [inbox] = screenWatch.input.folders;
    const output = screenWatch.output.folder;
    await driver.endSession();
    makeWav(path.join(inbox, "while closed.wav"));
    await driver.newSession();
    await pageReady(driver);
    await driver.waitFor(async () => filesIn(output).includes("while closed.mp3"), { what: "the file that arrived while closed", timeout: 120_000 });

    // Kill the host while a run of several longer files is converting.
    const names = Array.from({ length: 6 }, (_, i) => `long ${i}`);
    for (const name of names) makeWav(path.join(inbox, `${name}.part`), 60);
    for (const name of names) renameSync(path.join(inbox, `${name}.part`), path.join(inbox, `${name}.wav`));
    const hostPid = await hostPidOf(driver);
    await driver.waitFor(() => (moduleProcesses(hostPid).audio?.length ?? 0) > 0 && filesIn(output).some((f) => f.startsWith("long")), {
      what: "the run to write its first output",
      timeout: 120_000,
    });
    const modulePids = moduleProcesses(hostPid).audio ?? [];
    process.kill(hostPid, "SIGKILL");
    // The orphaned module ends when its pipe closes; what it committed by
    // then is what finished before the kill.
    await driver.waitFor(() => modulePids.every((pid) => !processTable().some((p) => p.pid === pid)), { what: "the killed host's audio module to end" });
    // Outputs finished before the kill: the watch skips existing outputs, so
    // the next run reports their sources skipped and leaves these files be.
    const finished = new Map(filesIn(output).filter((f) => f.startsWith("long")).map((f) => [f, statSync(path.join(output, f))]));
    await driver.endSession();
    await driver.newSession();
    await pageReady(driver);
    const wanted = ["arrived ünï 名.mp3", ...names.map((n) => `${n}.mp3`), "while closed.mp3"].sort();
    await driver.waitFor(async () => wanted.every((f) => filesIn(output).includes(f)), { what: "every interrupted file converted", timeout: 300_000 });
    // One output per source, none left half-written, nothing for the file that was there before the watch.
    assert.deepEqual(filesIn(output).filter((f) => !f.startsWith(".")), wanted);
    for (const file of wanted) assert.equal(codecOf(path.join(output, file)), "mp3", file);
    for (const [file, before] of finished) {
      const now = statSync(path.join(output, file));
      assert.deepEqual([now.ino, now.mtimeMs], [before.ino, before.mtimeMs], `${file} was written again`);
    }
    const ledgerFile = path.join(watchdogBase, "ledger", `${screenWatch.id}.json`);
    const statusOf = (name) => JSON.parse(readFileSync(ledgerFile, "utf8"))[path.join(inbox, name)]?.lastStatus;
    await driver
      .waitFor(() => names.every((n) => ["success", "skipped"].includes(statusOf(`${n}.wav`))), { what: "the ledger to settle every interrupted file" })
      .catch((error) => {
        throw new Error(`${error.message}; ledger ${readFileSync(ledgerFile, "utf8")}; finished before the kill: ${[...finished.keys()]}`);
      });
    // A file whose output was there at the kill is "success" when the host
    // wrote its ledger entry before it died, else the next run finds the
    // output and reports it "skipped"; either way it was not written again
    // (checked above). Every other file was converted by the next run.
    for (const name of names) {
      const status = statusOf(`${name}.wav`);
      if (finished.has(`${name}.mp3`)) assert.ok(["success", "skipped"].includes(status), `${name}: ${status}`);
      else assert.equal(status, "success", name);
    }
    const unsettled = Object.entries(JSON.parse(readFileSync(ledgerFile, "utf8"))).filter(([, entry]) => !["success", "skipped"].includes(entry.lastStatus));
    assert.deepEqual(unsettled, [], "no file is left failed or in flight");
  });

  test("a local client runs a reviewed watch once, reads its status, and pauses and resumes it", async () => {
    const [inbox] = apiWatch.input.folders;
    const output = apiWatch.output.folder;
    makeWav(path.join(inbox, "one.wav"));
    const health = await post(port, "health", {});
    assert.equal(health.status, 200);
    assert.ok(health.body.capabilities.includes("reviewed-run"));

    const prepared = await post(port, "prepare-run", { watchId: apiWatch.id });
    assert.equal(prepared.status, 200, JSON.stringify(prepared.body));
    assert.equal(prepared.body.affectedCount, 1);
    const applyBody = JSON.stringify({ planId: prepared.body.planId });
    const unsigned = await post(port, "apply-run", { planId: prepared.body.planId });
    assert.equal(unsigned.status, 403);
    const signature = { "x-norvo-approval": sign(key, `${PREFIX}apply-run`, applyBody) };
    const applied = await post(port, "apply-run", { planId: prepared.body.planId }, signature);
    assert.equal(applied.status, 200, JSON.stringify(applied.body));
    assert.equal(applied.body.status, "running");
    const again = await post(port, "apply-run", { planId: prepared.body.planId }, signature);
    assert.equal(again.body.operationId, applied.body.operationId);

    let status;
    await driver.waitFor(async () => {
      status = await post(port, "run-status", { operationId: applied.body.operationId });
      return status.body.status !== "running";
    }, { what: "the API run", timeout: 120_000 });
    assert.equal(status.body.status, "succeeded", JSON.stringify(status.body));
    assert.deepEqual(filesIn(output), ["one.mp3"]);
    assert.equal(codecOf(path.join(output, "one.mp3")), "mp3");

    for (const enabled of [false, true]) {
      const review = await post(port, "prepare-enabled", { watchId: apiWatch.id, enabled });
      assert.equal(review.status, 200, JSON.stringify(review.body));
      const body = JSON.stringify({ planId: review.body.planId });
      const done = await post(port, "apply-enabled", { planId: review.body.planId }, { "x-norvo-approval": sign(key, `${PREFIX}apply-enabled`, body) });
      assert.equal(done.status, 200, JSON.stringify(done.body));
      assert.equal(done.body.watch.enabled, enabled);
    }
    const runs = await post(port, "runs", { watchId: apiWatch.id });
    assert.ok(runs.body.runs.some((run) => run.trigger === "api" && run.status === "succeeded"));
    const invalid = await post(port, "runs", { watchId: "../x" });
    assert.equal(invalid.status, 422);
    assert.deepEqual(invalid.body, { error: { code: "INVALID_REQUEST" } });
  });
});
