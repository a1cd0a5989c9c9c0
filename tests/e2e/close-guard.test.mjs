// Closing the main window: the close guard stops every module process the
// page started before the window goes, and the host then exits.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, test } from "node:test";

import { closingClick, Driver, makeHome, pageReady, resetPage } from "./lib/driver.mjs";

// ---- processes, read from /proc ---------------------------------------------

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The command name is in parentheses and may itself hold spaces.
    const rest = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { state: rest[0], ppid: Number(rest[1]) };
  } catch {
    return undefined;
  }
}

function isRunning(pid) {
  const info = stat(pid);
  return info !== undefined && info.state !== "Z" && info.state !== "X";
}

function childrenOf(pid) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((child) => stat(child)?.ppid === pid);
}

function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
  } catch {
    return [];
  }
}

function hostOf(driver) {
  return childrenOf(driver.child.pid).find((pid) => commandLine(pid)[0]?.endsWith("/Norvo-Suite"));
}

/** The module processes below the host, by executable name. */
function moduleProcesses(hostPid) {
  return childrenOf(hostPid)
    .filter(isRunning)
    .map((pid) => ({ pid, name: commandLine(pid)[0]?.split("/").pop() ?? "" }))
    .filter((entry) => entry.name.startsWith("norvo-") && entry.name.endsWith("-sidecar"));
}

// ---- page helpers ------------------------------------------------------------

/** Clicks the button with that accessible label or, failing that, that text. */
async function clickButton(driver, name) {
  const element = await driver.waitFor(
    () => driver.request("POST", driver.sessionRoute("/element"), {
      using: "xpath",
      value: `//button[@aria-label='${name}' or normalize-space()='${name}']`,
    }),
    { what: `button ${name}` },
  );
  await driver.clickElement(element);
}

describe("closing the window", () => {
  let home;
  let driver;

  beforeEach(async () => {
    home = makeHome();
    driver = await Driver.start(home.env);
  });

  afterEach(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("with no jobs closes at once and stops the module processes", async () => {
    await driver.newSession();
    await pageReady(driver);
    const host = await driver.waitFor(async () => hostOf(driver));
    // The picture, video and catalog processes start with the window.
    const modules = await driver.waitFor(async () => {
      const found = moduleProcesses(host);
      return found.length >= 3 ? found : undefined;
    });
    assert.deepEqual(modules.map((m) => m.name).sort(), ["norvo-organize-sidecar", "norvo-picture-sidecar", "norvo-video-sidecar"]);

    await closingClick(clickButton(driver, "Close window"));
    await driver.waitFor(async () => !isRunning(host), { what: "host exit" });
    for (const { pid, name } of modules) assert.equal(isRunning(pid), false, `${name} (${pid}) outlived the host`);
  });

  test("a running audio conversion is paused and resumed from the jobs screen, reviewed on close and stopped", async () => {
    // A saved audio job whose four files failed: retrying it from the jobs
    // screen runs a real conversion in the audio module process.
    const inputs = path.join(home.dir, "in");
    const outputs = path.join(home.dir, "out");
    mkdirSync(inputs);
    mkdirSync(outputs);
    const items = [1, 2, 3, 4].map((n) => {
      const input = path.join(inputs, `tone-${n}.flac`);
      execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=900", "-c:a", "flac", input]);
      return { id: `item-${n}`, inputFile: input, outputFile: path.join(outputs, `tone-${n}.mp3`), outputFormat: "mp3", status: "failed" };
    });
    const jobId = "job-00000000000000e2";
    const jobs = path.join(home.env.XDG_DATA_HOME, "norvo-suite", "audio", "jobs");
    mkdirSync(jobs, { recursive: true });
    writeFileSync(path.join(jobs, `${jobId}.json`), JSON.stringify({ id: jobId, items, settings: { convertWorkerCpuPercent: 10 } }));

    await driver.newSession();
    await pageReady(driver);
    // The saved flow is in place before the jobs screen's page loads, so no
    // running page saves its own state over it.
    const saved = JSON.stringify({
      step: "results",
      runResult: { jobId, summary: { totalCount: 4, completedCount: 0, failedCount: 4, skippedCount: 0 }, rows: [] },
    });
    await resetPage(driver, "/jobs", { storage: { "norvo-suite::flow::audio.convert:v1": saved } });
    const host = await driver.waitFor(async () => hostOf(driver));
    const runningText = () => driver.execute("return document.querySelector('[aria-label=\"Running\"]')?.innerText ?? ''");
    await driver.waitFor(async () => driver.execute("return document.body.innerText.includes('Retry failed')"));
    await clickButton(driver, "Retry failed");
    await driver.waitFor(async () => (await runningText()).includes("Audio conversion"));

    // Paused once the module's encoders are at work: a busy machine can show
    // the row some time before the module has taken the run.
    const partials = () => readdirSync(outputs).filter((name) => name.endsWith(".norvo-partial"));
    await driver.waitFor(async () => partials().length > 0, { what: "an encoder writing its output" });
    await clickButton(driver, "Pause");
    await driver.waitFor(async () => (await runningText()).includes("Paused"), { what: "the run paused" });
    await clickButton(driver, "Resume");
    await driver.waitFor(async () => !(await runningText()).includes("Paused"), { what: "the run resumed" });
    const modules = moduleProcesses(host);
    assert.ok(modules.some((m) => m.name === "norvo-audio-sidecar"), JSON.stringify(modules));
    const workers = modules.flatMap((m) => childrenOf(m.pid));

    // The window manager's way: the host turns the request into the
    // close-requested event, which the page's close guard answers.
    await driver.execute("window.__WEBSHELL__.invoke('plugin:window|close').catch(() => {}); return true;");
    const review = await driver.waitFor(async () =>
      driver.execute("return document.querySelector('[role=\"alertdialog\"]')?.innerText ?? ''"),
    );
    assert.match(review, /Close with 1 unfinished job\?/);
    assert.match(review, /Audio · Audio conversion/);
    assert.equal(isRunning(host), true);

    await closingClick(clickButton(driver, "Close and interrupt 1 job"));
    await driver.waitFor(async () => !isRunning(host), { what: "host exit" });
    for (const { pid, name } of [...modules, ...workers.map((pid) => ({ pid, name: "encoder" }))]) {
      assert.equal(isRunning(pid), false, `${name} (${pid}) outlived the host`);
    }
    // The audio module was asked to stop rather than killed, so it removed its unfinished outputs itself.
    assert.deepEqual(partials(), []);
  });
});
