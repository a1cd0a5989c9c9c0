import { describe, expect, it } from "vitest";
import { analyticsErrorClass } from "./errorClass";
import { sanitizeError, sanitizeText, scrubAnalyticsProperties } from "./scrub";

describe("sanitizeText", () => {
  it.each([
    ["Failed to open C:\\Users\\Bob Smith\\Music\\my.album\\song.flac (code 5)", "Failed to open <path> (code 5)"],
    ["Access denied to C:\\Users\\Bob\\My Documents is locked", "Access denied to <path> is locked"],
    ["Reply to bob.smith@example.com soon", "Reply to <email> soon"],
    ["Could not read '/home/bob/My Music/a.flac'", "Could not read '<path>'"],
    ["Open file:///home/bob/a.mp3 failed", "Open <path> failed"],
    ["ffmpeg: /home/bob/Music/song.flac: Invalid data", "ffmpeg: <path>: Invalid data"],
    ["Cannot write /home/bob/My Music/Best Of/01 Intro.flac because it is locked", "Cannot write <path> because it is locked"],
    ["No such file: /home/bob/.config/norvo/state.json.", "No such file: <path>."],
    ["Missing /srv/media/v1.2/clips/a.mp4!", "Missing <path>!"],
    ["read failed:/home/bob/x.wav", "read failed:<path>"],
    ["[/home/bob/Music] is not a folder", "[<path>] is not a folder"],
    ["Saved to ~/Music/out (3 files)", "Saved to <path> (3 files)"],
    ["path=/tmp/x.wav", "path=<path>"],
    ["See https://example.com/docs for help", "See https://example.com/docs for help"],
    ["Ratio 3/4 of files done", "Ratio 3/4 of files done"],
    ["  many\r\n   blanks\tinside  ", "many blanks inside"],
  ])("%j", (text, expected) => {
    expect(sanitizeText(text)).toBe(expected);
  });

  it("cuts long texts to the limit with an ellipsis", () => {
    expect(sanitizeText("m".repeat(300))).toBe(`${"m".repeat(239)}…`);
    expect(sanitizeText("m".repeat(2000), 960)).toHaveLength(960);
  });

  it("sanitizeError keeps the name and scrubs message and stack", () => {
    const error = new TypeError("bad /home/bob/a.wav");
    error.stack = "TypeError at /home/bob/app.js:1";
    const scrubbed = sanitizeError(error);
    expect(scrubbed.name).toBe("TypeError");
    expect(scrubbed.message).toBe("bad <path>");
    expect(scrubbed.stack).toBe("TypeError at <path>:1");
  });
});

describe("scrubAnalyticsProperties", () => {
  it("drops properties whose names say they hold personal data and scrubs texts", () => {
    expect(
      scrubAnalyticsProperties({
        albumTitle: "x",
        folder_path: "/a",
        artist: "y",
        route_path: "/audio/convert",
        product_name: "Norvo Suite",
        path_count: 3,
        module_id: "audio",
        message: "m".repeat(300),
        stack: "at /home/bob/x.js",
        note: "mail bob@example.com",
        plain: "/home/bob stays unless it has an at sign",
        list: [1, true, "a@b.co", { title: "t", ok: 1 }],
        nested: { trackTitle: "t", count: 2 },
      }),
    ).toEqual({
      route_path: "/audio/convert",
      product_name: "Norvo Suite",
      path_count: 3,
      module_id: "audio",
      message: `${"m".repeat(239)}…`,
      stack: "at <path>",
      note: "mail <email>",
      plain: "/home/bob stays unless it has an at sign",
      list: [1, true, "<email>", { ok: 1 }],
      nested: { count: 2 },
    });
  });
});

describe("analyticsErrorClass", () => {
  it.each([
    ["ffmpeg exited with code 1", { errorClass: "ffmpeg-exit", ffmpegExitCode: 1 }],
    ["write failed: ENOSPC", { errorClass: "disk-space" }],
    ["ENOSPC after exit code 1", { errorClass: "disk-space", ffmpegExitCode: 1 }],
    ["", { errorClass: "unknown" }],
    ["Worker exited mid-task with code -9", { errorClass: "worker-crash", ffmpegExitCode: -9 }],
    ["Output rejected by final safety check", { errorClass: "validation" }],
    ["open: EACCES", { errorClass: "permission" }],
    ["Operation not permitted", { errorClass: "permission" }],
    ["Disk full", { errorClass: "disk-space" }],
    ["[ogg @ 0x1] Unsupported codec id in stream 1", { errorClass: "embedded-artwork-ogg" }],
    ["Unsupported codec id in stream 2", { errorClass: "embedded-artwork" }],
    ["/home/bob/a.mp3: Invalid data found when processing input", { errorClass: "corrupt-input" }],
    ["exited with code null", { errorClass: "unknown" }],
    ["something odd", { errorClass: "unknown" }],
  ])("%j", (message, expected) => {
    expect(analyticsErrorClass(message)).toEqual(expected);
  });
});
