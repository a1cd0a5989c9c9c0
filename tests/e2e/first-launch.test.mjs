// The first start of the suite and the settings screen in the real window:
// the welcome on a fresh home, the launcher behind it, the product switches
// reaching the settings tabs and the launcher, and the language switch.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { APP, closingClick, Driver, HOST, makeHome, pageReady } from "./lib/driver.mjs";
import { childrenOf, processTable } from "./lib/processes.mjs";

const DIALOG = "[data-slot=first-launch][aria-label='First launch setup']";
const TOOLS = "section[aria-label='Norvo Suite tools']";

async function withHost(firstLaunch, body) {
  const home = makeHome();
  const driver = await Driver.start(home.env);
  try {
    await driver.newSession([], HOST, { firstLaunch });
    await pageReady(driver);
    await body(driver);
  } finally {
    await driver.stop();
    home.remove();
  }
}

const present = (driver, selector) => driver.execute("return !!document.querySelector(arguments[0]);", [selector]);

async function launcherCards(driver) {
  return driver.execute("return [...document.querySelectorAll(arguments[0] + ' li button')].map((b) => b.getAttribute('aria-label'));", [TOOLS]);
}

async function pressEscape(driver) {
  await driver.request("POST", driver.sessionRoute("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }],
  });
}

function hostPid(driver) {
  const host = childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite");
  if (!host) throw new Error("no host process under the driver");
  return host.pid;
}

describe("first launch", () => {
  test("a fresh home is welcomed once: Escape leaves the dialog open, Get started shows the launcher, a restart asks nothing", async () => {
    await withHost("fresh", async (driver) => {
      await driver.waitFor(() => present(driver, DIALOG), { what: "the first-launch dialog" });
      // This build has no analytics configuration: the welcome asks nothing more.
      assert.equal(await driver.execute("return document.querySelectorAll(arguments[0] + ' [role=checkbox]').length;", [DIALOG]), 0);
      assert.equal(await present(driver, TOOLS), false, "no routed screen behind the dialog");

      // The dialog answers Escape while the key's event is delivered; the page
      // notes when that delivery is over and a frame has been drawn after it,
      // by when a dialog that took the key would show itself closing.
      await driver.execute(
        `window.__e2eEscapeAnswered = false;
         const seen = (event) => {
           if (event.key !== "Escape") return;
           window.removeEventListener("keydown", seen, true);
           setTimeout(() => requestAnimationFrame(() => (window.__e2eEscapeAnswered = true)));
         };
         window.addEventListener("keydown", seen, true);
         return true;`,
      );
      await pressEscape(driver);
      await driver.waitFor(() => driver.execute("return window.__e2eEscapeAnswered;"), { what: "the Escape key answered" });
      assert.equal(await present(driver, `${DIALOG}[data-open]`), true, "Escape closed the dialog");

      await driver.clickRole("button", "Get started");
      await driver.waitFor(async () => (await launcherCards(driver)).length === 4, { what: "the launcher's four cards" });
      assert.equal(await present(driver, DIALOG), false);
      assert.deepEqual(await launcherCards(driver), ["Open Norvo Audio", "Open Norvo Picture", "Open Norvo Video", "Read more Norvo Catalog"]);

      await driver.restartSession();
      await pageReady(driver);
      await driver.waitFor(async () => (await launcherCards(driver)).length === 4, { what: "the launcher after a restart" });
      assert.equal(await present(driver, DIALOG), false, "the dialog came back after a restart");
    });
  });

  test("Quit on a fresh home ends the host through the close guard", async () => {
    await withHost("fresh", async (driver) => {
      await driver.waitFor(() => present(driver, DIALOG), { what: "the first-launch dialog" });
      const pid = hostPid(driver);
      await closingClick(driver.clickRole("button", "Quit"));
      await driver.waitFor(() => !processTable().some((p) => p.pid === pid), { what: "the host's exit" });
    });
  });
});

describe("settings and launcher", () => {
  test("switching the catalog on adds its tab at once, and its card then opens the library with the sidebar expanded, also after a restart", async () => {
    await withHost("answered", async (driver) => {
      await driver.navigate(`${APP}/settings`);
      await pageReady(driver);
      await driver.waitForRole("[role=tab]", "Video, free beta");
      assert.equal(await driver.findByRole("[role=tab]", "Catalog, free alpha"), null);
      await driver.clickRole("switch", "Norvo Catalog");
      await driver.waitForRole("[role=tab]", "Catalog, free alpha", { what: "the catalog's tab" });
      await driver.clickRole("[role=tab]", "Catalog, free alpha");
      await driver.waitFor(() => driver.execute("return !!document.querySelector('#settings-panel-cleanup:not([hidden])')?.textContent.trim();"), { what: "the catalog's panel" });

      await driver.clickRole("button", "Keep sidebar collapsed");
      await driver.waitFor(() => present(driver, "aside[data-slot=sidebar][data-collapsed]"), { what: "a collapsed sidebar" });
      // Home by address: a pointer over the collapsed rail opens its peek panel,
      // which would take the click meant for the rail.
      await driver.navigate(`${APP}/`);
      await pageReady(driver);

      for (const round of ["before", "after a restart"]) {
        await driver.waitFor(async () => (await launcherCards(driver)).includes("Open Norvo Catalog"), { what: `the catalog's card ready to open ${round}` });
        await driver.clickRole("button", "Open Norvo Catalog");
        await driver.waitFor(async () => (await driver.execute("return location.pathname;")) === "/cleanup/library", { what: `the library ${round}` });
        assert.equal(await present(driver, "aside[data-slot=sidebar][data-collapsed]"), false, `sidebar expanded ${round}`);
        if (round === "before") {
          await driver.restartSession();
          await pageReady(driver);
          await driver.navigate(`${APP}/`);
          await pageReady(driver);
        }
      }
    });
  });

  test("choosing Deutsch changes the screen's texts at once", async () => {
    await withHost("answered", async (driver) => {
      await driver.navigate(`${APP}/settings`);
      await pageReady(driver);
      await driver.clickRole("[role=tab]", "Appearance");
      await driver.chooseOption("Language", "Deutsch", { exact: true });
      await driver.waitForRole("[role=tab]", "Darstellung", { what: "the tabs in German" });
      assert.ok(await driver.findByRole("heading", "Einstellungen"));
      assert.equal(await driver.execute("return document.documentElement.lang;"), "de");
    });
  });
});
