// The video module's encoder probe, run once for a whole end-to-end run.
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

/**
 * The video module probes every encoder the first time it is asked what this
 * computer can write, and keeps the answer in the user's cache folder. Each
 * file starts from an empty home, so every file that opens a video screen
 * would pay that probe again, minutes on a small, busy machine. The probe
 * runs once here, in a home of its own, and its answer is handed to every
 * file's home (`NORVO_E2E_VIDEO_CAPABILITIES`, which `makeHome` copies too).
 * A probe that does not settle leaves no answer, and the files probe as
 * before. The probe itself is the video module's own tests' business.
 */
export async function probeVideoOnce(host, limitMs = 10 * 60_000) {
  const module = path.join(path.dirname(host ?? ""), "norvo-video-sidecar");
  if (!host || !existsSync(module)) return null;
  const dir = mkdtempSync(path.join(os.tmpdir(), "norvo-e2e-probe-"));
  const cache = path.join(dir, "cache");
  const child = spawn(module, ["--gui"], {
    env: { ...process.env, HOME: dir, XDG_CACHE_HOME: cache, TMPDIR: dir },
    stdio: ["pipe", "pipe", "ignore"],
  });
  const answered = new Promise((resolve) => {
    let seen = "";
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      if (seen.includes('"command":"get_capabilities"')) resolve(true);
    });
    child.on("exit", () => resolve(false));
    child.on("error", () => resolve(false));
    setTimeout(() => resolve(false), limitMs).unref();
  });
  child.stdin.on("error", () => {});
  child.stdin.write(`${JSON.stringify({ type: "command", requestId: "e2e-probe", command: "get_capabilities", payload: {} })}\n`);
  await answered;
  // The end of its input ends the module; a module that does not is stopped.
  const exited = child.exitCode !== null ? Promise.resolve() : new Promise((resolve) => child.once("exit", resolve));
  child.stdin.end();
  const stop = setTimeout(() => child.kill("SIGKILL"), 10_000);
  await exited;
  clearTimeout(stop);
  const file = path.join(cache, "norvo", "video-capabilities.json");
  if (!existsSync(file)) {
    rmSync(dir, { recursive: true, force: true });
    return null;
  }
  return { file, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** Puts the shared probe answer into a home's cache folder, when there is one. */
export function seedVideoCapabilities(cacheHome, file = process.env.NORVO_E2E_VIDEO_CAPABILITIES) {
  if (!file || !existsSync(file)) return;
  mkdirSync(path.join(cacheHome, "norvo"), { recursive: true });
  copyFileSync(file, path.join(cacheHome, "norvo", "video-capabilities.json"));
}
