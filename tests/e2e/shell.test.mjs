// The application shell on the real host: the title bar's window controls
// act on the real window, the sidebar and reloads keep the route, and the
// chosen theme is on the page before the app's own code runs.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readlinkSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { APP, closingClick, Driver, HOST, invokeFromPage, makeHome, PATIENCE_MS } from "./lib/driver.mjs";

// Maximising and minimising are requests to the window manager; a bare X
// server has none, so the window would never change state. Openbox stands in
// for the desktop's manager for as long as these tests run.
async function startWindowManager() {
  const ready = path.join(os.tmpdir(), `norvo-e2e-wm-${process.pid}`);
  const child = spawn("openbox", ["--sm-disable", "--startup", `touch ${ready}`], { stdio: "ignore" });
  const failed = new Promise((_, reject) => child.on("error", reject));
  const until = Date.now() + PATIENCE_MS;
  while (!existsSync(ready)) {
    if (Date.now() > until) throw new Error("openbox did not start");
    await Promise.race([failed, new Promise((r) => setTimeout(r, 50))]);
  }
  return {
    stop() {
      child.kill();
      rmSync(ready, { force: true });
    },
  };
}

// The host process WebKitWebDriver started for the session.
function hostPid(driver) {
  const children = readFileSync(`/proc/${driver.child.pid}/task/${driver.child.pid}/children`, "utf8")
    .trim()
    .split(/\s+/)
    .filter(Boolean);
  const host = children.find((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === HOST;
    } catch {
      return false;
    }
  });
  if (!host) throw new Error("no host process under the driver");
  return Number(host);
}

function processGone(pid) {
  try {
    const state = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]?.[0];
    return state === "Z" || state === "X";
  } catch {
    return true;
  }
}

async function appReady(driver) {
  await driver.waitFor(() =>
    driver.execute(
      "return document.readyState === 'complete' && !!document.querySelector('[data-slot=title-bar]') && !!document.querySelector('[data-slot=sidebar]')",
    ),
  );
}

async function windowState(driver, question) {
  const answer = await invokeFromPage(driver, `plugin:window|${question}`, { label: "main" });
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
}

const control = (label) => `[data-slot=title-bar] button[aria-label="${label}"]`;

// A module's group is named "<name> module", with its sticker after a comma.
const moduleGroup = (name) =>
  `//nav[@aria-label='Main navigation']//button[@aria-label='${name} module' or starts-with(@aria-label, '${name} module,')]`;
// A route inside a module's open group, by its visible text (expanded
// entries carry no aria-label; their text is their accessible name).
const routeIn = (name, text) => `${moduleGroup(name)}/following-sibling::div//button[normalize-space(.)='${text}']`;

async function shownRoute(driver) {
  return driver.execute(`return {
    path: location.pathname,
    title: document.querySelector('[data-slot=title-bar]').textContent,
    current: [...document.querySelectorAll('nav [aria-current=page]')].map((b) => b.textContent.trim()),
  }`);
}

// One host with a fresh home for the tests of a describe block.
function sessionFor() {
  const state = {};
  before(async () => {
    state.home = makeHome();
    state.driver = await Driver.start(state.home.env);
    await state.driver.newSession();
    await appReady(state.driver);
  });
  after(async () => {
    await state.driver?.stop();
    state.home?.remove();
  });
  return state;
}

let wm;
before(async () => {
  wm = await startWindowManager();
});
after(() => wm?.stop());

describe("title bar window controls", () => {
  const session = sessionFor();

  test("maximise toggles the real window's maximised state", async () => {
    const { driver } = session;
    const width = () => driver.execute("return window.innerWidth");
    assert.equal(await windowState(driver, "is_maximized"), false);
    const restoredWidth = await width();

    await driver.click(await driver.find(control("Maximize or restore window")));
    await driver.waitFor(() => windowState(driver, "is_maximized"));
    // The page is laid out at the new size before the next click, which
    // would otherwise aim at where the button was.
    await driver.waitFor(async () => (await width()) > restoredWidth);

    await driver.click(await driver.find(control("Maximize or restore window")));
    await driver.waitFor(async () => !(await windowState(driver, "is_maximized")));
    await driver.waitFor(async () => (await width()) === restoredWidth);
  });

  // Last in this session: the page has no way back from the taskbar.
  test("minimise iconifies the real window", async () => {
    const { driver } = session;
    assert.equal(await windowState(driver, "is_minimized"), false);
    // WebDriver's element click waits for the page to render after the
    // click, and an iconified window renders nothing, so that click would
    // never answer. The button is pressed from the page instead: the same
    // click handler runs.
    const pressed = await driver.execute(
      "const button = document.querySelector(arguments[0]); button?.click(); return !!button;",
      [control("Minimize window")],
    );
    assert.equal(pressed, true);
    await driver.waitFor(() => windowState(driver, "is_minimized"));
  });
});

describe("navigation and close", () => {
  const session = sessionFor();

  test("the sidebar navigates between module routes, and back", async () => {
    const { driver } = session;
    await driver.navigate(`${APP}/`);
    await appReady(driver);

    await driver.click(await driver.find(moduleGroup("Audio"), "xpath"));
    await driver.click(await driver.find(routeIn("Audio", "Convert"), "xpath"));
    let shown = await driver.waitFor(async () => {
      const route = await shownRoute(driver);
      return route.path === "/audio/convert" && route;
    });
    assert.match(shown.title, /Audio · Convert/);
    assert.deepEqual(shown.current, ["Convert"]);

    await driver.click(await driver.find(moduleGroup("Picture"), "xpath"));
    await driver.click(await driver.find(routeIn("Picture", "Compress"), "xpath"));
    shown = await driver.waitFor(async () => {
      const route = await shownRoute(driver);
      return route.path === "/pictures/compress" && route;
    });
    assert.match(shown.title, /Picture · Compress/);
    assert.deepEqual(shown.current, ["Compress"]);

    // The sidebar's moves are history entries: going back shows the last screen.
    await driver.request("POST", driver.sessionRoute("/back"), {});
    shown = await driver.waitFor(async () => {
      const route = await shownRoute(driver);
      return route.path === "/audio/convert" && route;
    });
    assert.match(shown.title, /Audio · Convert/);
  });

  test("a reload on a deep route comes back to it", async () => {
    const { driver } = session;
    await driver.navigate(`${APP}/`);
    await appReady(driver);
    await driver.click(await driver.find(moduleGroup("Video"), "xpath"));
    await driver.click(await driver.find(routeIn("Video", "Compress"), "xpath"));
    await driver.waitFor(async () => (await shownRoute(driver)).path === "/video/compress");

    await driver.refresh();
    await appReady(driver);
    assert.equal(await driver.url(), `${APP}/video/compress`);
    const shown = await shownRoute(driver);
    assert.match(shown.title, /Video · Compress/);
    assert.deepEqual(shown.current, ["Compress"]);
  });

  // Last: the session ends here. With no job running, close does not ask.
  test("close in the title bar ends the host at once", async () => {
    const { driver } = session;
    const pid = hostPid(driver);
    const button = await driver.find(control("Close window"));
    await closingClick(driver.click(button));
    await driver.waitFor(() => processGone(pid));
  });
});

// The element once the page shows it (the settings screen and its panels load on first display).
const elementShown = (driver, xpath) =>
  driver.waitFor(() => driver.find(xpath, "xpath").catch(() => null), { what: xpath });

describe("theme", () => {
  const bootTheme = `const entry = performance.getEntriesByName("norvo:boot-theme")[0];
    return entry ? entry.detail : null;`;
  const rootTheme = `const root = document.documentElement;
    return { palette: root.getAttribute("data-theme"), dark: root.classList.contains("dark") };`;

  test("the chosen theme survives a restart and is on the page before the app runs", async () => {
    const home = makeHome();
    try {
      const first = await Driver.start(home.env);
      try {
        await first.newSession();
        await appReady(first);
        // The first start has nothing stored: the boot script's defaults.
        assert.deepEqual(await first.execute(bootTheme), { palette: "norvo-suite", dark: true });

        await first.click(await elementShown(first, `//aside[@data-slot='sidebar']//button[normalize-space(.)='Settings']`));
        await first.click(await elementShown(first, `//*[@role='tab'][normalize-space(.)='Appearance']`));
        await first.click(await elementShown(first, `//*[@role='listbox'][@aria-label='Color theme']//*[@role='option'][.//span[normalize-space(.)='Nord']]`));
        await first.click(await elementShown(first, `//*[@aria-label='Color mode']//button[normalize-space(.)='Light']`));
        await first.waitFor(async () => {
          const now = await first.execute(rootTheme);
          return now.palette === "nord" && now.dark === false;
        });
      } finally {
        await first.stop();
      }

      const second = await Driver.start(home.env);
      try {
        await second.newSession();
        await appReady(second);
        // What the root carried before the app's first module ran (so what
        // the first paint showed), then what the app settled on.
        assert.deepEqual(await second.execute(bootTheme), { palette: "nord", dark: false });
        assert.deepEqual(await second.execute(rootTheme), { palette: "nord", dark: false });
      } finally {
        await second.stop();
      }
    } finally {
      home.remove();
    }
  });
});
