import { describe, expect, it } from "vitest";
import { spawnSidecar, type ShellEvent } from "./shell";
import { installFakeBridge } from "../test/fakeBridge";

describe("spawnSidecar", () => {
  it("spawns the named module beside the host and relays its events in order", async () => {
    const fake = installFakeBridge().on("plugin:shell|spawn", () => 4242);
    const seen: ShellEvent[] = [];
    const child = await spawnSidecar("norvo-audio-sidecar", ["--gui"], (e) => seen.push(e), {
      env: { UV_THREADPOOL_SIZE: "128" },
    });
    expect(child.pid).toBe(4242);
    expect(JSON.parse(fake.calls[0]!.wire!)).toEqual({
      program: "binaries/norvo-audio-sidecar",
      args: ["--gui"],
      options: { sidecar: true, env: { UV_THREADPOOL_SIZE: "128" } },
      onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/),
    });
    const channelId = Number(JSON.parse(fake.calls[0]!.wire!).onEvent.split(":")[1]);
    fake.send(channelId, { event: "Stdout", payload: '{"type":"ready"}\n' });
    fake.send(channelId, { event: "Terminated", payload: { code: 0, signal: null } });
    expect(seen.map((e) => e.event)).toEqual(["Stdout", "Terminated"]);
  });

  it("writes text and bytes to standard input and kills by pid", async () => {
    const fake = installFakeBridge()
      .on("plugin:shell|spawn", () => 7)
      .on("plugin:shell|stdin_write", () => null)
      .on("plugin:shell|kill", () => null);
    const child = await spawnSidecar("norvo-video-sidecar", ["--gui"], () => {});
    await child.write("line\n");
    await child.write(new Uint8Array([1, 2]));
    await child.kill();
    expect(fake.calls.slice(1).map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:shell|stdin_write", { pid: 7, buffer: "line\n" }],
      ["plugin:shell|stdin_write", { pid: 7, buffer: [1, 2] }],
      ["plugin:shell|kill", { cmd: "killChild", pid: 7 }],
    ]);
  });

  it("passes the host's refusal through unchanged", async () => {
    installFakeBridge().on("plugin:shell|spawn", () => {
      throw "spawning `binaries/x` with these arguments is not allowed by the shell scope";
    });
    await expect(spawnSidecar("x", ["--api"], () => {})).rejects.toMatch(/not allowed/);
  });
});
