// The processes a session started, read from /proc, and their ending.
//
// WebKitWebDriver starts the host for a session and ends it with the
// session. A host whose page crashed is not ended that way: it lives on,
// orphaned, holding the test's output pipe, so the test file never ends.
// A session's processes are therefore noted when it starts and ended when
// it ends, whatever became of the driver.
import { readdirSync, readFileSync } from "node:fs";
import { setTimeout as delay } from "node:timers/promises";

// A process as /proc shows it: its parent and its start time (in clock
// ticks since boot), which tells it apart from a later one given its number.
// One that has ended but not yet been waited for (a zombie) counts as ended.
function readProcess(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The command name is in brackets and may hold spaces; the fields after it are plain.
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (fields[0] === "Z" || fields[0] === "X") return null;
    return { pid, parent: Number(fields[1]), start: fields[19] };
  } catch {
    return null;
  }
}

function allProcesses() {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .map((entry) => readProcess(Number(entry)))
    .filter(Boolean);
}

/** The processes `pid` started, directly or below them. */
export function descendantsOf(pid) {
  return treeOf([], [pid]);
}

/** `processes` (as returned here) still running, with every process started below them. */
export function treeOf(processes, roots = []) {
  const all = allProcesses();
  const alive = processes.filter((p) => all.some((q) => q.pid === p.pid && q.start === p.start));
  const found = [...alive];
  const seen = new Set([...roots, ...alive.map((p) => p.pid)]);
  for (let i = 0, parents = [...seen]; i < parents.length; i++) {
    for (const child of all.filter((p) => p.parent === parents[i] && !seen.has(p.pid))) {
      seen.add(child.pid);
      parents.push(child.pid);
      found.push(child);
    }
  }
  return found;
}

/** Whether the process is still the one noted (not ended, its number not given to another). */
export function running(noted) {
  const now = readProcess(noted.pid);
  return now !== null && now.start === noted.start;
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
