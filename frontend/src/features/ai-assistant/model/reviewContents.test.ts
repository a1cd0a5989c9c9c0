import { describe, expect, it } from "vitest";
import type { AutomationApiRequest } from "./request";
import { applyReview, jobReview } from "./reviewContents";

const request = (mediaType: AutomationApiRequest["mediaType"]): AutomationApiRequest => ({ method: "POST", path: "/jobs", mediaType, key: "k" });

function preview(count: number, extra: Record<string, unknown> = {}) {
  return {
    inputCount: count,
    outputCount: count,
    files: Array.from({ length: count }, (_, i) => ({ input: `/in/${i}.wav`, outputs: [`/out/${i}.mp3`, `/out/${i}.ogg`] })),
    request: { outputDirectory: "/out", operations: { outputs: [{ format: "mp3" }, { format: "ogg" }] }, options: { overwrite: false, preserveMetadata: false } },
    ...extra,
  };
}

describe("job review texts", () => {
  it.each([
    ["audio", 1, "Convert 1 audio file?", "create 1 new file from exactly these 1 selected file.", "All 1 file and their new outputs", "Convert 1 file"],
    ["image", 3, "Convert 3 images?", "create 3 new files from exactly these 3 selected files.", "All 3 files and their new outputs", "Convert 3 files"],
    ["video", 1234, "Convert 1,234 video files?", "create 1,234 new files from exactly these 1,234 selected files.", "All 1,234 files and their new outputs", "Convert 1,234 files"],
  ] as const)("%s, %i files", (mediaType, count, title, summary, itemsLabel, action) => {
    const review = jobReview(request(mediaType), preview(count));
    expect(review).toMatchObject({ title, itemsLabel, actionLabel: action });
    expect((review as { summary: string }).summary).toBe(`Your AI assistant asked Norvo to ${summary} Nothing has started yet.`);
    expect((review as { items: string[] }).items[0]).toBe("/in/0.wav -> /out/0.mp3, /out/0.ogg");
  });

  it.each([
    ["audio keeping tags", "audio", { preserveMetadata: true }, undefined, "Format mp3, ogg with Norvo's default quality", "Supported tags are kept. Some container-specific metadata may be omitted."],
    ["audio dropping tags", "audio", {}, undefined, "Format mp3, ogg with Norvo's default quality", "Text tags are removed. Embedded artwork may remain."],
    ["a saved preset", "image", {}, "p-42", "Saved preset p-42", "Removed from the new files."],
  ] as const)("facts for %s", (_name, mediaType, options, presetId, settings, metadata) => {
    const base = preview(2);
    const planned = { ...base.request, options: { overwrite: false, ...options }, ...(presetId ? { presetId } : {}) };
    expect((jobReview(request(mediaType), { ...base, request: planned }) as { facts: unknown }).facts).toEqual([
      { label: "Output folder", value: "/out" },
      { label: "Settings", value: settings },
      { label: "Metadata", value: metadata },
      { label: "Existing files", value: "Never replaced. Source files are kept. Completed files remain if you cancel later." },
    ]);
  });

  it.each([
    ["files that do not match the count", { files: [{ input: "/a", outputs: [] }] }],
    ["a plan that may overwrite", { request: { outputDirectory: "/out", options: { overwrite: true } } }],
    ["no output folder", { request: { options: { overwrite: false } } }],
  ])("refuses a preview with %s", (_name, extra) => {
    expect(jobReview(request("audio"), preview(2, extra))).toEqual({ status: 409, data: { error: { code: "INVALID_API_RESPONSE", message: "INVALID_API_RESPONSE" } } });
  });
});

describe("apply review texts", () => {
  it.each([
    ["apply-rename", { affectedCount: 1, rows: [{ inputPath: "/a", outputPath: "/b" }, { inputPath: "/c", outputPath: "/c", changed: false }] }, "Rename 1 file?", ["/a -> /b"], "Apply to 1 item"],
    ["apply-undo", { affectedCount: 2, files: ["/x", "/y"] }, "Undo 2 renames?", ["/x", "/y"], "Apply to 2 items"],
    ["apply-scan", { affectedCount: 10_000 }, "Analyze 10,000 files in Catalog?", [], "Apply to 10,000 items"],
    ["apply-run", { affectedCount: 1, candidates: [{ path: "/in/a.wav" }] }, "Run this watch on 1 file?", ["/in/a.wav"], "Apply to 1 item"],
    ["apply-enabled", { affectedCount: 1, watch: { id: "w-7" }, enabled: true }, 'Change watch "w-7"?', [], "Apply watch change"],
  ])("%s", (action, prepared, title, items, actionLabel) => {
    const review = applyReview(action, prepared);
    expect(review).toMatchObject({
      title,
      items,
      actionLabel,
      itemsLabel: items.length === 0 ? "No individual items" : `All ${items.length} ${items.length === 1 ? "item" : "items"}`,
      summary: "Your AI assistant asked Norvo to apply this reviewed operation. These changes are durable. Nothing has been applied yet.",
    });
  });

  it("lists only the facts the prepare answer has", () => {
    const review = applyReview("apply-run", { affectedCount: 3, operation: "Convert once", watch: { id: "w1", name: "Inbox" }, effects: "Keeps sources.", candidates: [] });
    expect((review as { facts: unknown }).facts).toEqual([
      { label: "Operation", value: "Convert once" },
      { label: "Watch", value: 'watch "Inbox"' },
      { label: "Affected items", value: "3" },
      { label: "Effects", value: "Keeps sources." },
    ]);
  });

  it.each([
    ["a row warning", "apply-rename", { affectedCount: 1, rows: [{ inputPath: "/a", outputPath: "/b", warning: "Name clash" }] }, "RESOLVE_WARNINGS_FIRST"],
    ["unresolved collisions", "apply-rename", { affectedCount: 1, rows: [], unresolvedCollisions: [{ path: "/b" }] }, "RESOLVE_WARNINGS_FIRST"],
    ["a count that is not whole", "apply-scan", { affectedCount: 1.5 }, "INVALID_API_RESPONSE"],
    ["an action outside the five", "apply-delete", { affectedCount: 1 }, "INVALID_API_RESPONSE"],
  ])("refuses %s", (_name, action, prepared, expected) => {
    expect(applyReview(action, prepared)).toEqual({ status: 409, data: { error: { code: expected, message: expected } } });
  });
});
