// The shell's plugins as the page uses them: module processes through the
// shell plugin and its scope, window operations with a window manager
// present, the reviewed close, and updates from a loopback HTTPS feed signed
// with the test feed key.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, HOST, invokeFromPage, makeHome, pageReady } from "./lib/driver.mjs";
import { makeCertificates, makeReleaseArchive, minisign } from "./lib/update-feed.mjs";

// A window manager, so that maximising and minimising have someone to act on
// them; Xvfb alone has none.
function startWindowManager() {
  const wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  return wm;
}

describe("plugins from the page", () => {
  let home;
  let driver;
  let wm;

  before(async () => {
    wm = startWindowManager();
    home = makeHome();
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
    wm?.kill();
  });

  // Spawns from the page with a real channel whose messages collect in
  // window.__sidecarEvents.
  function spawnFromPage(program, args) {
    return driver.executeAsync(
      `const [program, args, done] = arguments;
       const shell = window.__WEBSHELL__;
       const channel = new shell.Channel();
       window.__sidecarEvents = [];
       channel.onmessage = (message) => window.__sidecarEvents.push(message);
       shell.invoke("plugin:shell|spawn", { program, args, options: { sidecar: true, env: {} }, onEvent: channel })
         .then((pid) => done({ ok: true, pid }), (error) => done({ ok: false, error: String(error) }));`,
      [program, args],
    );
  }

  test("a module executable started with --gui reports ready on the spawn's channel", async () => {
    const spawned = await spawnFromPage("binaries/norvo-audio-sidecar", ["--gui"]);
    assert.equal(spawned.ok, true, spawned.error);
    assert.ok(Number.isInteger(spawned.pid) && spawned.pid > 0);

    const ready = await driver.waitFor(async () => {
      const events = await driver.execute("return window.__sidecarEvents");
      const lines = events
        .filter((e) => e.event === "Stdout")
        .flatMap((e) => e.payload.split("\n"))
        .filter((line) => line.trim() !== "");
      return lines.map((line) => JSON.parse(line)).find((message) => message.type === "ready");
    });
    assert.equal(ready.protocolVersion, 1);

    const killed = await invokeFromPage(driver, "plugin:shell|kill", { cmd: "killChild", pid: spawned.pid });
    assert.deepEqual(killed, { ok: true, value: null });
    await driver.waitFor(async () => {
      const events = await driver.execute("return window.__sidecarEvents.map((e) => e.event)");
      return events.at(-1) === "Terminated";
    });
  });

  test("a spawn outside the granted arguments or programs is refused", async () => {
    for (const [program, args] of [
      ["binaries/norvo-audio-sidecar", ["--presets"]],
      ["binaries/norvo-audio-sidecar", []],
      ["binaries/norvo-audio-sidecar", ["--gui", "--api"]],
      ["binaries/sh", ["--gui"]],
    ]) {
      const refused = await spawnFromPage(program, args);
      assert.equal(refused.ok, false, `${program} ${args.join(" ")}`);
      assert.match(refused.error, /scope|not allowed/i);
    }
  });

  test("maximise toggles and minimise is granted", async () => {
    const isMaximized = async () => (await invokeFromPage(driver, "plugin:window|is_maximized", {})).value;
    assert.equal(await isMaximized(), false);
    assert.deepEqual(await invokeFromPage(driver, "plugin:window|toggle_maximize", {}), { ok: true, value: null });
    await driver.waitFor(async () => (await isMaximized()) === true);
    assert.deepEqual(await invokeFromPage(driver, "plugin:window|toggle_maximize", {}), { ok: true, value: null });
    await driver.waitFor(async () => (await isMaximized()) === false);

    assert.deepEqual(await invokeFromPage(driver, "plugin:window|minimize", {}), { ok: true, value: null });
    await driver.waitFor(async () => (await invokeFromPage(driver, "plugin:window|is_minimized", {})).value === true);
    // Another window is not the page's to operate on.
    const foreign = await invokeFromPage(driver, "plugin:window|minimize", { label: "other" });
    assert.equal(foreign.ok, false);
  });

  // The shell never closes the window on a close request by itself: it hands
  // the request to the page as "window-close-requested", and the page's close
  // guard decides. With nothing unfinished the guard destroys the window at
  // once (a guard that keeps the window open is covered by the close-guard
  // tests); the host then ends with its only window.
  test("a close request goes through the page, whose close guard destroys the window", async () => {
    await driver.execute("window.__WEBSHELL__.invoke('plugin:window|close', {}).catch(() => {}); return true;");
    // With its only window gone the host ends, and the session with it.
    await driver.waitFor(
      async () => {
        try {
          await driver.execute("return 1");
          return false;
        } catch {
          return true;
        }
      },
      { what: "host exit" },
    );
  });
});

// ---- updates ----------------------------------------------------------------

describe("updates from the feed", () => {
  let home;
  let driver;
  let server;
  let bundle;
  const routes = new Map();

  before(async () => {
    home = makeHome();
    const certificates = makeCertificates(home.dir);
    server = https.createServer({ key: certificates.key, cert: certificates.cert }, (req, res) => {
      const answer = routes.get(req.url);
      if (!answer) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "content-type": answer.type }).end(answer.body);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const origin = `https://127.0.0.1:${server.address().port}`;

    // The host runs from a copy, so the install replaces the copy only.
    bundle = path.join(home.dir, "install", "bundle");
    mkdirSync(bundle, { recursive: true });
    copyFileSync(HOST, path.join(bundle, "Norvo-Suite"));
    chmodSync(path.join(bundle, "Norvo-Suite"), 0o755);

    const archive = makeReleaseArchive(home.dir);
    routes.set("/updates/bundle.tar.gz", { type: "application/gzip", body: archive });
    routes.set("/good.json", { type: "application/json", body: feed(origin, minisign(archive)) });
    const tampered = Buffer.from(archive);
    tampered[tampered.length - 10] ^= 0xff;
    routes.set("/bad.json", { type: "application/json", body: feed(origin, minisign(tampered)) });

    driver = await Driver.start({
      ...home.env,
      NORVO_TEST_UPDATER_ENDPOINT: `${origin}/updates/latest.json`,
      NORVO_TEST_UPDATER_CA_FILE: certificates.ca,
    });
    await driver.newSession([], path.join(bundle, "Norvo-Suite"));
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    server?.close();
    home?.remove();
  });

  function feed(origin, signature) {
    return JSON.stringify({
      version: "1.0.1",
      notes: "Fixes.",
      pub_date: "2026-01-02T03:04:05Z",
      platforms: { [`linux-${process.arch === "x64" ? "x86_64" : process.arch}`]: { url: `${origin}/updates/bundle.tar.gz`, signature } },
    });
  }

  function serveFeed(name) {
    routes.set("/updates/latest.json", routes.get(name));
  }

  // The page runs its own start-up check once; a check of the page's that
  // ends between this test's check and install replaces the update the
  // test found, and the install then asks for a new check, which it gets.
  async function checkAndInstall() {
    for (let attempt = 0; ; attempt += 1) {
      const checked = await invokeFromPage(driver, "plugin:updater|check", {});
      assert.equal(checked.ok, true, checked.error);
      const installed = await invokeFromPage(driver, "plugin:updater|download_and_install", { rid: checked.value.rid });
      if (attempt < 3 && !installed.ok && /no update with that id/.test(installed.error)) continue;
      return { checked, installed };
    }
  }

  test("an update whose signature does not match is refused and nothing changes", async () => {
    serveFeed("/bad.json");
    const before = statSync(path.join(bundle, "Norvo-Suite")).size;
    const { checked, installed } = await checkAndInstall();
    assert.equal(checked.value.version, "1.0.1");
    assert.equal(checked.value.currentVersion, "1.0.0-beta.6");
    assert.equal(installed.ok, false);
    assert.match(installed.error, /signature/i);
    assert.equal(statSync(path.join(bundle, "Norvo-Suite")).size, before);
    assert.equal(existsSync(path.join(bundle, "release.txt")), false);
  });

  test("a signed update installs into the bundle the host runs from", async () => {
    serveFeed("/good.json");
    const { installed } = await checkAndInstall();
    assert.deepEqual(installed, { ok: true, value: null });
    assert.equal(readFileSync(path.join(bundle, "release.txt"), "utf8"), "1.0.1\n");
    assert.match(readFileSync(path.join(bundle, "Norvo-Suite"), "utf8"), /Norvo Suite 1\.0\.1/);
    // Nothing of the swap is left beside the bundle.
    assert.deepEqual(readdirSync(path.dirname(bundle)), ["bundle"]);
  });
});
