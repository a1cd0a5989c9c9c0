// The host services seen from the page: file-manager requests handed over by
// a second launch, local video streamed through the media scheme, and the
// archive credential kept in the session's keyring across restarts.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, HOST, invokeFromPage, makeHome, pageReady, PATIENCE_MS, recordEvents, recordedEvents } from "./lib/driver.mjs";

const REQUESTS_EVENT = "explorer-convert://requests";

// Starts the host a second time with `args` and resolves with its exit code;
// the running host takes the launch over, so this process must end by itself.
function secondLaunch(home, args) {
  const child = spawn(HOST, args, { env: { ...process.env, ...home.env }, stdio: "ignore" });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error("the second launch did not exit"));
    }, PATIENCE_MS);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

describe("file-manager requests from a second launch", () => {
  let home;
  let driver;
  let requestDir;

  before(async () => {
    home = makeHome();
    requestDir = path.join(home.env.XDG_DATA_HOME, "app.norvo.suite", "NorvoSuite", "explorer-requests");
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
    await recordEvents(driver, REQUESTS_EVENT);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("the start-up pass created the request directory and queued nothing", async () => {
    assert.ok(existsSync(requestDir), requestDir);
    assert.deepEqual(await invokeFromPage(driver, "explorer_convert_drain_requests"), { ok: true, value: [] });
  });

  test("a valid request is announced, drained once and its file is gone", async () => {
    // Sent first, the refused request shows that a second launch without a
    // usable request neither raises the event nor deletes the file; the
    // valid one after it is handled in order, so its event bounds the wait.
    const refused = path.join(requestDir, "refused.json");
    writeFileSync(refused, JSON.stringify({ version: 2, requestId: "r-0" }));
    assert.equal(await secondLaunch(home, [`--norvo-request-file=${refused}`]), 0);

    const file = path.join(requestDir, "from-file-manager.json");
    writeFileSync(
      file,
      JSON.stringify({
        version: 1,
        requestId: "  e2e-1  ",
        action: "explorer-convert",
        module: "video",
        output: { kind: "video-container", id: " mp4 " },
        paths: [" /media/clips/one.mov", "", 5, "/media/clips/two.mkv"],
        receivedAt: "2025-03-01T10:00:00.000Z",
      }),
    );
    assert.equal(await secondLaunch(home, ["--norvo-request-file", file]), 0);

    const events = await driver.waitFor(async () => {
      const seen = await recordedEvents(driver, REQUESTS_EVENT);
      return seen.length > 0 && seen;
    });
    assert.equal(events.length, 1);
    assert.equal(events[0].event, REQUESTS_EVENT);
    assert.equal(events[0].payload, null);
    assert.equal(existsSync(file), false, "the taken request's file is deleted at intake");
    assert.equal(existsSync(refused), true, "a refused request file stays");

    // The page's request dispatcher drains it at once: the trimmed request
    // names the video module, so the page goes to that module's screen.
    await driver.waitFor(async () => new URL(await driver.url()).pathname === "/video/convert", {
      what: "the request routed to the video screen",
    });
    assert.deepEqual(await invokeFromPage(driver, "explorer_convert_drain_requests"), { ok: true, value: [] });
    assert.deepEqual(await invokeFromPage(driver, "explorer_convert_ack_request", { requestId: "e2e-1" }), {
      ok: true,
      value: null,
    });
  });
});

describe("media scheme", () => {
  let home;
  let driver;
  let clip;
  let clipBytes;

  before(async () => {
    home = makeHome();
    // A space and a second dot in the name make the encoded path worth checking.
    clip = path.join(home.dir, "test clip.v1.webm");
    execFileSync(
      "ffmpeg",
      ["-v", "error", "-f", "lavfi", "-i", "testsrc=duration=6:size=320x240:rate=25",
       "-c:v", "libvpx", "-threads", "1", "-deadline", "realtime", "-b:v", "300k", "-g", "25", "-an", clip],
      { stdio: "inherit" },
    );
    clipBytes = readFileSync(clip);
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  // WebKitGTK hands no custom scheme to its media back end (a <video> whose
  // src is a media: URL fails with MEDIA_ERR_SRC_NOT_SUPPORTED before any
  // request), so the page streams the file itself: range requests through the
  // media scheme feed a MediaSource, as a player of large files on this
  // platform has to.
  test("a video streamed in ranges through the scheme plays and seeks", async () => {
    const state = await driver.executeAsync(
      `const [file, chunk, limit, done] = arguments;
       const url = window.__WEBSHELL__.convertFileSrc(file, "media");
       const statuses = [];
       const video = document.createElement("video");
       video.muted = true;
       const report = (stage, extra) => done({
         stage, statuses, readyState: video.readyState, currentTime: video.currentTime,
         duration: video.duration, error: video.error && video.error.code, ...extra,
       });
       // Reports how far it got instead of leaving the script to time out.
       const timer = setTimeout(() => report("timeout"), limit);
       const fail = (error) => { clearTimeout(timer); report("failed", { message: String(error) }); };
       const appended = (buffer, bytes) => new Promise((resolve, reject) => {
         buffer.addEventListener("updateend", resolve, { once: true });
         buffer.addEventListener("error", reject, { once: true });
         buffer.appendBuffer(bytes);
       });
       const source = new MediaSource();
       source.addEventListener("sourceopen", async () => {
         try {
           const head = await fetch(url, { method: "HEAD" });
           const size = Number(head.headers.get("content-length"));
           const buffer = source.addSourceBuffer('video/webm; codecs="vp8"');
           for (let start = 0; start < size; start += chunk) {
             const res = await fetch(url, { headers: { Range: "bytes=" + start + "-" + (start + chunk - 1) } });
             statuses.push(res.status);
             await appended(buffer, await res.arrayBuffer());
           }
           source.endOfStream();
         } catch (error) {
           fail(error);
         }
       }, { once: true });
       video.addEventListener("error", () => fail("video error"));
       video.addEventListener("loadedmetadata", () => {
         video.play().catch(fail);
         const played = () => {
           if (video.currentTime < 0.2) return;
           video.removeEventListener("timeupdate", played);
           video.addEventListener("seeked", () => {
             // Playback must go on from the new position, not stall there.
             const from = video.currentTime;
             const moved = () => {
               if (video.currentTime <= from + 0.1) return;
               clearTimeout(timer);
               report("seeked", { seekedTo: from });
             };
             video.addEventListener("timeupdate", moved);
           }, { once: true });
           video.currentTime = 4.5;
         };
         video.addEventListener("timeupdate", played);
       }, { once: true });
       video.src = URL.createObjectURL(source);
       document.body.appendChild(video);`,
      [clip, 64 * 1024, 2 * PATIENCE_MS],
    );
    assert.equal(state.stage, "seeked", JSON.stringify(state));
    const ranges = Math.ceil(clipBytes.length / (64 * 1024));
    assert.deepEqual(state.statuses, Array(ranges).fill(206));
    assert.ok(ranges > 1);
    assert.ok(Math.abs(state.duration - 6) < 0.2, `duration ${state.duration}`);
    assert.ok(Math.abs(state.seekedTo - 4.5) < 0.1, `seeked to ${state.seekedTo}`);
    assert.ok(state.currentTime > state.seekedTo && state.currentTime <= 6.01, `currentTime ${state.currentTime}`);
    assert.ok(state.readyState >= 2, `readyState ${state.readyState}`);
  });

  // The page is cross-origin to the scheme, and the answer exposes no header
  // beyond the safelisted ones, so the page sees the status, type, length and
  // bytes but not "content-range" (the scheme's own tests check that header).
  test("the page reads ranges, a whole file and errors", async () => {
    const size = clipBytes.length;
    const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");
    const answers = await driver.executeAsync(
      `const [file, size, done] = arguments;
       const url = window.__WEBSHELL__.convertFileSrc(file, "media");
       const hex = async (buf) => Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", buf)),
         (b) => b.toString(16).padStart(2, "0")).join("");
       const ask = async (target, init) => {
         const res = await fetch(target, init);
         const body = await res.arrayBuffer();
         return {
           status: res.status,
           type: res.headers.get("content-type"),
           length: res.headers.get("content-length"),
           sha: await hex(body),
           text: body.byteLength <= 64 ? new TextDecoder().decode(body) : null,
         };
       };
       Promise.all([
         ask(url, { headers: { Range: "bytes=100-199" } }),
         ask(url, { headers: { Range: "bytes=-16" } }),
         ask(url),
         ask(url, { headers: { Range: "bytes=" + size + "-" } }),
         ask(url, { method: "HEAD" }),
         ask(url + ".missing"),
         ask(window.__WEBSHELL__.convertFileSrc(file.slice(0, file.lastIndexOf("/")), "media")),
       ]).then(done, (error) => done({ error: String(error) }));`,
      [clip, size],
    );
    assert.ok(Array.isArray(answers), JSON.stringify(answers));
    const answer = (status, type, length, bytes) => ({
      status,
      type,
      length: String(length),
      sha: sha(bytes),
      text: bytes.length <= 64 ? bytes.toString() : null,
    });
    const webm = "video/webm";
    const plain = "text/plain; charset=utf-8";
    const none = Buffer.alloc(0);
    const cases = [
      ["a middle range", answer(206, webm, 100, clipBytes.subarray(100, 200))],
      ["a suffix range", answer(206, webm, 16, clipBytes.subarray(size - 16))],
      ["no range: the whole small file", answer(206, webm, size, clipBytes)],
      ["a range past the end", answer(416, webm, 0, none)],
      ["HEAD", answer(200, webm, size, none)],
      ["a missing file", answer(404, plain, 20, Buffer.from("media file not found"))],
      ["a directory", answer(400, plain, 24, Buffer.from("media path is not a file"))],
    ];
    cases.forEach(([name, expected], i) => assert.deepEqual(answers[i], expected, name));
  });
});

describe("archive credential in the keyring", () => {
  const credential = { serverUrl: "https://archive.example.test/api", token: "e2e-token-Ä", deviceId: "device-7" };
  let home;

  before(() => {
    home = makeHome();
  });

  after(() => home?.remove());

  async function withHost(fn) {
    const driver = await Driver.start(home.env);
    try {
      await driver.newSession();
      await pageReady(driver);
      return await fn(driver);
    } finally {
      await driver.stop();
    }
  }

  test("set, read back after a restart, refused change, delete", async () => {
    await withHost(async (driver) => {
      // A credential left by an earlier run must not decide this one.
      assert.deepEqual(await invokeFromPage(driver, "tamsel_credential_delete"), { ok: true, value: null });
      assert.deepEqual(await invokeFromPage(driver, "tamsel_credential_get"), { ok: true, value: null });
      assert.deepEqual(await invokeFromPage(driver, "tamsel_credential_set", { credential }), {
        ok: true,
        value: null,
      });
    });

    await withHost(async (driver) => {
      const stored = await driver.executeAsync(
        `const done = arguments[0];
         window.__WEBSHELL__.invoke("tamsel_credential_get").then(
           (value) => done({ value, keys: value && Object.keys(value) }), (error) => done({ error: String(error) }));`,
      );
      assert.deepEqual(stored, { value: credential, keys: ["serverUrl", "token", "deviceId"] });
      const refused = await invokeFromPage(driver, "tamsel_credential_set", {
        credential: { ...credential, serverUrl: "ftp://archive.example.test" },
      });
      assert.deepEqual(refused, { ok: false, error: "CREDENTIAL_INVALID" });
      assert.deepEqual(await invokeFromPage(driver, "tamsel_credential_get"), { ok: true, value: credential });

      assert.deepEqual(await invokeFromPage(driver, "tamsel_credential_delete"), { ok: true, value: null });
      assert.deepEqual(await invokeFromPage(driver, "tamsel_credential_get"), { ok: true, value: null });
      assert.deepEqual(await invokeFromPage(driver, "tamsel_credential_delete"), { ok: true, value: null });
    });
  });
});
