import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { audioReply } from "../../test/audioContract";
import { SAMPLE_REPLIES } from "../../test/audioReplies";
import { installFakeBridge } from "../../test/fakeBridge";
import { setPreflightSource, usePlatform } from "./usePlatform";

describe("usePlatform", () => {
  afterEach(() => setPreflightSource(null));

  it("keeps the user agent's kind until the audio process answers, then trusts the answer", async () => {
    installFakeBridge();
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Windows NT 10.0)");
    const { result } = renderHook(() => usePlatform());
    expect(result.current).toMatchObject({ kind: "windows", isResolved: false });
    const report = audioReply("preflight", SAMPLE_REPLIES.preflight);
    const source = vi.fn(async (): Promise<Record<string, unknown>> => ({ ...report }));
    act(() => setPreflightSource(source));
    await waitFor(() => expect(result.current.isResolved).toBe(true));
    expect(result.current).toMatchObject({ kind: "linux", isLinux: true, preflight: report });
    expect(source).toHaveBeenCalledTimes(1);
  });

  it("ignores a failed preflight and never asks outside the desktop app", async () => {
    installFakeBridge();
    setPreflightSource(async () => {
      throw new Error("process died");
    });
    const { result } = renderHook(() => usePlatform());
    await act(async () => {
      await result.current.refresh();
    });
    expect(result.current.isResolved).toBe(false);
    delete window.__WEBSHELL__;
    const source = vi.fn(async () => ({ platform: "darwin" }));
    setPreflightSource(source);
    await act(async () => {
      await result.current.refresh();
    });
    expect(source).not.toHaveBeenCalled();
  });
});
