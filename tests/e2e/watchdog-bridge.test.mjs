// The watch-folder automation bridge seen from both ends: the page starts it
// and answers the relayed requests, a local HTTP client drives it with the
// bearer token and, for "apply-" actions, a signature made with the approval
// key file.
import assert from "node:assert/strict";
import { createHmac, randomBytes } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, freePort, invokeFromPage, makeHome, pageReady, recordedEvents } from "./lib/driver.mjs";

const EVENT = "norvo-watchdog-api";
const TOKEN = "e2e-bridge-token";
const PREFIX = "/api/v1/service/";

function sign(keyHex, target, body) {
  const mac = createHmac("sha256", Buffer.from(keyHex, "hex")).update(`POST\n${target}\n${body}`).digest("hex");
  return `v1=${mac}`;
}

// One request as an automation client sends it; resolves with the status,
// reason phrase, headers and parsed body of the answer.
function post(port, action, body, headers = {}) {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: "127.0.0.1",
        port,
        method: "POST",
        path: PREFIX + action,
        agent: false,
        // A header given as null is left out.
        headers: Object.fromEntries(
          Object.entries({
            authorization: `Bearer ${TOKEN}`,
            "content-type": "application/json",
            "content-length": Buffer.byteLength(text),
            ...headers,
          }).filter(([, value]) => value !== null),
        ),
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => {
          const raw = Buffer.concat(chunks).toString();
          const { statusCode: status, statusMessage: reason, headers } = res;
          resolve({ status, reason, headers, raw, body: JSON.parse(raw) });
        });
      },
    );
    req.on("error", reject);
    req.end(text);
  });
}

function refused(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: "127.0.0.1", port });
    socket.on("connect", () => {
      socket.destroy();
      resolve(false);
    });
    socket.on("error", () => resolve(true));
  });
}

describe("watch-folder automation bridge", () => {
  let home;
  let driver;
  let port;
  let lease;
  const key = randomBytes(32).toString("hex");

  before(async () => {
    home = makeHome();
    port = await freePort();
    // The approval key file at its default place below the config home,
    // readable by its owner only.
    const keyDir = path.join(home.env.XDG_CONFIG_HOME, "Norvo-Suite");
    mkdirSync(keyDir, { recursive: true });
    writeFileSync(path.join(keyDir, "automation-approval.key"), `${key}\n`, { mode: 0o600 });

    // WebKitWebDriver passes its environment on to the host it starts.
    driver = await Driver.start({
      ...home.env,
      NORVO_AUTOMATION_API_TOKEN: TOKEN,
      NORVO_WATCHDOG_AUTOMATION_API_PORT: String(port),
    });
    await driver.newSession();
    await pageReady(driver);
    // The app's own watch engine starts the bridge once it has loaded; wait
    // for its answer, so the start below is the later one and its lease wins.
    await driver.waitFor(async () => (await post(port, "health", {}).catch(() => null))?.body?.status === "ok", {
      what: "the app's bridge",
    });

    // The page's stand-in for the watch-folder engine: it records every
    // relayed request and answers those carrying its lease.
    const started = await driver.executeAsync(
      `const [event, done] = arguments;
       const shell = window.__WEBSHELL__;
       window.__e2eEvents = { [event]: [] };
       const answers = {
         health: (e) => ({ status: "ok", zeta: 1, alpha: e.payload.body }),
         "missing-folder": () => ({ error: { code: "WATCHDOG_FOLDER_NOT_FOUND" } }),
         "apply-rules": (e) => ({ applied: e.payload.body.rules }),
       };
       shell.invoke("watchdog_bridge_start").then(async (lease) => {
         await shell.event.listen(event, (e) => {
           window.__e2eEvents[event].push(e.payload);
           if (e.payload.lease !== lease) return;
           const answer = answers[e.payload.action] || (() => null);
           shell.invoke("watchdog_bridge_reply", { id: e.payload.id, body: answer(e) });
         });
         done({ lease });
       }, (error) => done({ error: String(error) }));`,
      [EVENT],
    );
    assert.equal(started.error, undefined, started.error);
    lease = started.lease;
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("the page's start returns a lease and the bridge listens on loopback", async () => {
    assert.match(lease, /^\d+$/);
    assert.equal(await refused(port), false);
  });

  test("health with the token gets the page's reply, keys sorted", async () => {
    const answer = await post(port, "health", { probe: [1, "two"] });
    assert.equal(answer.status, 200);
    assert.equal(answer.reason, "Response");
    assert.equal(answer.headers["content-type"], "application/json");
    assert.equal(answer.headers.connection, "close");
    assert.equal(answer.raw, '{"alpha":{"probe":[1,"two"]},"status":"ok","zeta":1}');

    // The key order is read in the page: WebDriver does not keep it.
    const keys = await driver.execute(
      "const seen = window.__e2eEvents[arguments[0]]; return Object.keys(seen[seen.length - 1]);",
      [EVENT],
    );
    assert.deepEqual(keys, ["action", "body", "id", "lease"]);
    const seen = await recordedEvents(driver, EVENT);
    assert.deepEqual({ ...seen.at(-1), id: undefined }, {
      action: "health",
      body: { probe: [1, "two"] },
      id: undefined,
      lease,
    });
    assert.match(seen.at(-1).id, /^\d+$/);
  });

  test("a reply that carries an error is answered 422 with that reply", async () => {
    const answer = await post(port, "missing-folder", {});
    assert.equal(answer.status, 422);
    assert.deepEqual(answer.body, { error: { code: "WATCHDOG_FOLDER_NOT_FOUND" } });
  });

  test("refused requests never reach the page; a signed apply- action does", async () => {
    const before = (await recordedEvents(driver, EVENT)).length;
    const body = JSON.stringify({ rules: ["archive-old"] });
    const target = `${PREFIX}apply-rules`;
    const otherKey = randomBytes(32).toString("hex");
    const cases = [
      ["no authorization", "health", { authorization: null }, 401],
      ["a wrong token", "health", { authorization: "Bearer not-the-token" }, 401],
      ["a page's origin", "health", { origin: "app://localhost" }, 403],
      ["apply- without a signature", "apply-rules", {}, 403],
      ["apply- signed with another key", "apply-rules", { "x-norvo-approval": sign(otherKey, target, body) }, 403],
      ["apply- signed over another body", "apply-rules", { "x-norvo-approval": sign(key, target, "{}") }, 403],
    ];
    for (const [name, action, headers, status] of cases) {
      const answer = await post(port, action, body, headers);
      assert.equal(answer.status, status, name);
      assert.deepEqual(answer.body, { error: { code: "REQUEST_REJECTED" } }, name);
    }

    const signed = await post(port, "apply-rules", body, { "x-norvo-approval": sign(key, target, body) });
    assert.equal(signed.status, 200);
    assert.deepEqual(signed.body, { applied: ["archive-old"] });

    // Requests are handled one after the other, so the signed one's event
    // being the only new one shows that none of the refused ones was relayed.
    const seen = await recordedEvents(driver, EVENT);
    assert.deepEqual(
      seen.slice(before).map((e) => e.action),
      ["apply-rules"],
    );
  });

  test("a stop with the page's lease closes the port", async () => {
    assert.deepEqual(await invokeFromPage(driver, "watchdog_bridge_stop", { lease: "not-the-lease" }), {
      ok: true,
      value: null,
    });
    assert.equal((await post(port, "health", {})).status, 200);

    assert.deepEqual(await invokeFromPage(driver, "watchdog_bridge_stop", { lease }), { ok: true, value: null });
    await driver.waitFor(() => refused(port));
  });
});
