// Page reloads and the module processes: each load of the page starts its own
// module processes, so the host must end those of the load it replaces. Three
// reloads leave exactly one process per module, none of them an old one.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Driver, makeHome, pageReady } from "./lib/driver.mjs";
import { childrenOf, moduleProcesses, PROGRAMS } from "./lib/processes.mjs";

async function hooksReady(driver) {
  await pageReady(driver);
  await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__")).catch(() => {
    throw new Error("the page has no test hooks; build it with scripts/build --tests");
  });
}

// Waits until this page load has all four module processes: the picture,
// video and catalog ones start with the page, the audio one with its first
// command.
async function startModules(driver) {
  for (const module of ["pictures", "video", "cleanup"]) {
    const ready = await driver.executeAsync(
      `const [module, done] = arguments; window.__NORVO_TEST__.sidecarReady(module).then(done);`,
      [module],
    );
    assert.equal(ready.ok, true, `${module}: ${ready.error}`);
  }
  const answer = await driver.executeAsync(
    `const done = arguments[0];
     window.__NORVO_TEST__.send("audio", "get_batch_rip_status", undefined).then(done);`,
  );
  assert.equal(answer.ok, true, answer.error);
}

describe("page reloads", () => {
  let home;
  let driver;
  let hostPid;

  before(async () => {
    home = makeHome();
    driver = await Driver.start(home.env);
    await driver.newSession();
    await hooksReady(driver);
    hostPid = await driver.waitFor(
      () => childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite")?.pid,
    );
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("three reloads keep one process per module and end the replaced ones", async () => {
    await startModules(driver);
    let previous = moduleProcesses(hostPid);
    for (const module of Object.keys(PROGRAMS)) assert.equal(previous[module]?.length, 1, module);

    for (let reload = 1; reload <= 3; reload++) {
      await driver.refresh();
      await hooksReady(driver);
      await startModules(driver);
      const old = new Set(Object.values(previous).flat());
      // The replaced load's processes end; the host reaps them soon after.
      const now = await driver.waitFor(() => {
        const running = moduleProcesses(hostPid);
        return Object.values(running).flat().some((pid) => old.has(pid)) ? null : running;
      });
      for (const module of Object.keys(PROGRAMS)) {
        assert.equal(now[module]?.length, 1, `reload ${reload}: ${module} runs ${now[module]?.length ?? 0} times`);
      }
      previous = now;
    }
  });
});
