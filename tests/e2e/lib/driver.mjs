// A small WebDriver client for WebKitWebDriver driving the suite's host.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { setTimeout as delay } from "node:timers/promises";

export const HOST = process.env.NORVO_E2E_HOST;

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
  return {
    dir,
    env: {
      HOME: dir,
      XDG_DATA_HOME: path.join(dir, "data"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
      XDG_CACHE_HOME: path.join(dir, "cache"),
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
    const driver = new Driver(port, child);
    for (let i = 0; i < 100; i++) {
      try {
        await driver.request("GET", "/status");
        return driver;
      } catch {
        await delay(100);
      }
    }
    child.kill();
    throw new Error("WebKitWebDriver did not start");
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
  async newSession(args = [], binary = HOST) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args },
        },
      },
    });
    this.session = value.sessionId;
    return value;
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

  async click(elementId) {
    return this.request("POST", this.sessionRoute(`/element/${elementId}/click`), {});
  }

  async waitFor(fn, { timeout = 10000, interval = 100 } = {}) {
    const until = Date.now() + timeout;
    let last;
    while (Date.now() < until) {
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await delay(interval);
    }
    throw new Error(`condition not met in ${timeout} ms (last: ${last})`);
  }

  async endSession() {
    if (!this.session) return;
    try {
      await this.request("DELETE", this.sessionRoute(""));
    } catch {
      // The browser may already be gone.
    }
    this.session = null;
  }

  async stop() {
    await this.endSession();
    this.child.kill();
  }
}

// Waits until the app page has loaded and the bridge global is in place.
export async function pageReady(driver) {
  await driver.waitFor(async () =>
    driver.execute("return document.readyState === 'complete' && !!window.__WEBSHELL__"),
  );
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

Driver.prototype.waitForRole = async function waitForRole(role, name, options = {}) {
  return this.waitFor(() => this.findByRole(role, name, options), options);
};

// Errors of a click that did not happen because the element was still
// moving into place (a popup opening, content scrolling); a person would
// simply click again a moment later.
const TRANSIENT_CLICK_ERRORS = new Set(["element not interactable", "element click intercepted"]);

Driver.prototype.clickElement = async function clickElement(element, { timeout = 5000 } = {}) {
  const id = Object.values(element)[0];
  const until = Date.now() + timeout;
  for (;;) {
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
  const element = await this.waitForRole(role, name, options);
  return this.clickElement(element);
};

Driver.prototype.attribute = async function attribute(element, name) {
  return this.execute("return arguments[0].getAttribute(arguments[1]);", [element, name]);
};

Driver.prototype.pageText = async function pageText() {
  return this.execute("return document.body.innerText;");
};
