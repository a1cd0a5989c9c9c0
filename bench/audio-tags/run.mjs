// Tag scan of a large tag session: the audio module's open_tag_session
// against `xargs -P N ffprobe -show_entries format_tags` on the same files in
// the same run. Prints both wall times, the ratio (ffprobe time / module
// time; the goal is at least 1.0), the 95th percentile of get_tag_window
// answers asked every 50 ms while the scan runs, and the module's peak
// memory.
//
// usage: node bench/audio-tags/run.mjs [files (default 20000)] [workers (default: processors)]
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const files = Number(process.argv[2] ?? 20000);
const workers = Number(process.argv[3] ?? cpus().length);
const moduleBinary = "build/test/bundle/norvo-audio-sidecar";
const work = mkdtempSync(join(tmpdir(), "norvo-tag-bench-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

mkdirSync(join(work, "in"));
const seed = join(work, "seed.mp3");
execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=0.5", "-metadata", "title=Bench",
  "-metadata", "artist=Someone", "-metadata", "album=Record", seed]);
const paths = [];
for (let i = 0; i < files; i += 1) {
  const path = join(work, "in", `take-${String(i).padStart(5, "0")}.mp3`);
  copyFileSync(seed, path);
  paths.push(path);
}

const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;

// Baseline: one ffprobe per file, N at a time.
const directStart = process.hrtime.bigint();
execFileSync("sh", ["-c", `find "${join(work, "in")}" -name '*.mp3' -print0 | xargs -0 -P ${workers} -n 50 sh -c 'for f; do ffprobe -v error -show_entries format_tags -of json "file:$f" >/dev/null; done' sh`]);
const direct = seconds(directStart);

const child = spawn(moduleBinary, ["--gui"], {
  env: { ...process.env, HOME: join(work, "home"), XDG_DATA_HOME: join(work, "home") },
  stdio: ["pipe", "pipe", "ignore"],
});
const lines = createInterface({ input: child.stdout });
const waiting = new Map();
let scanDone = null;
lines.on("line", (line) => {
  const message = JSON.parse(line);
  if (message.type === "event" && message.event === "tag-scan-progress" && message.payload.scanned === message.payload.total) {
    scanDone?.();
  }
  if (message.type === "response") waiting.get(message.requestId)?.(message);
});
let next = 0;
const call = (command, payload) =>
  new Promise((resolve) => {
    const id = `bench-${(next += 1)}`;
    waiting.set(id, resolve);
    child.stdin.write(`${JSON.stringify({ type: "command", requestId: id, command, payload })}\n`);
  });
await new Promise((resolve) => lines.once("line", resolve));

const finished = new Promise((resolve) => (scanDone = resolve));
const moduleStart = process.hrtime.bigint();
const opened = await call("open_tag_session", { files: paths });
const sessionId = opened.payload.sessionId;
const latencies = [];
let scanning = true;
void finished.then(() => (scanning = false));
while (scanning) {
  const asked = process.hrtime.bigint();
  await call("get_tag_window", { sessionId, start: Math.floor(Math.random() * Math.max(1, files - 60)), count: 60 });
  latencies.push(seconds(asked) * 1000);
  await new Promise((resolve) => setTimeout(resolve, 50));
}
await finished;
const moduleTime = seconds(moduleStart);
const peakKb = Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${child.pid}/status`, "utf8"))?.[1] ?? 0);
child.stdin.end();

latencies.sort((a, b) => a - b);
const p95 = latencies.length ? latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * 0.95))] : 0;
console.log(`files: ${files} tagged MP3, ffprobe workers: ${workers}`);
console.log(
  `tag scan: xargs ffprobe ${direct.toFixed(2)} s   module ${moduleTime.toFixed(2)} s   ratio ${(direct / moduleTime).toFixed(2)} (goal >= 1.0)`,
);
console.log(`get_tag_window during the scan: p95 ${p95.toFixed(1)} ms over ${latencies.length} windows`);
console.log(`module peak memory ${(peakKb / 1024).toFixed(1)} MiB`);
