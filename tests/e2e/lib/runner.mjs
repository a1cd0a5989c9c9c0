// Runs end-to-end test files, several at once. Each file gets a desktop of
// its own: a virtual X display, a session bus with an unlocked keyring, and
// its own home, runtime, temporary and keyring folders, so files never see
// each other's windows, secrets or files. A file's output is kept and
// printed whole when it ends; the failures are summed up at the end.
//
//   node tests/e2e/lib/runner.mjs FILE...
//
// NORVO_E2E_JOBS sets how many files run at once; without it the count
// follows NORVO_JOBS or the processor count (see workerCount).
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { probeVideoOnce, seedVideoCapabilities } from "./videoProbe.mjs";

const DISPLAY_SIZE = "1920x1080x24";

/**
 * How many files run at once: half the cores, at least two and at most four
 * (2 on two cores, 4 on eight). A file mostly waits on its page, so two share
 * a pair of cores well; past four, the files' encoders crowd each other.
 */
export function workerCount(env = process.env, cores = os.availableParallelism?.() ?? os.cpus().length) {
  const asked = Number.parseInt(env.NORVO_E2E_JOBS ?? "", 10);
  if (asked > 0) return asked;
  const jobs = Number.parseInt(env.NORVO_JOBS ?? "", 10) || cores;
  return Math.min(4, Math.max(2, Math.floor(jobs / 2)));
}

/**
 * The files in the order they start: longest first by the times of the last
 * run, files without a time (new ones) before all, so the run does not end
 * waiting on one long file started last.
 */
export function scheduleOrder(files, times = {}) {
  const known = (file) => times[path.basename(file)];
  return [...files].sort((a, b) => (known(b) ?? Infinity) - (known(a) ?? Infinity) || a.localeCompare(b));
}

/**
 * The counts node's TAP reporter prints at its end, and the failed tests'
 * lines, each followed by why it failed and where ("why: …", "at: …"), so a
 * run's summary says which wait ran out without the whole output.
 */
export function readTap(output) {
  const count = (name) => Number(output.match(new RegExp(`^# ${name} (\\d+)$`, "m"))?.[1] ?? 0);
  const lines = output.split("\n");
  const failed = [];
  for (let i = 0; i < lines.length; i += 1) {
    if (!/^\s*not ok \d+ - /.test(lines[i])) continue;
    failed.push(lines[i].trim());
    // The test's YAML block runs until its closing "...".
    for (let j = i + 1; j < lines.length && !/^\s*\.\.\.$/.test(lines[j]); j += 1) {
      const field = lines[j].match(/^(\s*)(error|location): (.*)$/);
      if (!field) continue;
      const [, indent, name, value] = field;
      let text = value;
      if (value === "|-" || value === "|" || value === ">-") {
        const body = [];
        for (let k = j + 1; k < lines.length && lines[k].startsWith(`${indent}  `) && body.length < 3; k += 1) body.push(lines[k].trim());
        text = body.join(" / ");
      } else {
        text = value.replace(/^'(.*)'$/, "$1").replace(/''/g, "'");
      }
      if (name === "error" && text.endsWith("subtests failed")) continue;
      failed.push(`  ${name === "error" ? "why" : "at"}: ${text.slice(0, 400)}`);
    }
  }
  return { tests: count("tests"), pass: count("pass"), fail: count("fail"), failed };
}

// Starts Xvfb on the first free display it can take; the server itself
// writes the number it took, so two runs starting at once cannot both pick
// the same one.
function startDisplay() {
  return new Promise((resolve, reject) => {
    const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", DISPLAY_SIZE, "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let number = "";
    let errors = "";
    server.stderr.on("data", (chunk) => (errors += chunk));
    server.stdio[3].on("data", (chunk) => {
      number += chunk;
      if (number.includes("\n")) resolve({ server, display: `:${number.trim()}` });
    });
    server.on("error", reject);
    server.on("exit", (code) => reject(new Error(`Xvfb exited (${code}) before it took a display: ${errors.trim()}`)));
  });
}

// Signals the child's process group, or the child alone when it leads none.
function signalGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    child.kill(signal);
  }
}

function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once("exit", resolve);
    signalGroup(child, "SIGTERM");
  });
}

// How long one file may run: far past the longest file on a loaded CI machine.
function fileLimitMs(env = process.env) {
  const given = Number(env.NORVO_E2E_FILE_LIMIT_S);
  return (Number.isFinite(given) && given > 0 ? given : 20 * 60) * 1000;
}

// The processes of the files running now, to end them when the run is stopped.
const running = new Set();

// One file in a desktop of its own; resolves with its output and result.
async function runFile(file, base) {
  const root = mkdtempSync(path.join(os.tmpdir(), "norvo-e2e-run-"));
  const dirs = {};
  for (const name of ["home", "tmp", "runtime", "keyrings"]) {
    dirs[name] = path.join(root, name);
    mkdirSync(dirs[name], { mode: 0o700 });
  }
  const started = Date.now();
  let output = "";
  let code = 1;
  let display;
  try {
    display = await startDisplay();
    running.add(display.server);
    const env = {
      ...base,
      DISPLAY: display.display,
      HOME: dirs.home,
      TMPDIR: dirs.tmp,
      XDG_RUNTIME_DIR: dirs.runtime,
      XDG_DATA_HOME: path.join(dirs.home, ".local/share"),
      XDG_CONFIG_HOME: path.join(dirs.home, ".config"),
      XDG_CACHE_HOME: path.join(dirs.home, ".cache"),
      NORVO_E2E_KEYRINGS: dirs.keyrings,
    };
    seedVideoCapabilities(env.XDG_CACHE_HOME, env.NORVO_E2E_VIDEO_CAPABILITIES);
    delete env.DBUS_SESSION_BUS_ADDRESS;
    // Run from inside a test (the runner's own), node would skip the file.
    delete env.NODE_TEST_CONTEXT;
    const child = spawn(
      "dbus-run-session",
      [
        "--",
        "bash",
        "-c",
        `printf e2e | XDG_DATA_HOME="$NORVO_E2E_KEYRINGS" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
         exec node --test --test-concurrency=1 --test-reporter=tap "$1"`,
        "e2e",
        file,
      ],
      { env, stdio: ["ignore", "pipe", "pipe"], detached: true },
    );
    running.add(child);
    // A file still running at its limit is held open by something it left
    // behind (a process keeping its output pipe): it is ended and fails,
    // rather than holding up the whole run.
    const limitMs = fileLimitMs();
    const limit = setTimeout(() => {
      output += `\ne2e: ${file} still running after ${Math.round(limitMs / 1000)} s: ended\n`;
      signalGroup(child, "SIGKILL");
    }, limitMs);
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    const closed = new Promise((resolve) => child.on("close", resolve));
    code = await new Promise((resolve) => {
      child.on("error", (error) => {
        output += `\ne2e: could not start ${file}: ${error.message}\n`;
        resolve(1);
      });
      child.on("exit", (exitCode, signal) => resolve(signal ? 1 : exitCode));
    });
    clearTimeout(limit);
    running.delete(child);
    // Whatever the file left running in its session (a keyring daemon, a
    // stray module) ends with it; its last output is kept unless something
    // that left the session still holds the pipe.
    signalGroup(child, "SIGKILL");
    let drained;
    await Promise.race([closed, new Promise((resolve) => (drained = setTimeout(resolve, 5000)))]);
    clearTimeout(drained);
  } catch (error) {
    output += `\ne2e: ${file}: ${error.message}\n`;
  } finally {
    if (display) {
      await stopProcess(display.server);
      running.delete(display.server);
    }
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
  const tap = readTap(output);
  // A file that ran no test proves nothing: it counts as failed.
  if (code === 0 && tap.tests === 0) {
    output += `\ne2e: ${file} ran no tests\n`;
    code = 1;
  }
  return { file, code, output, seconds: (Date.now() - started) / 1000, ...tap };
}

function loadTimes(file) {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return {};
  }
}

export async function main(files) {
  const workers = Math.min(workerCount(), files.length);
  // The order comes from this machine's last run where there is one, else
  // from the times kept beside the tests (a fresh clone, as in CI).
  const timesFile = process.env.NORVO_E2E_TIMES;
  const seed = process.env.NORVO_E2E_SEED_TIMES;
  const times = { ...(seed ? loadTimes(seed) : {}), ...(timesFile ? loadTimes(timesFile) : {}) };
  const queue = scheduleOrder(files, times);
  const started = Date.now();
  console.log(`e2e: ${files.length} file(s), ${workers} at a time`);
  // A run inside a run (the runner's own test) keeps the answer it was given.
  const given = process.env.NORVO_E2E_VIDEO_CAPABILITIES;
  const probe = given && existsSync(given) ? null : await probeVideoOnce(process.env.NORVO_E2E_HOST);
  if (probe) {
    process.env.NORVO_E2E_VIDEO_CAPABILITIES = probe.file;
    console.log(`e2e: video encoders probed once for every file (${((Date.now() - started) / 1000).toFixed(0)} s)`);
  }

  const stop = (signal) => {
    for (const child of running) signalGroup(child, "SIGKILL");
    process.exit(signal === "SIGINT" ? 130 : 143);
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);

  const results = [];
  const worker = async () => {
    for (let file = queue.shift(); file; file = queue.shift()) {
      const result = await runFile(file, process.env);
      results.push(result);
      const verdict = result.code === 0 ? "passed" : "FAILED";
      process.stdout.write(
        `\n==== ${result.file}: ${verdict} (${result.pass}/${result.tests} tests, ${result.seconds.toFixed(0)} s)\n` +
          result.output +
          (result.output.endsWith("\n") ? "" : "\n") +
          `==== end of ${result.file}\n`,
      );
    }
  };
  await Promise.all(Array.from({ length: workers }, worker));

  if (timesFile) {
    const next = { ...times };
    for (const r of results) next[path.basename(r.file)] = Math.round(r.seconds);
    try {
      writeFileSync(timesFile, `${JSON.stringify(next, null, 2)}\n`);
    } catch {
      // Only the order of the next run depends on it.
    }
  }

  probe?.remove();
  const failed = results.filter((r) => r.code !== 0);
  const tests = results.reduce((n, r) => n + r.tests, 0);
  const passed = results.reduce((n, r) => n + r.pass, 0);
  const wall = ((Date.now() - started) / 1000).toFixed(0);
  console.log(`\ne2e: ${results.length} file(s), ${passed}/${tests} tests passed, ${wall} s, load ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
  for (const r of [...results].sort((a, b) => b.seconds - a.seconds)) {
    console.log(`  ${r.code === 0 ? "ok  " : "FAIL"} ${r.seconds.toFixed(0).padStart(4)} s  ${path.basename(r.file)}`);
  }
  if (failed.length > 0) {
    console.log(`\ne2e: ${failed.length} file(s) failed:`);
    for (const r of failed) {
      console.log(`  ${r.file} (exit ${r.code})`);
      for (const line of r.failed) console.log(`    ${line}`);
    }
  }
  return failed.length === 0 ? 0 : 1;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  process.exitCode = await main(process.argv.slice(2));
}
