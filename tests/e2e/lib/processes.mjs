// The host's child processes as the system sees them, read from /proc so no
// tool's output format is involved.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as delay } from "node:timers/promises";

export const PROGRAMS = {
  audio: "norvo-audio-sidecar",
  pictures: "norvo-picture-sidecar",
  video: "norvo-video-sidecar",
  cleanup: "norvo-organize-sidecar",
};

// The fields of /proc/<pid>/stat after the program name, or null for a
// process that has ended (one not yet reaped counts as ended). The name is
// in brackets and may hold blanks; the fields after it do not.
function statFields(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return fields[0] === "Z" || fields[0] === "X" ? null : fields;
  } catch {
    return null;
  }
}

/**
 * Each process's parent, program and start time (in clock ticks since boot,
 * which tells it apart from a later process given its number). A process
 * that has ended but is not yet reaped counts as gone.
 */
export function processTable() {
  const table = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const fields = statFields(entry);
    if (!fields) continue;
    try {
      const argv0 = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0];
      table.push({ pid: Number(entry), ppid: Number(fields[1]), program: path.basename(argv0), start: fields[19] });
    } catch {
      // The process ended while the table was read.
    }
  }
  return table;
}

export function childrenOf(pid) {
  return processTable().filter((p) => p.ppid === pid);
}

/** The module processes the host has started, by module id. */
export function moduleProcesses(hostPid) {
  const found = {};
  for (const child of childrenOf(hostPid)) {
    for (const [module, program] of Object.entries(PROGRAMS)) {
      if (child.program === program) (found[module] ??= []).push(child.pid);
    }
  }
  return found;
}

/**
 * The processor time, in clock ticks, the processes have used so far; a
 * process that has ended counts nothing. It grows while they work, however
 * slowly a busy machine lets them.
 */
export function cpuTicks(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      // utime and stime, the 14th and 15th fields of the whole line.
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // The process ended while it was read.
    }
  }
  return ticks;
}

/** The resident memory, in KiB, of the web process under the driver's host; NaN when there is none. */
export function webProcessRssKb(driver) {
  const host = childrenOf(driver.child.pid).find((p) => p.program === "Norvo-Suite");
  const web = host && childrenOf(host.pid).find((p) => p.program === "WebKitWebProcess");
  if (!web) return NaN;
  const line = readFileSync(`/proc/${web.pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
  return Number(line?.match(/\d+/)?.[0]);
}

// WebKitWebDriver starts the host for a session and ends it with the
// session. A host whose page crashed is not ended that way: it lives on,
// orphaned, holding the test's output pipe, so the test file never ends.
// A session's processes are therefore noted when it starts and ended when
// it ends, whatever became of the driver.

/** The processes `pid` started, directly or below them. */
export function descendantsOf(pid) {
  return treeOf([], [pid]);
}

/** `processes` (as returned here) still running, with every process started below them. */
export function treeOf(processes, roots = []) {
  const all = processTable();
  const alive = processes.filter((p) => all.some((q) => q.pid === p.pid && q.start === p.start));
  const found = [...alive];
  const seen = new Set([...roots, ...alive.map((p) => p.pid)]);
  for (let i = 0, parents = [...seen]; i < parents.length; i++) {
    for (const child of all.filter((p) => p.ppid === parents[i] && !seen.has(p.pid))) {
      seen.add(child.pid);
      parents.push(child.pid);
      found.push(child);
    }
  }
  return found;
}

/** Whether the process is still the one noted (not ended, its number not given to another). */
export function running(noted) {
  return statFields(noted.pid)?.[19] === noted.start;
}

async function whileRunning(processes, ms) {
  const until = Date.now() + ms;
  while (processes.some(running) && Date.now() < until) await delay(50);
}

/**
 * Waits up to `graceMs` for the processes to end by themselves, then kills
 * those left and waits until they are gone (a killed process takes a moment
 * to end). Resolves with the ones that had to be killed.
 */
export async function endProcesses(processes, graceMs) {
  await whileRunning(processes, graceMs);
  const left = processes.filter(running);
  for (const p of left) {
    try {
      process.kill(p.pid, "SIGKILL");
    } catch {
      // Ended meanwhile.
    }
  }
  await whileRunning(left, 10_000);
  return left;
}
