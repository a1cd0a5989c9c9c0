// DataTable benchmark in the real web view: a host serving the benchmark page
// (bench/datatable/page) is driven over WebDriver. The windowed DataTable
// with 100,000 rows is measured against a plain, unwindowed table of 1,000
// rows in the same run: time to first render and the cost of each scrolled
// frame. Run through `bench/run datatable`, which builds the page and host.
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Driver, makeHome } from "../../tests/e2e/lib/driver.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const HOST = process.env.NORVO_BENCH_DATATABLE_HOST ?? path.join(root, "build/test/bench/datatable/datatable_bench_host");
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const STEPS = Number(process.env.BENCH_SCROLL_STEPS ?? 200);

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function measure(driver, kind, rows) {
  return driver.executeAsync(
    `const [kind, rows, steps, done] = arguments;
     window.runTableBench(kind, rows, steps).then(done, (error) => done({ error: String(error) }));`,
    [kind, rows, STEPS],
  );
}

const home = makeHome();
const driver = await Driver.start(home.env);
try {
  await driver.request("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: HOST, args: [] } } },
  }).then((v) => (driver.session = v.sessionId));
  await driver.waitFor(() => driver.execute("return document.readyState === 'complete' && typeof window.runTableBench === 'function'"));

  const results = { datatable: [], plain: [] };
  for (let i = 0; i < RUNS; i++) {
    // Alternated, so drift over the run (caches, timers) falls on both.
    results.datatable.push(await measure(driver, "datatable", 100_000));
    results.plain.push(await measure(driver, "plain", 1_000));
  }
  for (const list of Object.values(results)) {
    const failed = list.find((r) => r.error);
    if (failed) throw new Error(failed.error);
  }
  // A window that did not follow the scroll would make its steps look free.
  const scrolledTo = Math.floor((STEPS * 96) / 32);
  for (const r of results.datatable) {
    if (r.firstShownRow < scrolledTo - 64) throw new Error(`the DataTable still shows row ${r.firstShownRow} after scrolling to row ${scrolledTo}`);
  }

  const fmt = (x) => x.toFixed(2);
  const summary = (list) => {
    const pick = (key) => median(list.map((r) => r[key]));
    return {
      rows: list[0].rows,
      rendered: list[0].renderedRows,
      render: pick("firstRenderMs"),
      frame: pick("firstFrameMs"),
      interval: pick("frameIntervalMeanMs"),
      intervalP95: pick("frameIntervalP95Ms"),
      intervalMax: pick("frameIntervalMaxMs"),
    };
  };
  const d = summary(results.datatable);
  const p = summary(results.plain);
  const line = (name, s) =>
    `${name} (${s.rows} rows, ${s.rendered} in the document): first render ${fmt(s.render)} ms, first frame ${fmt(s.frame)} ms; ` +
    `scrolling frame interval mean ${fmt(s.interval)} ms p95 ${fmt(s.intervalP95)} ms max ${fmt(s.intervalMax)} ms`;
  console.log(line("DataTable", d));
  console.log(line("plain table", p));
  console.log(
    `ratio DataTable/plain: first frame ${fmt(d.frame / p.frame)}, scrolling frame interval mean ${fmt(d.interval / p.interval)} ` +
      `p95 ${fmt(d.intervalP95 / p.intervalP95)} (medians of ${RUNS} runs, ${STEPS} scroll steps each)`,
  );
} finally {
  await driver.stop();
  home.remove();
}
