// The runner's promise to the test files: each runs in a desktop of its own
// (display, session bus, home, temporary and runtime folders), several at
// once, with its output shown whole and the failures summed up at the end.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { readTap, scheduleOrder, workerCount } from "./lib/runner.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const RUNNER = path.join(HERE, "lib", "runner.mjs");
const FIXTURES = path.join(HERE, "fixtures", "runner");

describe("end-to-end runner", () => {
  test("runs files at once, each in a desktop of its own, and sums up the failures", () => {
    const shared = mkdtempSync(path.join(os.tmpdir(), "norvo-runner-probe-"));
    try {
      const files = ["probe.mjs", "probe-two.mjs", "failing.mjs"].map((f) => path.join(FIXTURES, f));
      const run = spawnSync(process.execPath, [RUNNER, ...files], {
        env: { ...process.env, NORVO_E2E_JOBS: "3", NORVO_E2E_PROBE_DIR: shared, NORVO_E2E_PROBE_COUNT: "2", NORVO_E2E_TIMES: "", NORVO_E2E_HOST: "" },
        encoding: "utf8",
      });
      assert.equal(run.status, 1, run.stdout + run.stderr);

      const desktops = readdirSync(shared).map((f) => JSON.parse(readFileSync(path.join(shared, f), "utf8")));
      assert.equal(desktops.length, 2);
      const [one, two] = desktops;
      for (const key of ["display", "home", "tmp", "runtime", "bus", "keyrings"]) {
        assert.ok(one[key] && two[key], `${key} is set for both`);
        assert.notEqual(one[key], two[key], `${key} differs between the files`);
      }
      assert.ok(one.homeExists && two.homeExists);
      // The folders of a file go when it ends.
      for (const d of desktops) assert.equal(existsSync(path.dirname(d.home)), false, `${d.file}'s folders are gone`);

      // Each file's output is one block holding only its own lines.
      for (const d of desktops) {
        const block = run.stdout.match(new RegExp(`^==== \\S*${d.file}\\.mjs: passed[^]*?^==== end of \\S*${d.file}\\.mjs$`, "m"));
        assert.ok(block, `${d.file}'s output is one block`);
        const probes = block[0].split("\n").filter((line) => line.includes("probe {"));
        assert.equal(probes.length, 1);
        assert.equal(JSON.parse(probes[0].slice(probes[0].indexOf("{"))).file, d.file);
      }
      assert.match(run.stdout, /^e2e: 3 file\(s\), 2\/3 tests passed/m);
      assert.match(run.stdout, /^e2e: 1 file\(s\) failed:\n {2}\S*failing\.mjs \(exit 1\)\n {4}not ok 1 - fails on purpose$/m);
    } finally {
      rmSync(shared, { recursive: true, force: true });
    }
  });

  test("ends a file held open past its limit by a process it left behind, and fails it", () => {
    const run = spawnSync(process.execPath, [RUNNER, path.join(FIXTURES, "holds-output.mjs")], {
      env: { ...process.env, NORVO_E2E_FILE_LIMIT_S: "5", NORVO_E2E_TIMES: "", NORVO_E2E_HOST: "" },
      encoding: "utf8",
      timeout: 120_000,
    });
    assert.equal(run.status, 1, run.stdout + run.stderr);
    assert.match(run.stdout, /holds-output\.mjs still running after 5 s: ended/);
  });

  test("how many files run at once, and in which order", () => {
    const cases = [
      [{}, 8, 4],
      [{}, 2, 2],
      [{}, 1, 2],
      [{}, 6, 3],
      [{}, 32, 4],
      [{ NORVO_JOBS: "2" }, 8, 2],
      [{ NORVO_JOBS: "12" }, 8, 4],
      [{ NORVO_E2E_JOBS: "3" }, 2, 3],
      [{ NORVO_E2E_JOBS: "nonsense" }, 8, 4],
    ];
    for (const [env, cores, want] of cases) assert.equal(workerCount(env, cores), want, JSON.stringify({ env, cores }));
    assert.deepEqual(scheduleOrder(["a.test.mjs", "new.test.mjs", "b.test.mjs"], { "a.test.mjs": 10, "b.test.mjs": 300 }), [
      "new.test.mjs",
      "b.test.mjs",
      "a.test.mjs",
    ]);
  });

  test("reads the counts and failed tests of node's TAP output, with why and where each failed", () => {
    const tap = [
      "TAP version 13",
      "    not ok 1 - waits",
      "      ---",
      "      location: '/t/a.test.mjs:2:23'",
      "      error: 'timed out waiting for the sample dialog'",
      "      stack: |-",
      "        at somewhere",
      "      ...",
      "    not ok 2 - inner fails",
      "      ---",
      "      error: |-",
      "        line one",
      "        line two",
      "      code: 'ERR_TEST_FAILURE'",
      "      ...",
      "    not ok 3 - says 'no'",
      "      ---",
      "      error: 'it''s gone'",
      "      ...",
      "not ok 1 - outer",
      "  ---",
      "  error: '3 subtests failed'",
      "  ...",
      "# tests 4",
      "# pass 1",
      "# fail 3",
      "",
    ].join("\n");
    assert.deepEqual(readTap(tap), {
      tests: 4,
      pass: 1,
      fail: 3,
      failed: [
        "not ok 1 - waits",
        "  at: /t/a.test.mjs:2:23",
        "  why: timed out waiting for the sample dialog",
        "not ok 2 - inner fails",
        "  why: line one / line two",
        "not ok 3 - says 'no'",
        "  why: it's gone",
        "not ok 1 - outer",
      ],
    });
  });
});
