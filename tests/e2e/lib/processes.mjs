// The host's child processes as the system sees them, read from /proc so no
// tool's output format is involved.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

export const PROGRAMS = {
  audio: "norvo-audio-sidecar",
  pictures: "norvo-picture-sidecar",
  video: "norvo-video-sidecar",
  cleanup: "norvo-organize-sidecar",
};

/**
 * Each process's parent and program. A process that has ended but is not yet
 * reaped counts as gone.
 */
export function processTable() {
  const table = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      // The program name in brackets may hold blanks; the fields after it do not.
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (fields[0] === "Z") continue;
      const argv0 = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0];
      table.push({ pid: Number(entry), ppid: Number(fields[1]), program: path.basename(argv0) });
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
