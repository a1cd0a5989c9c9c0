// The module processes as the running app drives them: started at launch
// (pictures, video, catalog) or by the first command (audio), replaced by the
// next command after one is killed from outside, with the user told of the
// exit in the shell's notice stack.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { closingClick, Driver, makeHome, pageReady } from "./lib/driver.mjs";
import { childrenOf, moduleProcesses, processTable } from "./lib/processes.mjs";

function isAlive(pid) {
  return processTable().some((p) => p.pid === pid);
}

async function hostPidOf(driver) {
  return driver.waitFor(() => childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite")?.pid);
}

async function hooksReady(driver) {
  await pageReady(driver);
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__")).catch(() => {
    throw new Error("the page has no test hooks; build it with scripts/build --tests");
  });
}

function sendFromPage(driver, module, command, payload) {
  return driver.executeAsync(
    `const [module, command, payload, done] = arguments;
     window.__NORVO_TEST__.send(module, command, payload ?? undefined).then(done);`,
    [module, command, payload ?? null],
  );
}

function noticeTexts(driver) {
  return driver.execute(
    `const stack = document.querySelector('[data-slot="notice-stack"]');
     return stack ? [...stack.querySelectorAll("p")].map((p) => p.textContent) : [];`,
  );
}

// Clicks the element that matches `selector` the way a user would, through
// WebDriver's element click.
async function click(driver, selector) {
  const element = await driver.waitFor(
    () => driver.request("POST", driver.sessionRoute("/element"), { using: "css selector", value: selector }),
    { what: selector },
  );
  await driver.clickElement(element);
}

describe("module processes", () => {
  let home;
  let driver;
  let hostPid;

  before(async () => {
    home = makeHome();
    driver = await Driver.start(home.env);
    await driver.newSession();
    await hooksReady(driver);
    hostPid = await hostPidOf(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("at launch the picture, video and catalog processes start and report ready; audio waits", async () => {
    for (const module of ["pictures", "video", "cleanup"]) {
      const ready = await driver.executeAsync(
        `const [module, done] = arguments; window.__NORVO_TEST__.sidecarReady(module).then(done);`,
        [module],
      );
      assert.equal(ready.ok, true, `${module}: ${ready.error}`);
    }
    const running = moduleProcesses(hostPid);
    for (const module of ["pictures", "video", "cleanup"]) assert.equal(running[module]?.length, 1, module);
    assert.equal(running.audio, undefined);
  });

  test("an audio command starts the audio process", async () => {
    assert.equal(moduleProcesses(hostPid).audio, undefined);
    const answer = await sendFromPage(driver, "audio", "get_batch_rip_status", {});
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.value.running, false);
    assert.equal(moduleProcesses(hostPid).audio?.length, 1);
  });

  for (const [module, name] of [
    ["pictures", "picture"],
    ["audio", "audio"],
  ]) {
    test(`killing the ${name} process tells the user, and the next command starts a new one`, async () => {
      // The audio process exists once a command has started it.
      if (module === "audio") assert.equal((await sendFromPage(driver, "audio", "get_batch_rip_status", {})).ok, true);
      const [old] = moduleProcesses(hostPid)[module];
      process.kill(old, "SIGKILL");

      const notice = await driver.waitFor(async () =>
        (await noticeTexts(driver)).find((text) => text.startsWith(`[${module}] `)),
      );
      assert.match(notice, /^\[\w+\] The background helper stopped unexpectedly\. Restart the app and try again\./);
      await driver.waitFor(() => !isAlive(old));
      assert.equal(moduleProcesses(hostPid)[module], undefined);

      // An answer of any kind, even a refusal, comes from a new process.
      const answer = await sendFromPage(driver, module, "no_such_command", {});
      assert.equal(answer.ok, false);
      assert.match(answer.error, new RegExp(`The ${name} module does not offer the action`));
      const now = moduleProcesses(hostPid)[module];
      assert.equal(now?.length, 1);
      assert.notEqual(now[0], old);
    });
  }

  // Last: the window and its host are gone afterwards.
  test("closing the window stops every module process", async () => {
    assert.equal((await sendFromPage(driver, "audio", "get_batch_rip_status", {})).ok, true);
    const running = Object.values(moduleProcesses(hostPid)).flat();
    assert.equal(running.length, 4);
    await closingClick(click(driver, '[aria-label="Close window"]'));
    await driver.waitFor(() => running.every((pid) => !isAlive(pid)), { what: "module processes stopped" });
  });
});
