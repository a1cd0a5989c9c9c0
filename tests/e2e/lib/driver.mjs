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
      // exits; a removal that races them is tried again.
      rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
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

  async newSession(args = []) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: HOST, args },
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

// Calls a bridge command from the page and reports {ok, value} or {ok:false, error}.
export async function invokeFromPage(driver, cmd, args) {
  return driver.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__WEBSHELL__.invoke(cmd, args ?? undefined)
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    [cmd, args ?? null],
  );
}
