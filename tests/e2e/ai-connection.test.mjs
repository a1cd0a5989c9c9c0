// The AI connection seen from the page: pairing with the stand-in service by
// a code, receiving one assistant request by poll, relaying it to the audio
// module's automation API, replying, and disconnecting.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";

import { Driver, HOST, invokeFromPage, makeHome, PATIENCE_MS, pageReady } from "./lib/driver.mjs";
import { processTable } from "./lib/processes.mjs";

const BUILD = path.dirname(path.dirname(HOST));
const STAND_IN = path.join(BUILD, "tests/ai_connection/ai_service_stand_in");
const AUDIO_MODULE = path.join(path.dirname(HOST), "norvo-audio-sidecar");
const PAIRING_CODE = "0123456789abcdef".repeat(4);

// The stand-in service as a child process: it announces its origin and
// certificate authority, reports every call it receives, and queues the
// assistant commands written to it.
async function startStandIn() {
  const child = spawn(STAND_IN, [], { stdio: ["pipe", "pipe", "inherit"] });
  const received = [];
  const waiters = new Set();
  let announced;
  const ready = new Promise((resolve, reject) => {
    announced = resolve;
    child.on("exit", (code) => reject(new Error(`stand-in service exited with ${code}`)));
  });
  createInterface({ input: child.stdout }).on("line", (text) => {
    const line = JSON.parse(text);
    if (line.origin) announced(line);
    else received.push(line);
    for (const check of waiters) check();
  });
  const { origin, caFile } = await ready;

  // Resolves with the first reported line that `match` accepts.
  function next(match) {
    return new Promise((resolve) => {
      const check = () => {
        const found = received.find(match);
        if (found) {
          waiters.delete(check);
          resolve(found);
        }
      };
      waiters.add(check);
      check();
    });
  }

  return {
    origin,
    caFile,
    calls: (p) => received.filter((line) => line.received?.path === p).map((line) => line.received.body),
    received: (p) => next((line) => line.received?.path === p).then((line) => line.received.body),
    // Resolves once the service holds the command (commands carry an id).
    async queue(command) {
      child.stdin.write(`${JSON.stringify(command)}\n`);
      await next((line) => line.queued?.id === command.id);
    },
    stop() {
      child.stdin.end();
    },
  };
}

// The automation-API processes of this build's audio module that are still
// running below `root` (this test's driver: other hosts may run beside it),
// with the port each serves.
function audioApiProcesses(root) {
  const table = processTable();
  const parents = new Map(table.map((p) => [p.pid, p.ppid]));
  const below = (pid) => {
    for (let at = parents.get(pid); at !== undefined && at > 1; at = parents.get(at)) if (at === root) return true;
    return false;
  };
  const found = [];
  for (const { pid } of table) {
    let args;
    try {
      args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
    } catch {
      continue;
    }
    if (args[0] === AUDIO_MODULE && args[1] === "--api" && below(pid)) {
      found.push({ pid, port: Number(args[2].slice("--port=".length)) });
    }
  }
  return found;
}

function connects(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: "127.0.0.1", port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

// A step that waits on the service or the host fails after this long
// instead of hanging the run.
const STEP = { timeout: 3 * PATIENCE_MS };

describe("AI connection", () => {
  let service;
  let home;
  let driver;

  before(async () => {
    assert.ok(existsSync(STAND_IN), `stand-in service not built: ${STAND_IN}`);
    service = await startStandIn();
    home = makeHome();
    driver = await Driver.start({
      ...home.env,
      NORVO_TEST_AI_SERVICE_ORIGIN: service.origin,
      NORVO_TEST_AI_SERVICE_CA_FILE: service.caFile,
    });
    await driver.newSession();
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    service?.stop();
    home?.remove();
  });

  test("the connection is configured for the stand-in service and not yet paired", STEP, async () => {
    const info = await invokeFromPage(driver, "ai_connection_info");
    assert.deepEqual(info, {
      ok: true,
      value: { configured: true, connected: false, connectorUrl: `${service.origin}/mcp` },
    });
  });

  test("a code pairs the suite after review and approval", STEP, async () => {
    const review = await invokeFromPage(driver, "ai_connection_review", { code: PAIRING_CODE });
    assert.equal(review.ok, true, review.error);
    assert.deepEqual(review.value.client, { name: "Stand-in Assistant" });
    assert.equal(review.value.claim, undefined, "the claim stays in the host");

    const approve = await invokeFromPage(driver, "ai_connection_approve");
    assert.deepEqual(approve, { ok: true, value: null });
    assert.equal((await service.received("/pair/approve")).code, PAIRING_CODE);
    const info = await invokeFromPage(driver, "ai_connection_info");
    assert.equal(info.value.connected, true);
  });

  test("an assistant request is polled, relayed to the audio API and answered", STEP, async () => {
    const command = {
      id: "assistant-request-1",
      request: { method: "GET", path: "/health", mediaType: "audio" },
    };
    await service.queue(command);

    // What the front end does with a request: poll, relay, reply.
    const outcome = await driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       const shell = window.__WEBSHELL__;
       (async () => {
         const polled = await shell.invoke("ai_connection_poll");
         const { id, request } = polled.command;
         const result = await shell.invoke("ai_connection_api", { request });
         const replied = await shell.invoke("ai_connection_reply", { id, result });
         return { polled, result, replied };
       })().then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    );
    assert.equal(outcome.ok, true, outcome.error);
    assert.deepEqual(outcome.value.polled, { command });
    assert.equal(outcome.value.result.status, 200);
    assert.equal(outcome.value.result.data.module, "audio");
    assert.equal(outcome.value.result.data.approvals, true);
    assert.equal(outcome.value.replied, null);

    const reply = await service.received("/device/reply");
    assert.equal(reply.id, "assistant-request-1");
    assert.deepEqual(reply.result, outcome.value.result);
    const poll = service.calls("/device/poll")[0];
    assert.equal(poll.wait, true);
    assert.equal(reply.deviceId, poll.deviceId);
  });

  test("a disconnect revokes the device and stops the automation-API process", STEP, async () => {
    const running = audioApiProcesses(driver.child.pid);
    assert.equal(running.length, 1, JSON.stringify(running));
    const [{ pid, port }] = running;
    assert.equal(await connects(port), true);

    const disconnect = await invokeFromPage(driver, "ai_connection_disconnect");
    assert.deepEqual(disconnect, { ok: true, value: null });
    const revoked = await service.received("/device/revoke");
    assert.equal(revoked.deviceId, service.calls("/device/poll")[0].deviceId);

    await driver.waitFor(() => !audioApiProcesses(driver.child.pid).some((p) => p.pid === pid));
    assert.equal(await connects(port), false);
    const info = await invokeFromPage(driver, "ai_connection_info");
    assert.equal(info.value.connected, false);
    const after = await invokeFromPage(driver, "ai_connection_api", {
      request: { method: "GET", path: "/health", mediaType: "audio" },
    });
    assert.deepEqual(after, { ok: false, error: "AI_NOT_CONNECTED" });
    assert.deepEqual(audioApiProcesses(driver.child.pid), []);
  });
});
