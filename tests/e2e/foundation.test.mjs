// The host foundation seen from outside: the embedded page under its policy,
// the command bridge's access checks, navigation lock-down, persistence of
// local storage and the hand-over of a second launch.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { APP, Driver, HOST, invokeFromPage, makeHome, pageReady } from "./lib/driver.mjs";

/** How often the host's log says it turned a navigation away. */
function blockedNavigations(home) {
  const log = path.join(home.env.XDG_DATA_HOME, "app.norvo.suite", "logs", "Norvo Suite.log");
  if (!existsSync(log)) return 0;
  return readFileSync(log, "utf8").split("blocked a navigation away from the app").length - 1;
}

describe("host foundation", () => {
  let home;
  let driver;

  before(async () => {
    home = makeHome();
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("a deep route answers with the page", async () => {
    await driver.navigate(`${APP}/settings`);
    await pageReady(driver);
    const title = await driver.execute("return document.title");
    assert.match(title, /Norvo Suite/);
    assert.equal(await driver.url(), `${APP}/settings`);
  });

  test("an inline script without a digest does not run", async () => {
    const ran = await driver.execute(`
      window.__inlineRan = false;
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true;";
      document.head.appendChild(s);
      return window.__inlineRan;`);
    assert.equal(ran, false);
  });

  test("the page is a secure context", async () => {
    assert.equal(await driver.execute("return window.isSecureContext && typeof crypto.randomUUID"), "function");
  });

  test("a granted call resolves and an ungranted one rejects", async () => {
    const version = await invokeFromPage(driver, "plugin:app|version");
    assert.deepEqual(version, { ok: true, value: "1.0.0-beta.6" });

    // A test build grants its end-to-end hooks; release builds refuse them
    // (checked by the context and router unit tests).
    const hook = await invokeFromPage(driver, "e2e_watchdog_base");
    assert.equal(hook.ok, true);
    assert.match(hook.value.path, /norvo-suite\/watchdog$/);
    const log = await invokeFromPage(driver, "plugin:log|log", { level: 1, message: "x" });
    assert.equal(log.ok, false);
    const unknown = await invokeFromPage(driver, "no_such_command");
    assert.equal(unknown.ok, false);
  });

  test("a foreign navigation is blocked", async () => {
    await driver.navigate(`${APP}/`);
    await pageReady(driver);
    const before = blockedNavigations(home);
    await driver.execute("window.location.href = 'https://example.invalid/elsewhere'; return true;");
    // The host decides before anything would load; its log says when.
    await driver.waitFor(() => blockedNavigations(home) > before, { what: "the navigation decided" });
    const url = await driver.url();
    assert.ok(url.startsWith(APP), url);
  });

  test("a second launch hands over and exits while the first keeps running", async () => {
    const second = spawn(HOST, [], { env: { ...process.env, ...home.env }, stdio: "ignore" });
    const code = await new Promise((resolve) => second.on("exit", (c) => resolve(c)));
    assert.equal(code, 0);
    const still = await invokeFromPage(driver, "plugin:app|name");
    assert.deepEqual(still, { ok: true, value: "Norvo Suite" });
  });
});

describe("local storage", () => {
  test("survives a restart of the host", async () => {
    const home = makeHome();
    try {
      const first = await Driver.start(home.env);
      await first.newSession();
      await pageReady(first);
      await first.execute("localStorage.setItem('norvo-e2e', 'kept'); return true;");
      await first.stop();

      const second = await Driver.start(home.env);
      await second.newSession();
      await pageReady(second);
      const value = await second.execute("return localStorage.getItem('norvo-e2e')");
      await second.stop();
      assert.equal(value, "kept");
    } finally {
      home.remove();
    }
  });
});
