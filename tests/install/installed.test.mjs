// The suite as the Debian package installs it, driven over WebDriver: the
// host runs from the system's private folder, its one window carries the
// configured title, an audio command from the page reaches the installed
// audio module, which converts a file, and the updater leaves the system installation to the
// package manager. The test build's relocatable bundle, unpacked in the
// user's folders, takes itself as its own update: its signature and layout
// are what the updater checks and swaps. Run by tests/install/run with the
// test build's package installed (NORVO_E2E_HOST and
// NORVO_INSTALLED_BUNDLE_DIR name it, NORVO_TEST_BUNDLE the bundle).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, readlinkSync, statSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, HOST, invokeFromPage, makeHome, pageReady } from "../e2e/lib/driver.mjs";
import { childrenOf, moduleProcesses } from "../e2e/lib/processes.mjs";
import { makeCertificates, makeReleaseArchive, minisign } from "../e2e/lib/update-feed.mjs";

const BUNDLE_DIR = process.env.NORVO_INSTALLED_BUNDLE_DIR;
const TEST_BUNDLE = process.env.NORVO_TEST_BUNDLE;
const CONFIG = JSON.parse(readFileSync(path.resolve(import.meta.dirname, "../../config/app.json"), "utf8"));
const ARCH = process.arch === "x64" ? "x86_64" : process.arch;

// A loopback HTTPS feed that offers version 1.0.1 as `archive` with
// `signature` (the minisign signature file's text, base64 as feeds carry it).
async function startFeed(dir, archive, signature) {
  const certificates = makeCertificates(dir);
  const routes = new Map();
  const server = https.createServer({ key: certificates.key, cert: certificates.cert }, (req, res) => {
    const answer = routes.get(req.url);
    if (!answer) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": answer.type }).end(answer.body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `https://127.0.0.1:${server.address().port}`;
  routes.set("/updates/bundle.tar.gz", { type: "application/gzip", body: archive });
  routes.set("/updates/latest.json", {
    type: "application/json",
    body: JSON.stringify({
      version: "1.0.1",
      pub_date: "2026-01-02T03:04:05Z",
      platforms: { [`linux-${ARCH}`]: { url: `${origin}/updates/bundle.tar.gz`, signature } },
    }),
  });
  return {
    server,
    env: { NORVO_TEST_UPDATER_ENDPOINT: `${origin}/updates/latest.json`, NORVO_TEST_UPDATER_CA_FILE: certificates.ca },
  };
}

async function hostPidOf(driver) {
  return driver.waitFor(() => childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite")?.pid);
}

async function hooksReady(driver) {
  await pageReady(driver);
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__")).catch(() => {
    throw new Error("the page has no test hooks; pack the test build with scripts/package --tests");
  });
}

describe("the installed suite", () => {
  let home;
  let driver;
  let server;
  let hostPid;

  before(async () => {
    assert.ok(BUNDLE_DIR, "NORVO_INSTALLED_BUNDLE_DIR names the installed private folder");
    home = makeHome();
    // A feed that offers a newer, correctly signed release.
    const archive = makeReleaseArchive(home.dir);
    let env;
    ({ server, env } = await startFeed(home.dir, archive, minisign(archive)));
    driver = await Driver.start({ ...home.env, ...env });
    await driver.newSession([], HOST);
    await hooksReady(driver);
    hostPid = await hostPidOf(driver);
  });

  after(async () => {
    await driver?.stop();
    server?.close();
    home?.remove();
  });

  test("the host runs from the installed folder with the configured window title", async () => {
    assert.equal(readlinkSync(`/proc/${hostPid}/exe`), path.join(BUNDLE_DIR, "Norvo-Suite"));
    const title = await invokeFromPage(driver, "plugin:window|title", {});
    assert.deepEqual(title, { ok: true, value: CONFIG.app.windows[0].title });
  });

  test("an audio command from the page reaches the installed audio module", async () => {
    const answer = await driver.executeAsync(
      `const done = arguments[0];
       window.__NORVO_TEST__.send("audio", "get_batch_rip_status", {}).then(done);`,
    );
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.value.running, false);
    const [audio] = moduleProcesses(hostPid).audio ?? [];
    assert.ok(audio, "an audio module process runs");
    assert.equal(readlinkSync(`/proc/${audio}/exe`), path.join(BUNDLE_DIR, "norvo-audio-sidecar"));
    // The module finds the suite's resources in the installed folder.
    const environment = readFileSync(`/proc/${audio}/environ`, "utf8").split("\0");
    assert.ok(environment.includes(`NORVO_RESOURCE_DIR=${BUNDLE_DIR}`), "NORVO_RESOURCE_DIR is the installed folder");
  });

  test("the installed audio module converts a file with the system's FFmpeg", async () => {
    const folder = path.join(home.dir, "Music to convert");
    mkdirSync(folder, { recursive: true });
    const source = path.join(folder, "tone one.wav");
    const output = path.join(folder, "tone one.mp3");
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", source]);
    const answer = await driver.executeAsync(
      `const [items, done] = arguments;
       window.__NORVO_TEST__.send("audio", "run_conversion", { conversionItems: items, attemptId: "installed" }).then(done);`,
      [[{ inputFile: source, outputFile: output, outputFormat: "mp3" }]],
    );
    assert.equal(answer.ok, true, answer.error);
    const probed = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name:format=duration", "-of", "json", output], {
      encoding: "utf8",
    });
    const { streams, format } = JSON.parse(probed);
    assert.equal(streams[0].codec_name, "mp3");
    assert.ok(Math.abs(Number(format.duration) - 2) < 0.2, `duration ${format.duration}`);
  });

  test("the updater refuses to replace the system installation and says why", async () => {
    const before = statSync(path.join(BUNDLE_DIR, "Norvo-Suite"));
    const checked = await invokeFromPage(driver, "plugin:updater|check", {});
    assert.equal(checked.ok, true, checked.error);
    assert.equal(checked.value.version, "1.0.1");
    const installed = await invokeFromPage(driver, "plugin:updater|download_and_install", { rid: checked.value.rid });
    assert.equal(installed.ok, false);
    const sentence = `the suite is installed in a system location (${BUNDLE_DIR}); update it with the system's package manager`;
    assert.ok(installed.error.includes(sentence), installed.error);
    const after = statSync(path.join(BUNDLE_DIR, "Norvo-Suite"));
    assert.equal(after.ino, before.ino);
    assert.equal(after.mtimeMs, before.mtimeMs);
  });
});

describe("the relocatable bundle in the user's folders", () => {
  let home;
  let driver;
  let server;
  let folder;

  before(async () => {
    assert.ok(TEST_BUNDLE, "NORVO_TEST_BUNDLE names the test build's bundle");
    home = makeHome();
    const parent = path.join(home.dir, "My Apps");
    mkdirSync(parent);
    execFileSync("tar", ["-xzf", TEST_BUNDLE, "-C", parent]);
    [folder] = readdirSync(parent).map((name) => path.join(parent, name));
    const archive = readFileSync(TEST_BUNDLE);
    const signature = readFileSync(`${TEST_BUNDLE}.minisig`).toString("base64");
    let env;
    ({ server, env } = await startFeed(home.dir, archive, signature));
    driver = await Driver.start({ ...home.env, ...env });
    await driver.newSession([], path.join(folder, "Norvo-Suite"));
    await hooksReady(driver);
  });

  after(async () => {
    await driver?.stop();
    server?.close();
    home?.remove();
  });

  test("the signed bundle is accepted and swapped in for the running one", async () => {
    const before = statSync(path.join(folder, "Norvo-Suite"));
    const checked = await invokeFromPage(driver, "plugin:updater|check", {});
    assert.equal(checked.ok, true, checked.error);
    const installed = await invokeFromPage(driver, "plugin:updater|download_and_install", { rid: checked.value.rid });
    assert.deepEqual(installed, { ok: true, value: null });
    // The folder now holds the unpacked bundle: new files, the same names.
    assert.notEqual(statSync(path.join(folder, "Norvo-Suite")).ino, before.ino);
    // Each file of the archive, below its one top folder, and each file now in the folder.
    const listed = execFileSync("tar", ["-tzf", TEST_BUNDLE], { encoding: "utf8" })
      .split("\n")
      .filter((name) => name && !name.endsWith("/"))
      .map((name) => name.split("/").slice(1).join("/"))
      .sort();
    const present = readdirSync(folder, { recursive: true, withFileTypes: true })
      .filter((entry) => !entry.isDirectory())
      .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name)))
      .sort();
    assert.deepEqual(present, listed);
    // Nothing of the swap is left beside it.
    assert.deepEqual(readdirSync(path.dirname(folder)), [path.basename(folder)]);
  });
});
