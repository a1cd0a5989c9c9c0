// The Cloud archive screen in the real window against the stand-in archive
// service: this computer is paired by its code (the test approves it as the
// person would on the service's website), an album is created, and archived
// originals, one of them in deep storage, are brought back into a folder
// chosen through the folder dialog; the restored files hold the archived
// bytes, by sha256sum.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";

import { Driver, HOST, invokeFromPage, makeHome, PATIENCE_MS, resetPage, settingsWith } from "./lib/driver.mjs";
import { answerNextFolderDialog, goInApp, hooksReady, pressButton, waitForText } from "./lib/catalogSteps.mjs";

const BUILD = path.dirname(path.dirname(HOST));
const STAND_IN = path.join(BUILD, "tests/sidecars/tamsel_stand_in");
const SETTINGS = settingsWith({ "__shell:product-enabled.cleanup": true, "__shell:locale": "en" });
const STEP = { timeout: 4 * PATIENCE_MS };

// The stand-in service as a child process: it announces its origin and
// certificate authority, and is steered over HTTPS through its test endpoints.
async function startStandIn() {
  const child = spawn(STAND_IN, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  let announce;
  const announced = new Promise((resolve, reject) => {
    announce = resolve;
    child.on("exit", (code) => reject(new Error(`stand-in service exited with ${code}`)));
  });
  createInterface({ input: child.stdout }).on("line", (text) => {
    const line = JSON.parse(text);
    lines.push(line);
    if (line.origin) announce(line);
  });
  const { origin, caFile } = await announced;
  const ca = readFileSync(caFile);

  function post(route, body) {
    return new Promise((resolve, reject) => {
      const request = https.request(new URL(route, origin), { method: "POST", ca, headers: { "Content-Type": "application/json" } }, (response) => {
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () => {
          const text = Buffer.concat(chunks).toString();
          if (response.statusCode >= 300) reject(new Error(`${route} answered ${response.statusCode}: ${text}`));
          else resolve(text ? JSON.parse(text) : null);
        });
      });
      request.on("error", reject);
      request.end(body === undefined ? undefined : JSON.stringify(body));
    });
  }

  return {
    origin,
    caFile,
    post,
    // Closing its input ends it; it then lists what broke the protocol.
    async stop() {
      const ended = new Promise((resolve) => child.on("exit", resolve));
      child.stdin.end();
      await ended;
      return lines.find((line) => line.violations)?.violations ?? ["the stand-in did not report"];
    },
  };
}

function sha256(file) {
  return execFileSync("sha256sum", ["--", file]).toString().split(" ")[0];
}

async function typeInto(driver, selector, text) {
  const id = await driver.find(selector);
  await driver.request("POST", driver.sessionRoute(`/element/${id}/value`), { text });
}

async function tick(driver, label) {
  await driver.click(await driver.waitFor(() => driver.find(`input[aria-label="${label}"]`), { what: `tick box ${label}` }));
}

const ORIGINALS = [
  { name: "Strand & Meer.jpg", folderPath: "Ferien 2024", content: randomBytes(300_000) },
  { name: "ночь 'звёзды'.png", folderPath: "Фото", content: randomBytes(40_000) },
  { name: "Oma #1.jpg", folderPath: "Alt/Scans", content: randomBytes(120_000), deepStorage: true },
];

describe("catalog cloud archive", () => {
  let service;
  let home;
  let driver;
  let albumId;

  before(async () => {
    service = await startStandIn();
    home = makeHome();
    driver = await Driver.start({ ...home.env, NORVO_TEST_TAMSEL_ORIGIN: service.origin, NORVO_TEST_TAMSEL_CA_FILE: service.caFile });
    await driver.newSession();
    await resetPage(driver, "/", { storage: { "norvo-suite::settings": SETTINGS } });
    await hooksReady(driver);
    // A credential left in the keyring by another run must not decide this one.
    assert.deepEqual(await invokeFromPage(driver, "tamsel_credential_delete"), { ok: true, value: null });
    await goInApp(driver, "/cleanup/archive");
  });

  after(async () => {
    await driver?.stop();
    const violations = await service?.stop();
    home?.remove();
    assert.deepEqual(violations ?? [], []);
  });

  test("pairs this computer by its code", STEP, async () => {
    await waitForText(driver, "Tamsel cloud");
    await waitForText(driver, "Not connected");
    await waitForText(driver, "Connect this computer to send saves to an Tamsel album and bring files back later.");
    await pressButton(driver, "Connect account");
    await waitForText(driver, "Tamsel address");
    await typeInto(driver, 'input[placeholder="https://archive.tamsel.example"]', service.origin);
    await pressButton(driver, "Get a pairing code");
    await waitForText(driver, "Approve this computer in Tamsel with the code");
    const code = await driver.execute('return document.querySelector("[data-slot=tamsel-pairing] strong")?.textContent ?? ""');
    assert.ok(code.length > 0, "a pairing code is shown");
    assert.deepEqual(await service.post("/test/pairing/approve", { userCode: code, email: "family@example.org" }), { done: true });
    await waitForText(driver, "Disconnect this computer", { timeout: 30_000 });
    await waitForText(driver, "family@example.org");
    const saved = await invokeFromPage(driver, "tamsel_credential_get");
    assert.equal(saved.ok, true);
    assert.equal(saved.value.serverUrl.replace(/\/$/, ""), service.origin.replace(/\/$/, ""));
  });

  test("creates an album and chooses it", STEP, async () => {
    await typeInto(driver, 'input[aria-label="New album name"]', "Familie 1990–2005");
    await pressButton(driver, "Create album");
    await waitForText(driver, "Album: Familie 1990–2005");
    albumId = await driver.execute('return window.localStorage.getItem("norvo.tamsel.albumId")');
    assert.ok(albumId, "the chosen album is stored");
  });

  test("brings archived originals back into a chosen folder, one of them from deep storage", STEP, async () => {
    const ids = {};
    for (const original of ORIGINALS) {
      const added = await service.post("/test/originals", {
        albumId,
        name: original.name,
        folderPath: original.folderPath,
        contentBase64: original.content.toString("base64"),
        ...(original.deepStorage ? { deepStorage: true } : {}),
      });
      ids[original.name] = added.id;
    }
    // The screen lists an album's originals when it opens.
    await goInApp(driver, "/cleanup/library");
    await goInApp(driver, "/cleanup/archive");
    await waitForText(driver, "Album: Familie 1990–2005");
    await tick(driver, "Select all Tamsel items");
    await waitForText(driver, "3 selected, ");
    await pressButton(driver, "Restore selected");
    await waitForText(driver, "Review Tamsel restore");

    const folder = path.join(home.dir, "Zurück aus Tamsel #1");
    mkdirSync(folder, { recursive: true });
    await answerNextFolderDialog(driver, [folder]);
    await pressButton(driver, "Choose a folder for 3 file(s)");
    await waitForText(driver, "Waiting for Tamsel to take 1 files out of deep storage.", { timeout: 60_000 });
    assert.deepEqual(await service.post(`/test/originals/${encodeURIComponent(ids["Oma #1.jpg"])}/thaw`), { done: true });
    await waitForText(driver, `Done: 3 of 3 files checked and saved in ${folder}.`, { timeout: 60_000 });

    for (const original of ORIGINALS) {
      const restored = path.join(folder, original.folderPath, original.name);
      assert.equal(sha256(restored), createHash("sha256").update(original.content).digest("hex"), restored);
    }
    const files = execFileSync("find", [folder, "-type", "f"]).toString().trim().split("\n").sort();
    assert.deepEqual(files, ORIGINALS.map((original) => path.join(folder, original.folderPath, original.name)).sort());
    assert.equal(readdirSync(folder).some((name) => name.startsWith(".")), false, "no hidden download is left behind");
  });
});
