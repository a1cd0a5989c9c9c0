// The audio convert road as a person sees it at the default window size:
// 52 sources with awkward names, tables that must show their last rows,
// controls that must stay inside the window, the chrome during a run, and
// the fonts of the Japanese and Malayalam screens.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { chooseFormats } from "./lib/audioWizard.mjs";
import { Driver, invokeFromPage, makeHome, SETTINGS_KEY, settingsWith } from "./lib/driver.mjs";

const APP = "app://localhost";
const TIMEOUT = { timeout: 120_000, interval: 200 };
const SOURCES = 52;

function makeSources(folder) {
  mkdirSync(folder, { recursive: true });
  const first = path.join(folder, "tone 001.wav");
  // Long enough that the run lasts the few seconds the test looks at it:
  // fifty files of a second or two convert to MP3 in well under a second.
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=330:duration=60", "-ac", "1", "-ar", "22050", "-y", first]);
  const names = [
    `${"a-very-long-file-name-".repeat(8)}end.wav`.slice(-200),
    "日本語の歌.wav",
    "മലയാളം ഗാനം.wav",
    "Čajkovskij — ☂.wav",
    "-leading-dash.wav",
  ];
  while (names.length < SOURCES - 2) names.push(`tone ${String(names.length + 2).padStart(3, "0")}.wav`);
  const files = [first];
  for (const name of names) {
    const file = path.join(folder, name);
    copyFileSync(first, file);
    files.push(file);
  }
  // An MP3 with three frame headers wiped: FFmpeg skips those frames and
  // reports the damage, and the output still has (nearly) the source's length.
  const damaged = path.join(folder, "damaged.mp3");
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=300:duration=5", "-y", damaged]);
  const bytes = readFileSync(damaged);
  for (let i = 20000, wiped = 0; i < bytes.length - 4 && wiped < 3; i++) {
    if (bytes[i] === 0xff && (bytes[i + 1] & 0xe0) === 0xe0) {
      bytes[i] = 0;
      bytes[i + 1] = 0;
      wiped++;
      i += 5000;
    }
  }
  writeFileSync(damaged, bytes);
  files.push(damaged);
  return files;
}

async function pageReady(driver) {
  await driver.waitFor(async () => driver.execute("return document.readyState === 'complete' && !!window.__WEBSHELL__"), TIMEOUT);
}

// Everything a person can press, and every table box, lies inside the
// window, and nothing scrolls the page sideways.
const LAYOUT_ESCAPES = `
  const width = window.innerWidth;
  const escapes = [];
  for (const el of document.querySelectorAll("button, [data-slot=table-container], [role=progressbar]")) {
    // Inside a table's own scroll box a cell may lie past the box's edge: the
    // box clips it and scrolls to it. Pinned columns are checked below.
    if (el.parentElement?.closest("[data-slot=table-container]")) continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    if (r.right > width + 1 || r.left < -1) escapes.push((el.getAttribute("aria-label") || el.textContent || el.dataset.slot || "").slice(0, 40) + " @" + Math.round(r.right));
  }
  for (const head of document.querySelectorAll("[data-slot=table-container] th[data-pinned=end]")) {
    const box = head.closest("[data-slot=table-container]").getBoundingClientRect();
    const r = head.getBoundingClientRect();
    if (r.right > box.right + 1 || r.left < box.left - 1 || r.right > width + 1) escapes.push("pinned column " + head.textContent + " @" + Math.round(r.right));
  }
  const main = document.querySelector("main");
  if (main && main.scrollWidth > main.clientWidth + 1) escapes.push("main scrolls sideways: " + main.scrollWidth + " > " + main.clientWidth);
  return escapes;`;

// Scrolls the last table on the page to its end and reports what is drawn there.
const SCROLL_TABLE_TO_END = `
  const box = [...document.querySelectorAll("[data-slot=table-container]")].at(-1);
  // The page above the table may reach past the window's bottom; the page
  // scrolls the table's box into view, then the box scrolls to its end.
  box.scrollIntoView({ block: "nearest" });
  box.scrollTop = box.scrollHeight;
  box.dispatchEvent(new Event("scroll"));
  return true;`;
const LAST_ROW_SEEN = `
  const box = [...document.querySelectorAll("[data-slot=table-container]")].at(-1);
  const frame = box.getBoundingClientRect();
  const rows = [...box.querySelectorAll("tbody tr[data-row-index]")];
  const seen = rows.filter((row) => {
    const r = row.getBoundingClientRect();
    return r.top >= frame.top - 1 && r.bottom <= frame.bottom + 1 && r.bottom <= window.innerHeight;
  });
  return { boxHeight: box.clientHeight, scrolls: box.scrollHeight > box.clientHeight, indexes: seen.map((row) => Number(row.dataset.rowIndex)) };`;

async function expectLastRowSeen(driver, count) {
  // Rows are measured as they come into view, which can move the end of
  // the table after a scroll; scroll again each time, as a person would.
  const seen = await driver.waitFor(async () => {
    await driver.execute(SCROLL_TABLE_TO_END);
    const state = await driver.execute(LAST_ROW_SEEN);
    return state.indexes.includes(count - 1) ? state : null;
  }, { timeout: 10_000, interval: 200 }).catch(async () => driver.execute(LAST_ROW_SEEN));
  assert.ok(seen.scrolls, "the table scrolls inside its own box");
  assert.ok(seen.boxHeight <= 560, `the table box is ${seen.boxHeight} px high`);
  assert.ok(seen.indexes.includes(count - 1), `rows in view at the end: ${seen.indexes.join(", ")}`);
}

describe("the audio road at the default window size", () => {
  let home;
  let driver;
  let sources;

  before(async () => {
    home = makeHome();
    sources = makeSources(path.join(home.dir, "music"));
    driver = await Driver.start(home.env);
    await driver.newSession();
    await pageReady(driver);
    // Few encoders, so the run lasts long enough to be looked at.
    await driver.execute("localStorage.setItem('norvo-audio.convert-settings.v1', JSON.stringify({ convertWorkerCpuPercent: 40 })); return true;");
  });

  after(async () => {
    await driver?.stop();
    home?.remove();
  });

  test("52 awkward sources: tables show their last rows, controls stay in the window, the chrome shows the run", async () => {
    await driver.navigate(`${APP}/audio/convert`);
    await pageReady(driver);
    await driver.press("Advanced", TIMEOUT);
    assert.equal((await invokeFromPage(driver, "e2e_import_source_paths", { paths: sources })).ok, true);
    assert.equal((await invokeFromPage(driver, "e2e_set_convert_output_path", { path: path.join(home.dir, "out") })).ok, true);
    await driver.waitFor(async () => (await driver.pageText()).includes(`${SOURCES} files loaded for convert.`), TIMEOUT);
    await driver.clickRole("button", "Next: Output", TIMEOUT);
    await chooseFormats(driver, ["MP3"]);
    await driver.clickRole("button", "Review", TIMEOUT);
    await driver.waitFor(async () => driver.findByRole("*", `Output files: ${SOURCES}`), TIMEOUT);
    await driver.waitFor(async () => (await driver.execute("return document.querySelectorAll('[data-slot=table-container] tbody tr[data-row-index]').length;")) > 0, TIMEOUT);

    await expectLastRowSeen(driver, SOURCES);
    assert.deepEqual(await driver.execute(LAYOUT_ESCAPES), []);

    await driver.clickRole("button", "Start converting", TIMEOUT);
    const chrome = async () =>
      driver.execute("return [document.querySelector('[data-slot=title-bar]').innerText, document.querySelector('[data-slot=status-bar]').innerText];");
    const [title, status] = await driver.waitFor(async () => {
      const [t, s] = await chrome();
      return t.includes("Jobs active") ? [t, s] : null;
    }, TIMEOUT);
    assert.ok(!title.includes("Ready"), title);
    assert.match(status, /Audio working/);
    assert.doesNotMatch(status, /No active jobs|Idle/);
    // The long name is on screen in the run's details while Pause and Cancel stay in reach.
    await driver.waitForRole("button", "Pause", TIMEOUT);
    assert.deepEqual(await driver.execute(LAYOUT_ESCAPES), []);

    await driver.waitFor(async () => (await driver.findByRole("heading", "All done!")) || (await driver.findByRole("heading", "Done - with some issues")), { timeout: 600_000, interval: 500 });
    await driver.waitFor(async () => (await driver.execute("return document.querySelectorAll('[data-slot=table-container] tbody tr[data-row-index]').length;")) > 0, TIMEOUT);
    await expectLastRowSeen(driver, SOURCES);
    // The damaged source converted, and its row says so.
    const damagedRow = await driver.executeAsync(`
      const done = arguments[0];
      const box = [...document.querySelectorAll("[data-slot=table-container]")].at(-1);
      let top = 0;
      const look = () => {
        const row = [...box.querySelectorAll("tbody tr[data-row-index]")].find((tr) => tr.textContent.includes("damaged.mp3"));
        if (row) return done(row.innerText);
        if (top >= box.scrollHeight) return done(null);
        top += Math.max(64, box.clientHeight - 64);
        box.scrollTop = top;
        box.dispatchEvent(new Event("scroll"));
        setTimeout(look, 150);
      };
      box.scrollTop = 0;
      box.dispatchEvent(new Event("scroll"));
      setTimeout(look, 150);`);
    assert.match(damagedRow ?? "", /Saved with warning/);
    assert.match(damagedRow ?? "", /damaged or missing data/);
    // The row actions keep their place at the table's right edge.
    assert.equal(await driver.execute("return document.querySelector('th[data-pinned=end]')?.textContent;"), "Actions");
    assert.deepEqual(await driver.execute(LAYOUT_ESCAPES), []);
    const [after] = await chrome();
    assert.match(after, /Ready/);
  });

  test("Japanese and Malayalam screens draw with fonts that have their letters", async () => {
    const cases = [
      ["ja", "Noto Sans JP Variable"],
      ["ml", "Noto Sans Malayalam Variable"],
    ];
    for (const [locale, family] of cases) {
      await driver.execute("localStorage.setItem(arguments[0], arguments[1]); return true;", [SETTINGS_KEY, settingsWith({ "__shell:locale": locale })]);
      await driver.navigate(`${APP}/audio/convert`);
      await pageReady(driver);
      await driver.waitFor(async () => (await driver.execute("return document.documentElement.lang;")) === locale, TIMEOUT);
      const loaded = await driver.waitFor(async () => {
        const families = await driver.executeAsync(
          "const done = arguments[0]; document.fonts.ready.then(() => done([...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family)));",
        );
        return families.includes(family) ? families : null;
      }, TIMEOUT).catch(() => []);
      assert.ok(loaded.includes(family), `${locale}: loaded faces ${[...new Set(loaded)].join(", ")}`);
      // Every sidebar label shows whole: a long translation wraps instead of losing its end.
      const clipped = await driver.execute(`
        return [...document.querySelectorAll("[data-slot=sidebar-panel] button span")]
          .filter((span) => span.children.length === 0 && (span.scrollHeight > span.clientHeight + 1 || span.scrollWidth > span.clientWidth + 1))
          .map((span) => span.textContent);`);
      assert.deepEqual(clipped, [], `${locale}: clipped sidebar labels`);
    }
    await driver.execute("localStorage.setItem(arguments[0], arguments[1]); return true;", [SETTINGS_KEY, settingsWith({ "__shell:locale": "en" })]);
  });

  test("the rip route says that ripping needs Windows, and the sidebar offers no Rip CD", async () => {
    await driver.navigate(`${APP}/audio/rip-cd`);
    await pageReady(driver);
    const notice = await driver.waitFor(
      () => driver.execute(`const h = [...document.querySelectorAll("h1")].find((e) => e.textContent === "CD & DVD ripping");
        return h ? h.parentElement.textContent : null;`),
      TIMEOUT,
    );
    assert.match(notice, /CD and DVD ripping requires Windows in this version\. macOS and Linux builds include batch convert and metadata tools; rip is not offered on\s+those platforms\./);
    // The audio group is open on its own route: its other screens are listed, ripping is not.
    const items = await driver.execute(`return [...document.querySelectorAll("nav a, nav button")].map((e) => e.textContent.trim());`);
    assert.ok(items.includes("Migrate library"), items.join(", "));
    assert.ok(!items.includes("Rip CD"), items.join(", "));
  });

  test("the page's favicons are among the embedded files", async () => {
    const icons = await driver.executeAsync(`
      const done = arguments[0];
      Promise.all(["/favicon.ico", "/favicon-32.png"].map(async (name) => {
        const response = await fetch(name);
        const bytes = new Uint8Array(await response.arrayBuffer());
        return { name, ok: response.ok, head: [...bytes.slice(0, 4)] };
      })).then(done, (error) => done(String(error)));`);
    assert.deepEqual(icons, [
      { name: "/favicon.ico", ok: true, head: [0, 0, 1, 0] },
      { name: "/favicon-32.png", ok: true, head: [0x89, 0x50, 0x4e, 0x47] },
    ]);
  });
});
