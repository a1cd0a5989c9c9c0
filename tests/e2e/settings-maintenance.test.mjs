// The General tab's maintenance cards in the real window: updates from a
// loopback HTTPS feed signed with the test feed key (and the quiet check at
// start-up), feedback to a loopback stand-in of the feedback service and the
// analytics ingestion, and the conversion log the audio module writes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, describe, test } from "node:test";

import { APP, Driver, HOST, makeHome, pageReady, resetPage, settingsWith } from "./lib/driver.mjs";
import { makeCertificates, makeReleaseArchive, minisign } from "./lib/update-feed.mjs";

const UPDATE_NOTICE = "Version 1.0.1 is available. Open Settings to install.";

async function waitForText(driver, text, what = text) {
  return driver.waitFor(async () => (await driver.pageText()).includes(text), { what });
}

async function typeInto(driver, label, text) {
  const element = await driver.waitFor(
    () => driver.execute("return [...document.querySelectorAll('input, textarea')].find((el) => el.getAttribute('aria-label') === arguments[0]) ?? null", [label]),
    { what: `field ${label}` },
  );
  const id = Object.values(element)[0];
  await driver.request("POST", driver.sessionRoute(`/element/${id}/clear`), {});
  await driver.request("POST", driver.sessionRoute(`/element/${id}/value`), { text });
}

describe("updates card", () => {
  let home;
  let driver;
  let server;
  let bundle;
  const routes = new Map();
  let feedRequests = 0;

  before(async () => {
    home = makeHome();
    const certificates = makeCertificates(home.dir);
    server = https.createServer({ key: certificates.key, cert: certificates.cert }, (req, res) => {
      if (req.url === "/updates/latest.json") feedRequests += 1;
      const answer = routes.get(req.url);
      if (!answer) return void res.writeHead(404).end();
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
    routes.set("/updates/latest.json", {
      type: "application/json",
      body: JSON.stringify({
        version: "1.0.1",
        notes: "Fixes the thing.",
        pub_date: "2026-01-02T03:04:05Z",
        platforms: {
          [`linux-${process.arch === "x64" ? "x86_64" : process.arch}`]: { url: `${origin}/updates/bundle.tar.gz`, signature: minisign(archive) },
        },
      }),
    });

    driver = await Driver.start({ ...home.env, NORVO_TEST_UPDATER_ENDPOINT: `${origin}/updates/latest.json`, NORVO_TEST_UPDATER_CA_FILE: certificates.ca });
    await driver.newSession([], path.join(bundle, "Norvo-Suite"));
  });

  after(async () => {
    await driver?.stop();
    server?.close();
    home?.remove();
  });

  test("the start-up check posts its notice once the welcome is answered, and once per session", async () => {
    await waitForText(driver, UPDATE_NOTICE, "the start-up update notice");
    assert.equal(await driver.execute("return sessionStorage.getItem('norvo-suite::startup-update-check-done')"), "1");
    // A reload in the same session asks no more: the feed hears only the
    // card's own check, which the person starts once the page is up.
    const asked = feedRequests;
    await driver.navigate(`${APP}/settings`);
    await pageReady(driver);
    await driver.clickRole("button", "Check for updates");
    await waitForText(driver, "Version 1.0.1 is available.");
    assert.equal(feedRequests, asked + 1);
    assert.equal((await driver.pageText()).includes(UPDATE_NOTICE), false);
  });

  test("a check finds the release with its notes, installs it and asks for a restart", async () => {
    await resetPage(driver, "/settings");
    await driver.clickRole("button", "Check for updates");
    // The start-up notice says the same words as the card, so wait for what
    // only the card's own answer shows.
    await driver.waitForRole("button", "Install 1.0.1");
    await waitForText(driver, "Version 1.0.1 is available.");
    assert.match(await driver.pageText(), /Fixes the thing\./);
    await driver.clickRole("button", "Install 1.0.1");
    await waitForText(driver, "Version 1.0.1 installed. Restart the app to finish updating.");
    assert.equal(readFileSync(path.join(bundle, "release.txt"), "utf8"), "1.0.1\n");
    assert.equal(await driver.findByRole("button", "Install 1.0.1"), null);
  });

  test("a feed that is not published yet says so", async () => {
    routes.delete("/updates/latest.json");
    await resetPage(driver, "/settings");
    await driver.clickRole("button", "Check for updates");
    await waitForText(driver, "The update channel is not published yet.");
  });
});

describe("feedback and conversion logs", () => {
  let home;
  let driver;
  let standIn;
  let origin;
  let feedbackStatus = 200;
  const feedback = [];
  const analytics = [];

  // The feedback service and the analytics ingestion on one loopback port;
  // the page asks first (CORS preflight), then posts.
  function answerStandIn(req, res) {
    const cors = {
      "access-control-allow-origin": req.headers.origin ?? "*",
      "access-control-allow-methods": "POST, GET, OPTIONS",
      "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "content-type",
    };
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => {
      if (req.method === "OPTIONS") return void res.writeHead(204, cors).end();
      const body = Buffer.concat(chunks);
      if (req.url === "/feedback") {
        feedback.push({ headers: req.headers, body: JSON.parse(body.toString("utf8")) });
        return void res.writeHead(feedbackStatus, cors).end();
      }
      let text = body.toString("utf8");
      try {
        text = zlib.gunzipSync(body).toString("utf8");
      } catch {
        // Not compressed.
      }
      analytics.push({ url: req.url, text });
      res.writeHead(200, { ...cors, "content-type": "application/json" }).end("{}");
    });
  }

  before(async () => {
    home = makeHome();
    standIn = http.createServer(answerStandIn);
    await new Promise((resolve) => standIn.listen(0, "127.0.0.1", resolve));
    origin = `http://127.0.0.1:${standIn.address().port}`;
    driver = await Driver.start(home.env);
    await driver.newSession();
  });

  after(async () => {
    await driver?.stop();
    standIn?.close();
    home?.remove();
  });

  async function settingsWithStandIn() {
    await resetPage(driver, "/settings", { storage: { "norvo-suite::settings": settingsWith({ "__shell:analytics-enabled": true }) } });
    await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__"), { what: "test hooks" });
    const set = await driver.execute("return window.__NORVO_TEST__.setServiceStandIn(arguments[0])", [origin]);
    assert.equal(set.ok, true, set.error);
  }

  test("without a feedback service the card says so and cannot send", async () => {
    await resetPage(driver, "/settings", { storage: { "norvo-suite::settings": settingsWith({ "__shell:analytics-enabled": true }) } });
    await waitForText(driver, "Feedback cannot be sent from this build.");
    await typeInto(driver, "Message", "Hello");
    const send = await driver.waitForRole("button", "Send feedback");
    assert.equal(await driver.execute("return arguments[0].disabled", [send]), true);
  });

  test("feedback reaches the service with the address lower-cased, then the submission is reported", async () => {
    await settingsWithStandIn();
    await waitForText(driver, "Your message goes straight to the Norvo Suite team.");
    await driver.clickRole("label", "Suggestion");
    await typeInto(driver, "Reply email", "Ada.Lovelace@Example.ORG");
    await typeInto(driver, "Message", "  Please add a loudness meter.  ");
    await driver.clickRole("button", "Send feedback");
    await waitForText(driver, "Thank you! Your feedback was sent.");

    assert.equal(feedback.length, 1);
    const { body, headers } = feedback[0];
    assert.equal(headers["content-type"], "application/json");
    assert.deepEqual(
      { category: body.category, message: body.message, replyEmail: body.replyEmail, currentRoute: body.currentRoute, appVersion: body.appVersion },
      { category: "suggestion", message: "Please add a loudness meter.", replyEmail: "ada.lovelace@example.org", currentRoute: "/settings", appVersion: "1.0.0-beta.6" },
    );
    assert.equal(typeof body.productName, "string");
    assert.equal(typeof body.platform, "string");
    // The form is cleared for the next message.
    assert.equal(await driver.execute("return document.querySelector('textarea[aria-label=Message]').value"), "");

    await driver.waitFor(() => analytics.some((entry) => entry.text.includes("settings.feedback_submitted")), {
      what: "the feedback event at the analytics stand-in",
    });
    const event = analytics.find((entry) => entry.text.includes("settings.feedback_submitted")).text;
    assert.equal(event.includes("ada.lovelace"), false, "the address never reaches analytics");
  });

  test("a rate-limited service shows its own text and keeps the message", async () => {
    await settingsWithStandIn();
    feedbackStatus = 429;
    try {
      await typeInto(driver, "Message", "Another one");
      await driver.clickRole("button", "Send feedback");
      await waitForText(driver, "Too many feedback requests. Try again later.");
      assert.equal(await driver.execute("return document.querySelector('textarea[aria-label=Message]').value"), "Another one");
    } finally {
      feedbackStatus = 200;
    }
  });

  test("after a conversion the audio log holds its row", async () => {
    const input = path.join(home.dir, "in put, \"one\".wav");
    const output = path.join(home.dir, "out", "one.mp3");
    mkdirSync(path.dirname(output), { recursive: true });
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=330:duration=0.5", "-y", input]);
    await resetPage(driver, "/settings");
    await driver.waitFor(() => driver.execute("return !!window.__NORVO_TEST__"), { what: "test hooks" });
    const run = await driver.executeAsync(
      `const [items, done] = arguments;
       window.__NORVO_TEST__.send("audio", "run_conversion", { conversionItems: items, attemptId: "e2e-logs" }).then(done);`,
      [[{ inputFile: input, outputFile: output, outputFormat: "mp3" }]],
    );
    assert.equal(run.ok, true, run.error);
    assert.equal(run.value.summary.completedCount, 1);
    const log = path.join(home.env.XDG_DATA_HOME, "norvo-suite", "audio", "logs", "logs.csv");
    assert.ok(existsSync(log), `${log} was written`);
    const text = readFileSync(log, "utf8");
    assert.match(text, /^"time","job","attempt","input","output","format","status","detail"\r\n/);
    const quotedInput = `"${input.replaceAll('"', '""')}"`;
    assert.ok(text.includes(`${quotedInput},"${output}","mp3","completed"`), text);
  });
});
