import { afterEach, describe, expect, it, vi } from "vitest";
import type { WebshellBridge } from "../../platform/bridge";
import { installFakeBridge } from "../../test/fakeBridge";
import { settle } from "../../test/fakeSidecars";
import { interceptCloseRequests } from "./closeRequests";
import { windowControls } from "./windowControls";

let stop: (() => void) | undefined;
afterEach(() => {
  stop?.();
  stop = undefined;
  delete window.__WEBSHELL__;
});

describe("interceptCloseRequests", () => {
  it("sends the title bar's close and the window's close request to the handler until stopped", async () => {
    const bridge = installFakeBridge().on("plugin:window|close", () => null);
    const onRequest = vi.fn();
    stop = interceptCloseRequests(onRequest);
    await settle();
    windowControls.close();
    bridge.fire("window-close-requested", null);
    expect(onRequest).toHaveBeenCalledTimes(2);
    stop();
    await settle();
    expect(bridge.listenerCount("window-close-requested")).toBe(0);
    windowControls.close();
    await settle();
    expect(onRequest).toHaveBeenCalledTimes(2);
    expect(bridge.calls.filter((call) => call.cmd === "plugin:window|close")).toHaveLength(1);
  });

  it("without a close listener the title bar asks the host, which then closes the window itself", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const invoke = vi.fn(async () => null);
    window.__WEBSHELL__ = {
      invoke,
      event: { listen: () => Promise.reject("events are unavailable"), emit: async () => {} },
      metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    } as unknown as WebshellBridge;
    const onRequest = vi.fn();
    stop = interceptCloseRequests(onRequest);
    await settle();
    expect(error).toHaveBeenCalledWith("[shell] failed to register window close listener", "events are unavailable");
    windowControls.close();
    expect(onRequest).not.toHaveBeenCalled();
    expect(invoke).toHaveBeenCalledWith("plugin:window|close", { label: "main" }, undefined);
  });
});
