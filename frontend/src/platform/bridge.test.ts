import { describe, expect, it, vi } from "vitest";
import {
  BridgeUnavailableError,
  Channel,
  convertFileSrc,
  currentWindowLabel,
  emit,
  invoke,
  isDesktopApp,
  listen,
  once,
} from "./bridge";
import { installFakeBridge } from "../test/fakeBridge";

describe("without the shell's bridge", () => {
  it("reports a plain browser and refuses every host call with a clear error", async () => {
    expect(isDesktopApp()).toBe(false);
    await expect(invoke("preset_library", { request: {} })).rejects.toThrow(BridgeUnavailableError);
    await expect(invoke("preset_library")).rejects.toThrow(/"preset_library".*window\.__WEBSHELL__ is missing/s);
    await expect(listen("norvo-watchdog-api", () => {})).rejects.toThrow(BridgeUnavailableError);
    await expect(emit("x")).rejects.toThrow(BridgeUnavailableError);
    expect(() => new Channel()).toThrow(BridgeUnavailableError);
    expect(() => convertFileSrc("/a")).toThrow(BridgeUnavailableError);
    expect(() => currentWindowLabel()).toThrow(BridgeUnavailableError);
  });
});

describe("invoke", () => {
  it("passes the command, arguments and headers through and resolves with the result", async () => {
    const fake = installFakeBridge().on("tamsel_credential_get", () => ({ serverUrl: "https://x", token: "t" }));
    expect(isDesktopApp()).toBe(true);
    const result = await invoke<{ serverUrl: string }>("tamsel_credential_get", { a: 1 }, { headers: { "X-A": "b" } });
    expect(result.serverUrl).toBe("https://x");
    expect(fake.calls[0]).toMatchObject({ cmd: "tamsel_credential_get", args: { a: 1 }, options: { headers: { "X-A": "b" } } });
  });

  it("rejects with the host's error string exactly as sent", async () => {
    installFakeBridge().on("ai_connection_poll", () => {
      throw "AI_NOT_CONNECTED";
    });
    await expect(invoke("ai_connection_poll")).rejects.toBe("AI_NOT_CONNECTED");
  });

  it("hands raw bytes through untouched in both directions", async () => {
    const bytes = new Uint8Array([0, 255, 7]);
    const fake = installFakeBridge().on("echo_bytes", (args) => (args as Uint8Array).buffer);
    const answer = await invoke<ArrayBuffer>("echo_bytes", bytes);
    expect(fake.calls[0]?.args).toBe(bytes);
    expect(new Uint8Array(answer)).toEqual(bytes);
  });
});

describe("events", () => {
  it("delivers host events to the handler until unlistened", async () => {
    const fake = installFakeBridge();
    const seen: unknown[] = [];
    const unlisten = await listen<{ n: number }>("explorer-convert://requests", (e) => seen.push(e.payload.n));
    fake.fire("explorer-convert://requests", { n: 1 });
    fake.fire("other", { n: 9 });
    await unlisten();
    fake.fire("explorer-convert://requests", { n: 2 });
    expect(seen).toEqual([1]);
    expect(fake.listenerCount("explorer-convert://requests")).toBe(0);
  });

  it("once delivers only the first event and stops listening", async () => {
    const fake = installFakeBridge();
    const handler = vi.fn();
    await once("ready", handler);
    fake.fire("ready", 1);
    fake.fire("ready", 2);
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler.mock.calls[0]?.[0]).toMatchObject({ payload: 1 });
    expect(fake.listenerCount("ready")).toBe(0);
  });

  it("emit goes through the shell's event plugin", async () => {
    installFakeBridge();
    const handler = vi.fn();
    await listen("ping", handler);
    await emit("ping", { at: 3 });
    expect(handler).toHaveBeenCalledWith(expect.objectContaining({ event: "ping", payload: { at: 3 } }));
  });
});

describe("Channel", () => {
  it("travels as a channel reference at any depth and receives messages in order", async () => {
    const fake = installFakeBridge().on("convert_start", () => null);
    const received: number[] = [];
    const channel = new Channel<number>((n) => received.push(n));
    await invoke("convert_start", { outer: { progress: channel } });
    expect(JSON.parse(fake.calls[0]!.wire!)).toEqual({ outer: { progress: `__CHANNEL__:${channel.id}` } });
    fake.send(channel.id, 1);
    fake.send(channel.id, 2);
    channel.onmessage = (n) => received.push(n * 10);
    fake.send(channel.id, 3);
    expect(received).toEqual([1, 2, 30]);
  });
});

describe("convertFileSrc and metadata", () => {
  it("use the shell's conversion and window label", () => {
    installFakeBridge();
    expect(convertFileSrc("/home/a b/clip#1.mkv", "media")).toBe("media://localhost/%2Fhome%2Fa%20b%2Fclip%231.mkv");
    expect(convertFileSrc("/x")).toBe("asset://localhost/%2Fx");
    expect(currentWindowLabel()).toBe("main");
  });
});
