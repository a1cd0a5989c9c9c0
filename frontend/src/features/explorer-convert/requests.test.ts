import { describe, expect, it } from "vitest";
import { extensionOf, modulesForExtension } from "./outputs";
import { buildExplorerConvertPlan, dedupeExplorerRequests, parentFolder, type ExplorerPathEntry } from "./plan";
import { ExplorerRequestQueue } from "./queue";
import { parseExplorerRequest, type ExplorerConvertRequest } from "./request";

const convert = (overrides: Record<string, unknown> = {}) => ({
  version: 1,
  requestId: "r-1",
  action: "explorer-convert",
  module: "audio",
  output: { kind: "audio-format", id: "mp3" },
  paths: ["/music/a.wav"],
  receivedAt: "2025-03-01T10:00:00.000Z",
  ...overrides,
});
const catalog = (overrides: Record<string, unknown> = {}) => ({ version: 1, requestId: "c-1", action: "explorer-catalog-add-folder", paths: ["/music"], ...overrides });
const manyPaths = (count: number) => Array.from({ length: count }, (_, index) => `/music/${index}.wav`);

describe("file-manager request checks", () => {
  it.each([
    ["oversized", "x".repeat(10), 1_048_577, "oversized", "Explorer convert request exceeds the size cap."],
    ["not JSON", "{", undefined, "invalid-json", "Explorer convert request is not valid JSON."],
    ["an array", "[]", undefined, "schema", "Explorer convert request must be an object."],
    ["version 2", JSON.stringify(convert({ version: 2 })), undefined, "schema", "Explorer convert request version is not supported."],
    ["version as text", JSON.stringify(convert({ version: "1" })), undefined, "schema", "Explorer convert request version is not supported."],
    ["blank id", JSON.stringify(convert({ requestId: "  " })), undefined, "schema", "Explorer convert request is missing requestId."],
    ["catalog paths not a list", JSON.stringify(catalog({ paths: "/music" })), undefined, "schema", "Explorer catalog request paths must be an array."],
    ["catalog 10,001 paths", JSON.stringify(catalog({ paths: manyPaths(10_001) })), undefined, "path-count", "Explorer catalog request has too many paths."],
    ["catalog blank paths", JSON.stringify(catalog({ paths: [" ", 4, null] })), undefined, "empty-paths", "Explorer catalog request has no paths."],
    ["unknown action", JSON.stringify(convert({ action: "explorer-delete" })), undefined, "unknown-action", "Explorer request action is not supported."],
    ["unknown module", JSON.stringify(convert({ module: "cleanup" })), undefined, "schema", "Explorer convert request module is not supported."],
    ["no output", JSON.stringify(convert({ output: "mp3" })), undefined, "schema", "Explorer convert request is missing output."],
    ["blank output kind", JSON.stringify(convert({ output: { id: "mp3", kind: " " } })), undefined, "schema", "Explorer convert request output is incomplete."],
    ["output of another module", JSON.stringify(convert({ output: { kind: "audio-format", id: "jpeg" } })), undefined, "unknown-output", "Explorer convert request output is not a shipped convert type."],
    ["output of the wrong kind", JSON.stringify(convert({ output: { kind: "image-format", id: "mp3" } })), undefined, "unknown-output", "Explorer convert request output is not a shipped convert type."],
    ["convert paths not a list", JSON.stringify(convert({ paths: {} })), undefined, "schema", "Explorer convert request paths must be an array."],
    ["convert 10,001 paths", JSON.stringify(convert({ paths: manyPaths(10_001) })), undefined, "path-count", "Explorer convert request has too many paths."],
    ["convert blank paths", JSON.stringify(convert({ paths: ["", "  "] })), undefined, "empty-paths", "Explorer convert request has no paths."],
  ])("refuses %s", (_name, text, bytes, error, message) => {
    expect(parseExplorerRequest(text, bytes)).toEqual({ ok: false, error, message });
  });

  it("accepts 10,000 paths and trims what it keeps", () => {
    const checked = parseExplorerRequest(
      JSON.stringify(convert({ requestId: " r-9 ", action: " explorer-convert ", output: { kind: "audio-format", id: " mp3 " }, paths: [" /a b.wav ", "", 7, ...manyPaths(9_997)] })),
    );
    expect(checked.ok).toBe(true);
    if (!checked.ok) return;
    expect(checked.request).toMatchObject({ requestId: "r-9", action: "explorer-convert", output: { kind: "audio-format", id: "mp3" } });
    expect(checked.request.paths[0]).toBe("/a b.wav");
    expect(checked.request.paths).toHaveLength(9_998);
    expect(parseExplorerRequest(JSON.stringify(convert({ paths: manyPaths(10_000) }))).ok).toBe(true);
  });

  it("gives a request without a time stamp the epoch, and an add-folder request neither module nor output", () => {
    expect(parseExplorerRequest(JSON.stringify(catalog({ receivedAt: "  ", module: "audio" })))).toEqual({
      ok: true,
      request: { version: 1, requestId: "c-1", action: "explorer-catalog-add-folder", paths: ["/music"], receivedAt: "1970-01-01T00:00:00.000Z" },
    });
  });
});

describe("modules of an extension", () => {
  it.each([
    ["/a/song.WAV", ["audio"]],
    ["/a/clip.asf", ["audio", "video"]],
    ["/a/anim.gif", ["pictures"]],
    ["/a/film.mka", ["video"]],
    ["/a/voice.m4a", ["audio"]],
    ["/a/code.ts", []],
    ["/a/.wav", []],
    ["/a/name.", []],
    ["/a/README", []],
    ["/a/x.constructor", []],
    ["C:\\music\\b.flac", ["audio"]],
  ])("%s", (path, modules) => {
    expect(modulesForExtension(extensionOf(path))).toEqual(modules);
  });
});

const request = (overrides: Partial<ExplorerConvertRequest> = {}): ExplorerConvertRequest => ({
  version: 1,
  requestId: "r-1",
  action: "explorer-convert",
  module: "audio",
  output: { kind: "audio-format", id: "mp3" },
  paths: ["/music/a.wav"],
  receivedAt: "1970-01-01T00:00:00.000Z",
  ...overrides,
});

describe("duplicate requests for one selection", () => {
  it("keeps the module most files belong to and discards the rest", () => {
    const photos = ["/p/1.jpg", "/p/2.jpg", "/p/3.jpg"];
    const video = request({ requestId: "v", module: "video", output: { kind: "video-container", id: "mp4" }, paths: photos });
    const pictures = request({ requestId: "p", module: "pictures", output: { kind: "image-format", id: "jpeg" }, paths: [...photos].reverse() });
    const other = request({ requestId: "a" });
    expect(dedupeExplorerRequests([video, other, pictures])).toEqual({ keep: [other, pictures], discard: [video] });
  });

  it("keeps the first of a group when no file decides", () => {
    const first = request({ requestId: "1", module: "video", output: { kind: "video-container", id: "mp4" }, paths: ["/folder"] });
    const second = request({ requestId: "2", paths: ["/folder"] });
    // Audio comes first among the candidates when nothing is counted.
    expect(dedupeExplorerRequests([first, second]).keep).toEqual([second]);
  });
});

describe("convert plan", () => {
  const entries: ExplorerPathEntry[] = [
    { path: "/music/a.flac", kind: "file" },
    { path: "/music/b.mp3", kind: "file" },
    { path: "/photos", kind: "folder" },
    { path: "/music/cover.jpg", kind: "file" },
  ];

  it("makes one job per source folder, the skipped count on the first", () => {
    const plan = buildExplorerConvertPlan(request({ paths: entries.map((entry) => entry.path) }), entries);
    expect(plan.matchingCount).toBe(3);
    expect(plan.noWorkMessage).toBeNull();
    expect(plan.jobs.map(({ files, folders, outputPath, preserveStructure, skippedUnsupportedCount }) => ({ files, folders, outputPath, preserveStructure, skippedUnsupportedCount }))).toEqual([
      { files: ["/music/a.flac", "/music/b.mp3"], folders: [], outputPath: "/music/Norvo Converted", preserveStructure: false, skippedUnsupportedCount: 1 },
      { files: [], folders: ["/photos"], outputPath: "/photos/Norvo Converted", preserveStructure: true, skippedUnsupportedCount: 0 },
    ]);
    expect(plan.jobs[0]!.output).toEqual({ id: "mp3", label: "MP3", kind: "audio-format", module: "audio" });
  });

  it("puts a file and its own folder in one job, and a file at the root into the root's folder", () => {
    const plan = buildExplorerConvertPlan(request(), [
      { path: "/music/live/x.wav", kind: "file" },
      { path: "/music/live/", kind: "folder" },
      { path: "/y.wav", kind: "file" },
      { path: "D:\\rips\\z.wav", kind: "file" },
    ]);
    expect(plan.jobs.map((job) => [job.outputPath, job.files, job.folders])).toEqual([
      ["/music/live/Norvo Converted", ["/music/live/x.wav"], ["/music/live/"]],
      ["/Norvo Converted", ["/y.wav"], []],
      ["D:\\rips\\Norvo Converted", ["D:\\rips\\z.wav"], []],
    ]);
    expect(parentFolder("/y.wav")).toBe("/");
  });

  it("names the module and output when nothing matches", () => {
    const plan = buildExplorerConvertPlan(request(), [{ path: "/p/a.jpg", kind: "file" }]);
    expect(plan.jobs).toEqual([]);
    expect(plan.noWorkMessage).toBe("No supported audio files to convert to MP3.");
    expect(plan.skippedUnsupportedCount).toBe(1);
    expect(buildExplorerConvertPlan(request({ module: "pictures", output: { kind: "image-format", id: "png" } }), [{ path: "/a.wav", kind: "file" }]).noWorkMessage).toBe(
      "No supported picture files to convert to PNG.",
    );
  });
});

describe("convert queue", () => {
  const second = request({ requestId: "r-2" });

  it.each([
    [1_500, false],
    [2_000, false],
    [2_500, true],
  ])("a request for the same work %i ms later is queued: %s", (delay, queued) => {
    const queue = new ExplorerRequestQueue();
    expect(queue.enqueue(request(), 10_000)).toBe(true);
    expect(queue.enqueue(second, 10_000 + delay)).toBe(queued);
    expect(queue.length).toBe(queued ? 2 : 1);
  });

  it("refuses a queued id at any age and keeps different work", () => {
    const queue = new ExplorerRequestQueue();
    queue.enqueue(request(), 0);
    expect(queue.enqueue(request(), 60_000)).toBe(false);
    expect(queue.enqueue(request({ requestId: "r-3", output: { kind: "audio-format", id: "flac" } }), 1)).toBe(true);
    expect(queue.enqueue(request({ requestId: "r-4", paths: ["/music/b.wav", "/music/a.wav"] }), 2)).toBe(true);
    const head = queue.shift()!;
    expect(head.request.requestId).toBe("r-1");
    queue.unshift(head);
    expect(queue.peek()).toBe(head);
    queue.clear();
    expect(queue.length).toBe(0);
  });
});
