import { describe, expect, it } from "vitest";
import { compareWindow, parseTimeField, scrubberTime, storyboardTimes, windowLengthText } from "./compareWindow";
import { createLatestWinsQueue } from "./latestWins";
import { offeredScopes, scopeChoice, scopeChooserHidden } from "./scope";
import { bitrateCaption, encodingForSlider, qualityBadge, qualityScale, sizeCaption, sliderValue } from "./sampleCaptions";
import { BINARY_TEXT_ERROR, loadTextPreview, looksBinary, TEXT_PREVIEW_BYTES } from "./textPreview";

describe("Apply to choices", () => {
  it.each([
    [{ thisFile: 1, folder: 1, selected: 1, unselected: 0, all: 1 }, null],
    [{ thisFile: 1, folder: 3, selected: 5, unselected: 0, all: 5 }, ["this-file", "folder", "all"]],
    [{ thisFile: 1, folder: 1, selected: 1, unselected: 2, all: 3 }, ["this-file", "selected", "unselected", "all"]],
    [{ thisFile: 1, folder: 1, selected: 0, unselected: 4, all: 1 }, ["this-file", "unselected"]],
  ])("%o offers %o", (counts, offered) => {
    expect(scopeChooserHidden(counts)).toBe(offered === null);
    if (offered) expect(offeredScopes(counts)).toEqual(offered);
  });

  it("words each choice for its surface, singular and grouped", () => {
    const counts = { thisFile: 1, folder: 1, selected: 1234, unselected: 1, all: 1235 };
    expect(scopeChoice("this-file", counts, "MP3", "review")).toMatchObject({ label: "This output", description: "Updates this planned output only." });
    expect(scopeChoice("selected", counts, "MP3", "setup")).toMatchObject({
      label: "Selected on Files (1,234)",
      description: "Updates quality for 1,234 MP3 files selected on Files.",
    });
    expect(scopeChoice("unselected", counts, "MP3", "setup").description).toBe("Does not change this file. Stores quality for 1 Not selected MP3 source on Files.");
    expect(scopeChoice("all", counts, "MP3", "review")).toMatchObject({
      label: "All MP3 (1,235)",
      description: "Updates every MP3 output in the plan (1,234 Selected) and stores encoding for 1 Not selected.",
    });
    expect(scopeChoice("all", { ...counts, unselected: 0 }, "MP3", "review").description).toBe("Updates every MP3 output in the plan (1,234 Selected).");
  });
});

describe("latest-wins sample requests", () => {
  it("sends the first and the last of three quick changes and commits only the last", async () => {
    const sent: number[] = [];
    const committed: number[] = [];
    const answers: ((ok: boolean) => void)[] = [];
    const queue = createLatestWinsQueue<number>({
      request: (value) => {
        sent.push(value);
        return new Promise<boolean>((resolve) => answers.push(resolve));
      },
      onCommitted: (value) => committed.push(value),
    });
    queue.enqueue(1);
    queue.enqueue(2);
    queue.enqueue(3);
    expect(queue.isBusy()).toBe(true);
    answers[0]!(true);
    await Promise.resolve();
    await Promise.resolve();
    expect(sent).toEqual([1, 3]);
    answers[1]!(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(committed).toEqual([3]);
    expect(queue.isBusy()).toBe(false);
  });

  it("commits nothing for a failed request or after a cancel", async () => {
    const committed: number[] = [];
    let release!: (ok: boolean) => void;
    const queue = createLatestWinsQueue<number>({
      request: (value) => (value === 1 ? Promise.reject(new Error("no")) : new Promise<boolean>((resolve) => (release = resolve))),
      onCommitted: (value) => committed.push(value),
    });
    queue.enqueue(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    queue.enqueue(2);
    queue.cancelQueued();
    expect(queue.isBusy()).toBe(false);
    release(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(committed).toEqual([]);
  });
});

describe("compare window", () => {
  it.each([
    ["10 and 5", 10, 5, undefined, [10, 11]],
    ["0 and 300 on a 200 s track", 0, 300, 200, [0, 120]],
    ["past the end of a 5 s track", 8, 9, 5, [4, 5]],
    ["negative start", -3, 2, undefined, [0, 2]],
  ])("%s", (_name, start, end, track, [from, to]) => {
    expect(compareWindow(start, end, track)).toEqual({ startSeconds: from, endSeconds: to, durationSeconds: to! - from! });
  });

  it.each([
    ["12.5", 12.5],
    ["1:05", 65],
    ["1:00:02", 3602],
    ["-4", 0],
    ["1:xx", null],
    ["", null],
    ["1:2:3:4", null],
  ])("reads %j as %j", (text, seconds) => {
    expect(parseTimeField(text)).toBe(seconds);
  });

  it("words the window and scrubber times", () => {
    expect(windowLengthText(3)).toBe("3s");
    expect(windowLengthText(2.25)).toBe("2.3s");
    expect(scrubberTime(65.5)).toBe("1:05.50");
    expect(scrubberTime(3725)).toBe("1:02:05.00");
  });
});

describe("storyboard", () => {
  it("places 12 frames at the middle of 12 equal parts", () => {
    const times = storyboardTimes(10);
    expect(times).toHaveLength(12);
    expect(times[0]).toBeCloseTo(0.4167, 4);
    expect(times[1]).toBeCloseTo(1.25, 4);
    expect(times[11]).toBeCloseTo(9.5833, 4);
    expect(storyboardTimes(0)).toEqual([]);
  });
});

describe("text preview", () => {
  const control = (count: number) => "\u0001".repeat(count) + "a".repeat(2048 - count);

  it("tells binary from text by NULs and control characters", () => {
    expect(looksBinary(control(103))).toBe(true);
    expect(looksBinary(control(102))).toBe(false);
    expect(looksBinary("plain\ttext\r\nwith\u0000one nul")).toBe(true);
    expect(looksBinary("")).toBe(false);
  });

  it("reads a 600,000-byte log once, shows its first 512 KB and says it goes on", async () => {
    const file = new TextEncoder().encode("line of log\n".repeat(50_000));
    const reads: number[] = [];
    const read = async (_path: string, count: number) => {
      reads.push(count);
      return file.slice(0, count);
    };
    const preview = await loadTextPreview("/var/log/app.log", read);
    expect(reads).toEqual([TEXT_PREVIEW_BYTES + 1]);
    expect(preview.truncated).toBe(true);
    expect(preview.text).toHaveLength(TEXT_PREVIEW_BYTES);
    const small = await loadTextPreview("/a.txt", async () => new TextEncoder().encode("héllo"));
    expect(small).toEqual({ text: "héllo", truncated: false });
    await expect(loadTextPreview("/a.bin", async () => new Uint8Array([0, 1, 2]))).rejects.toThrow(BINARY_TEXT_ERROR);
  });
});

describe("sample captions and the quality slider", () => {
  it.each([
    [{}, "-"],
    [{ codec: "opus" }, "opus · unknown bitrate"],
    [{ lossless: true }, "Lossless"],
    [{ lossless: true, bitrateKbps: 903.4 }, "903 kbps avg · lossless"],
    [{ bitrateKbps: 191.6, rateControl: "vbr" }, "192 kbps avg · VBR"],
    [{ bitrateKbps: 128, rateControl: "cbr" }, "128 kbps · CBR"],
    [{ bitrateKbps: 96 }, "96 kbps"],
  ])("bitrate of %o reads %j", (facts, text) => {
    expect(bitrateCaption(facts)).toBe(text);
  });

  it.each([
    [undefined, "-"],
    [512, "512 B"],
    [1536, "1.5 KB"],
    [3 * 1024 * 1024 + 104858, "3.1 MB"],
  ])("size %j reads %j", (bytes, text) => {
    expect(sizeCaption(bytes)).toBe(text);
  });

  it("moves Vorbis over its own range and snaps the others to their grid", () => {
    const base = { rateControl: "vbr" as const, useDirectValue: false, qualityLevel: 6, directValue: 4 };
    expect(qualityScale("ogg-vorbis")).toEqual({ min: -1, max: 10, step: 0.1, direct: true });
    expect(encodingForSlider("ogg-vorbis", 7.34, base)).toEqual({ ...base, useDirectValue: true, directValue: 7.3 });
    expect(encodingForSlider("mp3", 6.4, { ...base, useDirectValue: true })).toEqual({ ...base, qualityLevel: 6 });
    expect(encodingForSlider("opus", 6.4, base).qualityLevel).toBe(6.5);
    expect(qualityBadge("ogg-vorbis", 7.3)).toBe("7.3/10");
    expect(qualityBadge("ogg-vorbis", sliderValue("ogg-vorbis", base))).toBe("6/10");
    expect(sliderValue("ogg-vorbis", { ...base, useDirectValue: true, directValue: -0.5 })).toBe(-0.5);
  });
});
