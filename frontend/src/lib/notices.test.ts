import { afterEach, describe, expect, it, vi } from "vitest";
import { pushShellNotice, setNoticeClockForTests, subscribeShellNotices, type ShellNotice } from "./notices";

describe("notice bus", () => {
  afterEach(() => setNoticeClockForTests(Date.now));

  it("stamps notices and keeps two of the same millisecond apart by id", () => {
    setNoticeClockForTests(() => 1000);
    const seen: ShellNotice[] = [];
    const stop = subscribeShellNotices((n) => seen.push(n));
    pushShellNotice({ level: "info", source: "Updates", message: "a" });
    pushShellNotice({ level: "error", source: "audio", message: "b", detail: "d" });
    stop();
    pushShellNotice({ level: "info", source: "x", message: "after" });
    expect(seen.map((n) => [n.message, n.receivedAt])).toEqual([["a", 1000], ["b", 1000]]);
    expect(seen[0]!.id).not.toBe(seen[1]!.id);
    expect(seen[1]).toMatchObject({ level: "error", source: "audio", detail: "d" });
  });

  it("still reaches later listeners when one throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const later = vi.fn();
    const stops = [
      subscribeShellNotices(() => {
        throw new Error("boom");
      }),
      subscribeShellNotices(later),
    ];
    pushShellNotice({ level: "warning", source: "convert", message: "m" });
    stops.forEach((stop) => stop());
    expect(later).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith("[notifications] listener threw", expect.any(Error));
  });
});
