import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFrameRequester } from "./frameQueue";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function gate() {
  const pending: Array<{ seconds: number; finish: () => void }> = [];
  const load = vi.fn(
    (seconds: number) =>
      new Promise<void>((resolve) => {
        pending.push({ seconds, finish: resolve });
      }),
  );
  return { load, pending };
}

describe("scrubber frame requests", () => {
  it("asks for the first frame at once and later ones after the position rests", async () => {
    const { load, pending } = gate();
    const frames = createFrameRequester(load);
    frames.request(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(load.mock.calls.map((c) => c[0])).toEqual([1]);
    pending[0]!.finish();
    await vi.advanceTimersByTimeAsync(0);

    frames.request(2);
    await vi.advanceTimersByTimeAsync(50);
    frames.request(3);
    await vi.advanceTimersByTimeAsync(89);
    expect(load).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(load.mock.calls.map((c) => c[0])).toEqual([1, 3]);
  });

  it("runs one request at a time and keeps only the newest waiting position", async () => {
    const { load, pending } = gate();
    const frames = createFrameRequester(load, 0);
    frames.request(1);
    await vi.advanceTimersByTimeAsync(0);
    for (const seconds of [2, 3, 4]) {
      frames.request(seconds);
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(load).toHaveBeenCalledTimes(1);
    pending[0]!.finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(load.mock.calls.map((c) => c[0])).toEqual([1, 4]);
    frames.dispose();
    frames.request(5);
    pending[1]!.finish();
    await vi.advanceTimersByTimeAsync(100);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("goes on after a failed frame", async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error("decode failed")).mockResolvedValue(undefined);
    const frames = createFrameRequester(load, 0);
    frames.request(1);
    frames.request(2);
    await vi.advanceTimersByTimeAsync(10);
    expect(load.mock.calls.map((c) => c[0] as number)).toEqual([1, 2]);
  });
});
