// The stand-in AI connection service of the test build, run as a child
// process on loopback, and pairing the suite with it through the settings
// card as a person does.
import { spawn } from "node:child_process";
import path from "node:path";
import { createInterface } from "node:readline";

import { HOST } from "./driver.mjs";

export const STAND_IN = path.join(path.dirname(path.dirname(HOST)), "tests/ai_connection/ai_service_stand_in");
export const PAIRING_CODE = "0123456789abcdef".repeat(4);

/**
 * Starts the stand-in service: it reports every call it receives (each kept
 * with the time it arrived here) and queues the assistant commands written
 * to it. The host finds it through the environment from `env()`.
 */
export async function startStandIn() {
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
    else received.push({ ...line, at: Date.now() });
    for (const check of waiters) check();
  });
  const { origin, caFile } = await ready;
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
  const replyLine = (id) => next((line) => line.received?.path === "/device/reply" && line.received.body?.id === id);
  return {
    origin,
    caFile,
    /** What the host needs to reach this service. */
    env: () => ({ NORVO_TEST_AI_SERVICE_ORIGIN: origin, NORVO_TEST_AI_SERVICE_CA_FILE: caFile }),
    /** The reply the suite sent for the command with that id. */
    reply: (id) => replyLine(id).then((line) => line.received.body.result),
    /** The same, with the wall-clock time (ms) the service reported receiving it. */
    replyAt: (id) => replyLine(id).then((line) => ({ result: line.received.body.result, at: line.at })),
    received: (p) => next((line) => line.received?.path === p),
    async queue(command) {
      child.stdin.write(`${JSON.stringify(command)}\n`);
      await next((line) => line.queued?.id === command.id);
    },
    stop: () => child.stdin.end(),
  };
}

export async function findByXpath(driver, xpath, what) {
  return driver.waitFor(() => driver.find(xpath, "xpath").catch(() => undefined), { what });
}

export async function clickButton(driver, name) {
  await driver.click(await findByXpath(driver, `//button[normalize-space()="${name}"]`, `button ${name}`));
}

export const pageText = (driver) => driver.execute("return document.body.innerText");

/**
 * Pairs through the card on the settings screen the page shows: enters the
 * code, approves the stand-in's request and waits until the suite says it is
 * connected and has polled the service once.
 */
export async function pairThroughCard(driver, service) {
  const field = await findByXpath(driver, "//label[span[normalize-space()='Pairing code']]//input", "pairing code field");
  await driver.request("POST", driver.sessionRoute(`/element/${field}/value`), { text: ` ${PAIRING_CODE} ` });
  await clickButton(driver, "Review connection request");
  await driver.waitFor(async () => (await pageText(driver)).includes("Requesting client: Stand-in Assistant"), { what: "the pairing review" });
  await clickButton(driver, "Approve access to this computer");
  await service.received("/pair/approve");
  await driver.waitFor(async () => (await pageText(driver)).includes("Connected. Norvo is ready for reviewed requests."), { what: "the connected status" });
  await service.received("/device/poll");
}
