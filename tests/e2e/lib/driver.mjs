// A small WebDriver client for WebKitWebDriver driving the suite's host.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { setTimeout as delay } from "node:timers/promises";

import { descendantsOf, endProcesses, treeOf } from "./processes.mjs";
import { seedVideoCapabilities } from "./videoProbe.mjs";

export const HOST = process.env.NORVO_E2E_HOST;
export const APP = "app://localhost";

// Every wait below ends as soon as the page shows what it waits for; a
// limit only bounds a page that never will. The limits are generous so a
// machine busy with other work is slower, never failing: a wait that
// follows a long piece of work takes its limit from `allowance`.
export const PATIENCE_MS = 60_000;

// How long a host has to close once its session ends.
const SESSION_END_GRACE_MS = 10_000;

/**
 * A limit that grows with the work: a base plus so long for each item, three
 * times over. The per-item figures are what a quiet machine needs; a shared
 * CI machine running the sanitizer build's media tests beside these ran a
 * batch at a fifth of that speed. Work that stops is caught sooner, by the
 * stall check in `waitForProgress`, so the limit can be wide.
 */
export function allowance(items, perItemMs, baseMs = PATIENCE_MS) {
  return 3 * (baseMs + items * perItemMs);
}

/**
 * The machine's load and free memory, for the message of a wait that ran
 * out: it tells a starved machine from a page that never got there.
 */
export function machineState() {
  const [one, five] = os.loadavg();
  const freeMiB = Math.round(os.freemem() / 2 ** 20);
  return `load ${one.toFixed(1)} (5 min ${five.toFixed(1)}) on ${os.cpus().length} cores, ${freeMiB} MiB free`;
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// A fresh home for one test: the host's data, local storage and logs live
// below it, so tests never see each other's state.
export function makeHome() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "norvo-e2e-"));
  seedVideoCapabilities(path.join(dir, "cache"));
  return {
    dir,
    env: {
      HOME: dir,
      XDG_DATA_HOME: path.join(dir, "data"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
      XDG_CACHE_HOME: path.join(dir, "cache"),
      // The quiet update check at start-up asks a loopback port where nobody
      // listens, never the real feed; update tests serve a feed of their own.
      NORVO_TEST_UPDATER_ENDPOINT: "https://127.0.0.1:9/updates/latest.json",
    },
    remove() {
      // WebKit's helper processes may still be writing below it as the host
      // exits; a removal that races them is tried again. A temporary folder
      // that still cannot go is left behind with a warning: it says nothing
      // about the behaviour under test.
      try {
        rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      } catch (error) {
        console.warn(`e2e: could not remove ${dir}: ${error.message}`);
      }
    },
  };
}

export class Driver {
  static async start(env = {}) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: { ...process.env, ...env },
      stdio: ["ignore", "inherit", "inherit"],
    });
    let exited = null;
    child.on("exit", (code, signal) => (exited = signal ?? code));
    const driver = new Driver(port, child);
    // The driver is ready once it answers its status; it is given up on
    // only when it has exited or stayed silent for the whole limit.
    const until = Date.now() + PATIENCE_MS;
    for (;;) {
      try {
        const status = await driver.request("GET", "/status");
        if (status?.ready !== false) return driver;
      } catch {
        // Not listening yet.
      }
      if (exited !== null || Date.now() >= until) break;
      await delay(100);
    }
    child.kill();
    throw new Error(exited !== null ? `WebKitWebDriver exited (${exited})` : "WebKitWebDriver did not answer");
  }

  constructor(port, child) {
    this.base = `http://127.0.0.1:${port}`;
    this.child = child;
    this.session = null;
  }

  async request(method, route, body) {
    const res = await fetch(this.base + route, {
      method,
      headers: body ? { "content-type": "application/json" } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await res.json();
    if (!res.ok) {
      const err = new Error(`${method} ${route}: ${json.value?.error}: ${json.value?.message}`);
      err.webdriver = json.value;
      throw err;
    }
    return json.value;
  }

  // `binary` lets a test run a copy of the host, e.g. one it may update.
  // Every session starts past the first-launch dialog (its answers are
  // stored before the first screen test) unless `firstLaunch` is "fresh".
  async newSession(args = [], binary = HOST, { firstLaunch = "answered" } = {}) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args },
          // A page script that waits for the host (a module's answer, a file
          // read) ends with that answer; the limit only stops one that never
          // comes, and must not cut short a slow but working one.
          timeouts: { script: 5 * PATIENCE_MS, pageLoad: 5 * PATIENCE_MS, implicit: 0 },
        },
      },
    });
    this.session = value.sessionId;
    this.sessionOptions = { args, binary, firstLaunch };
    // The host the driver started for this session, ended with it below.
    this.sessionProcesses = descendantsOf(this.child.pid);
    if (firstLaunch === "answered") await answerFirstLaunch(this);
    return value;
  }

  /**
   * Ends the session, and with it the host and its module processes, then
   * starts the host again the same way: nothing the last test left running
   * or open survives. Local storage on disk does; see `resetPage`.
   */
  async restartSession() {
    const { args, binary, firstLaunch } = this.sessionOptions ?? {};
    await this.endSession();
    return this.newSession(args, binary, { firstLaunch });
  }

  sessionRoute(route) {
    return `/session/${this.session}${route}`;
  }

  async execute(script, args = []) {
    return this.request("POST", this.sessionRoute("/execute/sync"), { script, args });
  }

  // Runs an async function body; `done` is the last argument.
  async executeAsync(script, args = []) {
    return this.request("POST", this.sessionRoute("/execute/async"), { script, args });
  }

  async navigate(url) {
    return this.request("POST", this.sessionRoute("/url"), { url });
  }

  async url() {
    return this.request("GET", this.sessionRoute("/url"));
  }

  async refresh() {
    return this.request("POST", this.sessionRoute("/refresh"), {});
  }

  // Finds one element by CSS selector or XPath; returns its WebDriver id.
  async find(value, using = "css selector") {
    const element = await this.request("POST", this.sessionRoute("/element"), { using, value });
    return Object.values(element)[0];
  }

  /** Clicks the element with that WebDriver id; see `clickElement`. */
  async click(elementId) {
    return this.clickElement({ [ELEMENT_KEY]: elementId });
  }

  /**
   * Asks `fn` until it answers with something truthy and returns that. The
   * limit bounds a page that never gets there; `what` names the wait in
   * the error, and `explain`, when given, adds what the page showed then.
   */
  async waitFor(fn, { timeout = PATIENCE_MS, interval = 100, what = "condition", explain } = {}) {
    const until = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      if (Date.now() >= until) break;
      await delay(interval);
    }
    const shown = explain ? `; the page showed: ${await Promise.resolve().then(explain).catch((e) => `nothing readable (${e.message})`)}` : "";
    throw new Error(`${what} not met in ${timeout} ms (last: ${last}${shown}; ${machineState()})`);
  }

  /**
   * Waits for a long piece of work that reports its progress: `read` returns
   * {done, progress} where progress is anything that changes while the work
   * moves (a count, a gauge's value). The wait fails when the progress has
   * stood still for `stall` ms, or past the overall `timeout`, which the
   * caller scales with the work; a slow machine moves slower, not never.
   */
  async waitForProgress(read, { stall = 2 * PATIENCE_MS, timeout, interval = 250, what = "work" } = {}) {
    const until = timeout === undefined ? Infinity : Date.now() + timeout;
    let seen;
    let movedAt = Date.now();
    let last;
    for (;;) {
      try {
        last = await read();
        if (last?.done) return last;
        const now = JSON.stringify(last?.progress);
        if (now !== seen) {
          seen = now;
          movedAt = Date.now();
        }
      } catch (e) {
        last = e;
      }
      if (Date.now() - movedAt >= stall) {
        throw new Error(`${what} stood still for ${stall} ms (last: ${JSON.stringify(last) ?? last}; ${machineState()})`);
      }
      if (Date.now() >= until) {
        throw new Error(`${what} not finished in ${timeout} ms (last: ${JSON.stringify(last) ?? last}; ${machineState()})`);
      }
      await delay(interval);
    }
  }

  /**
   * Ends the session and the host with it. The host is given time to close
   * as a person's would (it saves what it keeps on the way out); one still
   * running after that, as a host whose page crashed is, is killed with
   * every process below it.
   */
  async endSession() {
    if (!this.session) return;
    const started = treeOf(this.sessionProcesses ?? []);
    try {
      await this.request("DELETE", this.sessionRoute(""));
    } catch {
      // The browser may already be gone.
    }
    this.session = null;
    this.sessionProcesses = [];
    const killed = await endProcesses(started, SESSION_END_GRACE_MS);
    if (killed.length > 0) console.warn(`e2e: ${killed.length} process(es) of the ended session were still running and were killed`);
  }

  async stop() {
    await this.endSession();
    this.child.kill();
  }
}

// Waits until the app page has loaded and the bridge global is in place.
export async function pageReady(driver) {
  await driver.waitFor(
    async () => driver.execute("return document.readyState === 'complete' && !!window.__WEBSHELL__"),
    { what: "page ready" },
  );
}

// The settings of an installation past its first start: the welcome is
// accepted and the analytics question answered.
export const SETTINGS_KEY = "norvo-suite::settings";
export const FIRST_LAUNCH_ANSWERED = Object.freeze({ "__shell:terms-accepted.v1": true, "__shell:analytics-consent-resolved": true });

/** The stored settings text with the first launch answered, plus `entries` ("<namespace>:<key>" to value). */
export function settingsWith(entries = {}) {
  return JSON.stringify({ ...FIRST_LAUNCH_ANSWERED, ...entries });
}

// Shows one of the app's own files as a plain document, where no app code
// runs that could write its state over what a test stores.
async function toPlainDocument(driver) {
  const file = await driver
    .execute("return document.querySelector('script[src]')?.getAttribute('src') ?? null")
    .catch(() => null);
  if (!file) return false;
  await driver.navigate(new URL(file, `${APP}/`).href);
  await driver.waitFor(
    () => driver.execute("return document.readyState === 'complete' && document.contentType !== 'text/html'"),
    { what: "a plain document" },
  );
  return true;
}

/**
 * Stores the first-launch answers beside whatever settings the page has and
 * loads the page again where it was, now without the dialog.
 */
export async function answerFirstLaunch(driver) {
  await pageReady(driver);
  const back = await driver.url();
  await toPlainDocument(driver);
  await driver.execute(
    `const [key, answers] = arguments;
     let settings = {};
     try { settings = JSON.parse(localStorage.getItem(key) ?? "{}") ?? {}; } catch {}
     localStorage.setItem(key, JSON.stringify({ ...settings, ...answers }));
     return true;`,
    [SETTINGS_KEY, FIRST_LAUNCH_ANSWERED],
  );
  await driver.navigate(back);
  await pageReady(driver);
}

/**
 * Puts the page back to a fresh start at `route`: a new document with empty
 * local and session storage, so what one test left behind (an open popup, a
 * wizard half way, a saved flow) cannot decide the next. The storage is
 * cleared from one of the app's own files shown as a plain document, where
 * no app code runs that could save its state again on the way out.
 */
export async function resetPage(driver, route = "/", { storage = {} } = {}) {
  await toPlainDocument(driver);
  // `storage` is what the fresh page finds stored, e.g. a setting under test;
  // the first-launch answers are kept unless the test stores settings of its own.
  storage = { [SETTINGS_KEY]: settingsWith(), ...storage };
  await driver.execute(
    "localStorage.clear(); sessionStorage.clear(); for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, value); return true;",
    [storage],
  );
  await driver.navigate(`${APP}${route}`);
  await pageReady(driver);
}

// Starts keeping, in the page, every delivery of `event`, so a test can wait
// for deliveries with `recordedEvents` without a long-running script.
export async function recordEvents(driver, event) {
  const result = await driver.executeAsync(
    `const [event, done] = arguments;
     window.__e2eEvents = window.__e2eEvents || {};
     const seen = (window.__e2eEvents[event] = []);
     window.__WEBSHELL__.event.listen(event, (e) => seen.push(e))
       .then(() => done({ ok: true }), (error) => done({ ok: false, error: String(error) }));`,
    [event],
  );
  if (!result.ok) throw new Error(`listening to ${event} failed: ${result.error}`);
}

export async function recordedEvents(driver, event) {
  return driver.execute("return (window.__e2eEvents && window.__e2eEvents[arguments[0]]) || []", [event]);
}

// Calls a bridge command from the page and reports {ok, value} or {ok:false, error}.
export async function invokeFromPage(driver, cmd, args) {
  return driver.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__WEBSHELL__.invoke(cmd, args ?? undefined)
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    [cmd, args ?? null],
  );
}

// Elements by role and accessible name, the way a person finds them: the
// name is aria-label, else the text of aria-labelledby, else the visible text.
const FIND_BY_ROLE = `
  const [role, name, exact] = arguments;
  const selectors = {
    button: "button, [role=button]",
    checkbox: "input[type=checkbox], [role=checkbox]",
    switch: "[role=switch]",
    radio: "input[type=radio], [role=radio]",
    textbox: "input:not([type]), input[type=text], textarea, [role=textbox]",
    progressbar: "[role=progressbar]",
    heading: "h1, h2, h3, [role=heading]",
    status: "[role=status]",
    alert: "[role=alert]",
  };
  const accessibleName = (el) => {
    const label = el.getAttribute("aria-label");
    if (label) return label.trim();
    const by = el.getAttribute("aria-labelledby");
    if (by) return by.split(/\\s+/).map((id) => document.getElementById(id)?.textContent ?? "").join(" ").trim();
    return (el.textContent ?? "").replace(/\\s+/g, " ").trim();
  };
  const visible = (el) => !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
  for (const el of document.querySelectorAll(selectors[role] ?? role)) {
    if (!visible(el)) continue;
    const text = accessibleName(el);
    if (exact ? text === name : text.includes(name)) return el;
  }
  return null;`;

Driver.prototype.findByRole = async function findByRole(role, name, { exact = true } = {}) {
  return this.execute(FIND_BY_ROLE, [role, name, exact]);
};

// The headings in view, which say which screen or state a wait ended on.
const SHOWN_HEADINGS = `return [...document.querySelectorAll("h1, h2, h3, [role=heading]")]
  .map((heading) => heading.innerText.trim()).filter(Boolean).join(" | ");`;

Driver.prototype.waitForRole = async function waitForRole(role, name, options = {}) {
  return this.waitFor(() => this.findByRole(role, name, options), {
    what: `${role} "${name}"`,
    explain: () => this.execute(SHOWN_HEADINGS),
    ...options,
  });
};

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

// Errors of a click that did not happen because the element was still
// moving into place (a popup opening, content scrolling, a busy machine
// laying the page out); a person would simply click again a moment later.
const TRANSIENT_CLICK_ERRORS = new Set(["element not interactable", "element click intercepted"]);

/**
 * Waits for a click that closes the window. WebDriver may answer it after the
 * window is gone ("no such window"), or lose the browser while answering
 * ("unknown error" with no message); either means the click was taken. The
 * caller then waits for the exit it expects, so a click that did nothing
 * still fails there.
 */
export async function closingClick(click) {
  try {
    await click;
  } catch (error) {
    const { error: code, message } = error.webdriver ?? {};
    if (code !== "no such window" && !(code === "unknown error" && !message)) throw error;
  }
}

// Where the element is and whether it is still moving: a word while it is
// not in the document, has no box or runs a finite animation or transition
// (on itself or a container), else its box. An endless animation, such as
// a spinner, never settles and does not count. With the second argument
// set, an element whose middle a pointer cannot reach (cut off by the edge
// of the content that scrolls, behind the status bar) is first scrolled to
// the middle of its scrolling content, as a person would before clicking.
const ELEMENT_PLACE = `
  const [el, reveal] = arguments;
  if (!el.isConnected) return "detached";
  if (reveal) {
    const box = el.getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    const reachable = hit && (el.contains(hit) || (hit.tagName === "LABEL" && hit.contains(el)));
    if (!reachable) el.scrollIntoView({ block: "center", inline: "nearest", behavior: "instant" });
  }
  for (let node = el; node; node = node.parentElement) {
    for (const animation of node.getAnimations()) {
      const timing = animation.effect?.getComputedTiming?.();
      if (animation.playState === "running" && timing && timing.iterations !== Infinity) return "moving";
    }
  }
  const box = el.getBoundingClientRect();
  if (box.width === 0 && box.height === 0) return "no box";
  return [box.x, box.y, box.width, box.height].map((v) => Math.round(v)).join(",");`;

/**
 * Waits until the element stands still: in the document, within reach of
 * a pointer, not animating, and at the same place in two readings in a row.
 * A click aimed at an element on its way somewhere lands wherever the
 * element was, so clicks wait for this. An element that never settles is
 * clicked anyway once the limit passes; WebDriver then says what is wrong.
 */
Driver.prototype.settled = async function settled(element, { timeout = PATIENCE_MS } = {}) {
  const until = Date.now() + timeout;
  let before = null;
  let reveal = true;
  for (;;) {
    const place = await this.execute(ELEMENT_PLACE, [element, reveal]);
    reveal = false;
    if (place === "detached") throw new ElementGone();
    if (place.includes(",") && place === before) return;
    if (Date.now() >= until) return;
    before = place;
    await delay(50);
  }
};

/** The element was taken out of the page (re-rendered or closed) before it was clicked. */
export class ElementGone extends Error {
  constructor() {
    super("the element left the page before it could be clicked");
  }
}

// Whether the element would turn a click away: a disabled control (or one
// in a disabled fieldset) drops a pointer's click, and one marked
// aria-disabled (the wizards' Start while their Review list loads) takes it
// only to refuse it. Either way the click is lost without a word and the
// test goes on as if it had landed.
const ELEMENT_DISABLED = `
  const el = arguments[0];
  if (!el.isConnected) return "detached";
  return el.disabled === true || el.matches(":disabled") || el.getAttribute("aria-disabled") === "true";`;

// What a person would read on a control that stays disabled: its own text
// and the hint it points to, which says what the page is waiting for.
const DISABLED_ELEMENT_TEXT = `
  const el = arguments[0];
  const own = (el.getAttribute("aria-label") || el.textContent || "").trim().slice(0, 80);
  const hints = (el.getAttribute("aria-describedby") || "").split(/\\s+/).filter(Boolean)
    .map((id) => document.getElementById(id)?.textContent?.trim()).filter(Boolean);
  return hints.length > 0 ? own + " (hint: " + hints.join("; ") + ")" : own;`;

/** The element stayed disabled until the limit passed, so the click would have been lost. */
export class ElementDisabled extends Error {
  constructor(timeout, what = "") {
    super(`the element${what ? ` "${what}"` : ""} was still disabled after ${timeout} ms, so a click would not have been taken`);
  }
}

/**
 * Waits until the element takes clicks. A control stays disabled while the
 * page is still busy with what came before (a list still loading, a request
 * under way), which a busy machine draws out; a person waits for it too.
 */
Driver.prototype.enabled = async function enabled(element, { timeout = PATIENCE_MS, interval = 100 } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    const disabled = await this.execute(ELEMENT_DISABLED, [element]);
    if (disabled === "detached") throw new ElementGone();
    if (!disabled) return;
    if (Date.now() >= until) throw new ElementDisabled(timeout, await this.execute(DISABLED_ELEMENT_TEXT, [element]).catch(() => ""));
    await delay(interval);
  }
};

/**
 * Clicks the element as a pointer would, once it takes clicks and has
 * settled. A click the page could not take yet (the element still moving
 * into place or covered by something on its way out) is tried again,
 * settling first, until the limit passes.
 */
Driver.prototype.clickElement = async function clickElement(element, { timeout = PATIENCE_MS } = {}) {
  const id = Object.values(element)[0];
  const until = Date.now() + timeout;
  for (;;) {
    await this.enabled(element, { timeout: Math.max(0, until - Date.now()) });
    await this.settled(element, { timeout: Math.max(0, until - Date.now()) });
    try {
      return await this.request("POST", this.sessionRoute(`/element/${id}/click`), {});
    } catch (error) {
      if (!TRANSIENT_CLICK_ERRORS.has(error.webdriver?.error) || Date.now() >= until) throw error;
      await delay(100);
    }
  }
};

/** Waits for the element with that role and name and clicks it as a pointer would. */
Driver.prototype.clickRole = async function clickRole(role, name, options = {}) {
  const until = Date.now() + (options.timeout ?? PATIENCE_MS);
  for (;;) {
    const element = await this.waitForRole(role, name, { ...options, timeout: Math.max(0, until - Date.now()) });
    try {
      return await this.clickElement(element, { timeout: Math.max(0, until - Date.now()) });
    } catch (error) {
      // Drawn anew while it settled: the same role and name is found again.
      if (!(error instanceof ElementGone) || Date.now() >= until) throw error;
    }
  }
};

// Clicks the button named `name` until its state attribute says `wanted`,
// and returns the button. A click a busy page did not take (the button
// drawn anew, the layout moving under the pointer) is made again, as a
// person clicks again when nothing happened; a click that was taken is
// never repeated, so a toggle is not flipped back.
async function bringButtonTo(driver, name, attribute, wanted, { exact = true, timeout = PATIENCE_MS } = {}) {
  const reached = async (button) => ((await driver.attribute(button, attribute)) === "true") === wanted;
  return driver.waitFor(
    async () => {
      const button = await driver.findByRole("button", name, { exact });
      if (!button) return null;
      if (await reached(button)) return button;
      await driver.clickElement(button, { timeout: 5000 });
      // A click is answered within a frame or two; only a lost one is made again.
      return driver.waitFor(async () => ((await reached(button)) ? button : null), { timeout: 2000 }).catch(() => null);
    },
    { timeout, interval: 250, what: `${name} ${attribute}=${wanted}` },
  );
}

/** Turns the toggle button named `name` on (or off with `on: false`). */
Driver.prototype.press = async function press(name, { on = true, ...options } = {}) {
  return bringButtonTo(this, name, "aria-pressed", on, options);
};

/** Opens the section behind the button named `name` (a collapsible card, a toggled panel). */
Driver.prototype.expand = async function expand(name, options = {}) {
  return bringButtonTo(this, name, "aria-expanded", true, options);
};

// What a list offers and any alert beside it, for a choice that never came.
const OFFERED_OPTIONS = `
  const squeeze = (el) => el.textContent.replace(/\\s+/g, " ").trim();
  const options = [...document.querySelectorAll("[role=option]")].slice(0, 12).map(squeeze);
  const alerts = [...document.querySelectorAll("[role=alert]")].map(squeeze).filter(Boolean);
  return "options [" + options.join(" | ") + "]" + (alerts.length ? "; alerts [" + alerts.join(" | ") + "]" : "");`;

/**
 * Chooses `option` in the drop-down list named `name`: opens it, clicks the
 * option once its popup has settled, and waits until the list has closed
 * and shows the choice. Returns the option's text as the list offered it.
 */
Driver.prototype.chooseOption = async function chooseOption(name, option, { exact = false, timeout = PATIENCE_MS } = {}) {
  let trigger = await this.waitForRole("[role=combobox]", name, { timeout });
  // A list drawn anew while its choices load leaves the element found first
  // behind: it is looked up again by its name. After the choice the name may
  // have changed with it (a language list names itself in the new language),
  // so the close is judged by the element still shown, or by the option gone.
  const shown = async () => {
    try {
      if (await this.execute("return arguments[0].isConnected;", [trigger])) return trigger;
    } catch {
      // Gone from the page: looked up again below.
    }
    return null;
  };
  let element;
  await this.waitFor(
    async () => {
      if (!(await shown())) trigger = await this.waitForRole("[role=combobox]", name, { timeout: 5000 });
      if ((await this.attribute(trigger, "aria-expanded")) !== "true") await this.clickElement(trigger, { timeout: 5000 });
      element = await this.waitForRole("[role=option]", option, { exact, timeout: 5000 });
      return element;
    },
    { timeout, what: `option ${option} offered in ${name}`, explain: () => this.execute(OFFERED_OPTIONS) },
  );
  const text = await this.execute("return arguments[0].textContent;", [element]);
  await this.clickElement(element, { timeout });
  await this.waitFor(
    async () => {
      if (await this.findByRole("[role=option]", option, { exact })) return false;
      const still = await shown();
      return !still || (await this.attribute(still, "aria-expanded")) !== "true";
    },
    { timeout, what: `${name} closed` },
  );
  return text;
};

Driver.prototype.attribute = async function attribute(element, name) {
  return this.execute("return arguments[0].getAttribute(arguments[1]);", [element, name]);
};

Driver.prototype.pageText = async function pageText() {
  return this.execute("return document.body.innerText;");
};
