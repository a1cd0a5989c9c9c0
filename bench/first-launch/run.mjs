// First start and the settings screen, each against its baseline in the same run:
// - start-up of a fresh home to the interactive welcome, against start-up of
//   a home whose welcome was accepted to the interactive launcher (goal: ratio
//   at most 1.1);
// - opening each module tab of the settings screen the first time: time
//   until its panel shows and the longest stretch the page's main thread was
//   busy meanwhile (goal: under 50 ms);
// - the web process's memory after visiting every tab, against before (a figure).
// Run through bench/run, which provides the display and the build.

import { answerFirstLaunch, APP, Driver, HOST, makeHome, pageReady } from "../../tests/e2e/lib/driver.mjs";
import { webProcessRssKb } from "../../tests/e2e/lib/processes.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 5);

// Waits in the page until the selector matches an enabled element and one
// more frame has been drawn, and answers the wall-clock time of that frame.
const interactiveAt = `const [selector, done] = arguments;
  const check = () => {
    const el = document.querySelector(selector);
    if (el && !el.disabled) requestAnimationFrame(() => done(performance.timeOrigin + performance.now()));
    else requestAnimationFrame(check);
  };
  check();`;

async function startUp(home, selector) {
  const driver = await Driver.start(home.env);
  try {
    const t0 = Date.now();
    const value = await driver.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: HOST, args: [] }, timeouts: { script: 120_000 } } },
    });
    driver.session = value.sessionId;
    await pageReady(driver);
    return (await driver.executeAsync(interactiveAt, [selector])) - t0;
  } finally {
    await driver.stop();
  }
}

// A home the host has started in once, so both measurements find the
// desktop's caches (fonts, WebKit's storage) in place and differ only in
// whether the welcome was answered.
async function warmHome({ answered }) {
  const home = makeHome();
  const driver = await Driver.start(home.env);
  try {
    await driver.newSession([], HOST, { firstLaunch: "fresh" });
    if (answered) await answerFirstLaunch(driver);
    else await pageReady(driver);
  } finally {
    await driver.stop();
  }
  return home;
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const fmt = (x) => x.toFixed(1);

const fresh = [];
const answered = [];
for (let i = 0; i < RUNS; i++) {
  const freshHome = await warmHome({ answered: false });
  fresh.push(await startUp(freshHome, "[data-slot=first-launch] button[data-slot=button]"));
  freshHome.remove();
  const home = await warmHome({ answered: true });
  answered.push(await startUp(home, "section[aria-label$=' tools'] li button"));
  home.remove();
}
const f = median(fresh);
const a = median(answered);
console.log(`start-up to interactive: fresh home to the welcome ${fmt(f)} ms, accepted home to the launcher ${fmt(a)} ms, ratio ${(f / a).toFixed(2)} (median of ${RUNS}; goal at most 1.10)`);

// Opens a tab from the page and watches the main thread meanwhile: a message
// loop notes the longest gap between its turns, which is the longest task.
const openTab = `const [tabId, done] = arguments;
  const panel = document.getElementById(tabId.replace("settings-tab-", "settings-panel-"));
  let longest = 0, last = performance.now(), watching = true;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (watching) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  const t0 = performance.now();
  document.getElementById(tabId).click();
  // The click's own handling (a render done at once) is a task too.
  longest = Math.max(longest, performance.now() - t0);
  const check = () => {
    const text = panel && !panel.hidden ? panel.textContent.trim() : "";
    if (text && !/…$/.test(text)) {
      requestAnimationFrame(() => {
        watching = false;
        done({ shownMs: performance.now() - t0, longestTaskMs: longest });
      });
    } else requestAnimationFrame(check);
  };
  check();`;

const home = makeHome();
const driver = await Driver.start(home.env);
try {
  await driver.newSession();
  await driver.navigate(`${APP}/settings`);
  await pageReady(driver);
  await driver.waitForRole("[role=tab]", "General");
  const tabs = await driver.execute("return [...document.querySelectorAll('[role=tab]')].map((t) => t.id);");
  const before = webProcessRssKb(driver);
  for (const id of tabs.filter((t) => !["settings-tab-general"].includes(t))) {
    const { shownMs, longestTaskMs } = await driver.executeAsync(openTab, [id]);
    console.log(`${id}: panel shown after ${fmt(shownMs)} ms, longest main-thread task ${fmt(longestTaskMs)} ms (goal under 50 ms)`);
  }
  const after = webProcessRssKb(driver);
  console.log(`web process memory: ${(before / 1024).toFixed(1)} MiB before the tabs, ${(after / 1024).toFixed(1)} MiB after visiting every tab (+${((after - before) / 1024).toFixed(1)} MiB)`);
} finally {
  await driver.stop();
  home.remove();
}
