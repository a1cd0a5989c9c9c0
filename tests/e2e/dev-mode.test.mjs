// Developer mode in a plain browser: the developer build of the page, served
// from a loopback server to Debian's MiniBrowser (not the suite's window),
// runs on mock modules; the "running" preset chosen in the Dev Mode tab plays
// Audio Convert from its sources through progress to its results, and the
// mock picture module converts a folder the picker queue names.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, HOST, makeHome, PATIENCE_MS, SETTINGS_KEY, settingsWith } from "./lib/driver.mjs";

const ROOT = path.resolve(import.meta.dirname, "../..");
const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const MIME = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png", ".woff2": "font/woff2", ".json": "application/json" };

/** Builds the developer page into a folder of its own; the build takes its switch from the Vite mode. */
function buildDevPage(outDir) {
  const vite = path.join(ROOT, "frontend/node_modules/vite/bin/vite.js");
  const result = spawnSync(process.execPath, [vite, "build", "--mode", "development", "--outDir", outDir, "--emptyOutDir", "--logLevel", "warn"], {
    cwd: path.join(ROOT, "frontend"),
    encoding: "utf8",
  });
  if (result.status !== 0) throw new Error(`the developer page did not build:\n${result.stdout}\n${result.stderr}`);
}

/** Serves the built page on 127.0.0.1; any path that is no file is the page itself, as the app's routes are. */
async function servePage(dist) {
  const server = createServer((request, response) => {
    const route = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    let file = path.join(dist, path.normalize(route));
    if (!file.startsWith(dist) || !isFile(file)) file = path.join(dist, "index.html");
    response.writeHead(200, { "content-type": MIME[path.extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

function isFile(file) {
  try {
    return statSync(file).isFile();
  } catch {
    return false;
  }
}

describe("developer mode in a plain browser", () => {
  let dir;
  let page;
  let home;
  let driver;

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "norvo-dev-page-"));
    buildDevPage(path.join(dir, "dist"));
    page = await servePage(path.join(dir, "dist"));
    home = makeHome();
    driver = await Driver.start(home.env);
    await driver.newSession(["--automation"], MINIBROWSER, { firstLaunch: "fresh" });
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
    page?.server.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test("the developer page carries what the release page check refuses", () => {
    const check = spawnSync(path.join(ROOT, "tests/release-start/check_page"), [path.join(dir, "dist")], { encoding: "utf8" });
    assert.equal(check.status, 1, "the check passed a developer page");
    assert.match(check.stderr, /Dev mock sidecar/);
    assert.match(check.stderr, /Mock Presets/);
  });

  test("the test build's page carries the end-to-end hooks and events the release page check refuses", () => {
    // The host under test is the test build's; its page sits beside the bundle.
    const check = spawnSync(path.join(ROOT, "tests/release-start/check_page"), [path.join(path.dirname(HOST), "../dist")], { encoding: "utf8" });
    assert.equal(check.status, 1, "the check passed a test build's page");
    assert.match(check.stderr, /__NORVO_TEST__/);
    assert.match(check.stderr, /e2e:\/\//);
  });

  test("the running preset plays Audio Convert from its sources through progress to results", async () => {
    await driver.navigate(`${page.origin}/`);
    await driver.waitFor(() => driver.execute("return document.readyState === 'complete'"), { what: "the page loaded" });
    assert.equal(await driver.execute("return !!window.__WEBSHELL__"), false, "a plain browser has no desktop bridge");
    await driver.execute("localStorage.clear(); sessionStorage.clear(); localStorage.setItem(arguments[0], arguments[1]); return true;", [SETTINGS_KEY, settingsWith()]);

    await driver.navigate(`${page.origin}/settings`);
    await driver.clickRole("[role=tab]", "Dev Mode");
    await driver.clickRole("[role=radio]", "Running");
    const stored = await driver.waitFor(
      () => driver.execute("return JSON.parse(localStorage.getItem(arguments[0]) ?? '{}')['shell:dev-mode.mock-preset'] ?? null", [SETTINGS_KEY]),
      { what: "the preset stored" },
    );
    assert.equal(stored, "running");

    // The mock picture module answers in place of a process.
    await driver.navigate(`${page.origin}/audio/convert`);
    const seen = [];
    const note = (name) => {
      if (seen.at(-1) !== name) seen.push(name);
    };
    const stepShown = () =>
      driver.execute(`
        const text = document.body.innerText;
        if (document.querySelector('[aria-label^="Conversion progress:"]')) return "progress";
        if ([...document.querySelectorAll("h2")].some((h) => h.textContent.trim() === "All done!")) return "results";
        if (text.includes("Pick your audio files")) return "sources";
        return "other";`);
    const finishedCounts = [];
    await driver.waitFor(
      async () => {
        const step = await stepShown();
        note(step);
        if (step === "progress") {
          const label = await driver.execute(`return document.querySelector('[aria-label^="Conversion progress:"]').getAttribute("aria-label")`);
          finishedCounts.push(Number(/: (\d+) of/.exec(label)?.[1]));
        }
        return seen.includes("sources") && seen.includes("progress") && step === "results" && seen.indexOf("sources") < seen.indexOf("progress");
      },
      { timeout: 2 * PATIENCE_MS, interval: 50, what: `Audio Convert from sources through progress to results (seen: ${seen.join(", ")})` },
    );
    assert.ok(seen.indexOf("progress") < seen.lastIndexOf("results"));
    assert.ok(finishedCounts.length > 1, "the progress moved while it was watched");
    assert.deepEqual([...finishedCounts].sort((a, b) => a - b), finishedCounts, "the finished count only went up");
    assert.match(await driver.execute("return document.body.innerText"), /12 converted/);
  });

  test("the mock picture module converts a folder from the picker queue into the queued output folder", async () => {
    await driver.navigate(`${page.origin}/settings`);
    await driver.clickRole("[role=tab]", "Dev Mode");
    await driver.clickRole("[role=radio]", "Empty");
    await driver.execute("sessionStorage.setItem('norvo-dev::picker-queue', JSON.stringify(['/Holiday Photos', '/Exports'])); return true;");
    await driver.navigate(`${page.origin}/pictures/convert`);
    await driver.clickRole("button", "Add folder");
    // The mock scan gives the folder three generated pictures.
    await driver.waitFor(() => driver.execute("return document.querySelector('main').innerText.includes('mock-03.png')"), { what: "the folder's pictures" });
    await driver.clickRole("button", "Next: Output");
    await driver.clickRole("button", "Choose output folder");
    await driver.waitForRole("button", "Change output folder: /Exports");
    await driver.clickRole("button", "Convert 3 files");
    await driver.waitFor(() => driver.execute("return [...document.querySelectorAll('h2')].some((h) => h.textContent.trim() === 'All done!')"), { what: "the results" });
    const main = await driver.execute("return document.querySelector('main').innerText");
    assert.match(main, /3 converted/);
    for (const name of ["mock-01.jpg", "mock-02.jpg", "mock-03.jpg"]) assert.ok(main.includes(`/Exports/\n${name}`) || main.includes(`/Exports/${name}`), `${name} in the results`);
    assert.equal(await driver.execute("return sessionStorage.getItem('norvo-dev::picker-queue')"), "[]", "both pickers took their path from the queue");
  });
});
