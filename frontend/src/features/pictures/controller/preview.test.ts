import { describe, expect, it, vi } from "vitest";
import { reviewRowOfPlanRow } from "../model/requests";
import { DEFAULT_PICTURE_SETTINGS } from "../model/settings";
import type { PictureSidecarApi } from "../api/pictureSidecarApi";
import { initialPictureState, type PictureWizardState } from "./state";
import { PicturePreviewRunner, pictureScopeCounts, PREVIEW_SOURCE_MISSING, rowsInScope } from "./preview";
import { DESKTOP_APP_REQUIRED_MESSAGE } from "../../sidecar";

function row(id: string, path: string, outputFormat = "jpeg") {
  return { id, input: { path, format: "png" as const, width: 640, height: 480, bytes: 2048, hasAlpha: false }, outputFile: `/out/${id}.${outputFormat}`, outputFormat: outputFormat as "jpeg", conflictKind: "none" as const, decision: "convert" as const };
}

const ROWS = [row("a", "/pics/trip/a.png"), row("b", "/pics/trip/b.png"), row("c", "/pics/home/c.png"), row("d", "/pics/trip/d.png", "webp")];

const REPLY = { mimeType: "image/jpeg", base64: "AAAA", width: 640, height: 480, outputWidth: 640, outputHeight: 480, inputBytes: 2048, outputBytes: 900, encodeMs: 12, outputFormat: "jpeg", warnings: [] };

function host(patch: Partial<PictureWizardState> = {}) {
  const h: { state: PictureWizardState; set(next: Partial<PictureWizardState>): void } = {
    state: { ...initialPictureState(DEFAULT_PICTURE_SETTINGS), planId: "plan-1", planRows: ROWS, reviewRows: ROWS.map(reviewRowOfPlanRow), ...patch } satisfies PictureWizardState,
    set(next: Partial<PictureWizardState>) {
      h.state = { ...h.state, ...next };
    },
  };
  return h;
}

function api(preview = vi.fn(async () => REPLY)) {
  return {
    previewConversion: preview,
    applyPreparedEncodingOverrides: vi.fn(async () => ({})),
    readThumbnail: vi.fn(),
  } as unknown as PictureSidecarApi & { previewConversion: typeof preview; applyPreparedEncodingOverrides: ReturnType<typeof vi.fn> };
}

describe("the reach of a picture sample's quality", () => {
  it.each([
    ["this-file", ["a"]],
    ["folder", ["a", "b"]],
    ["selected", ["a", "b", "c"]],
    ["all", ["a", "b", "c"]],
    ["unselected", []],
  ] as const)("%s reaches %j, never an output of another format", (scope, ids) => {
    expect([...rowsInScope(ROWS, "a", scope)].sort()).toEqual(ids);
  });

  it("counts what the Review offers: nothing is left unselected, and a lone output hides the chooser", () => {
    expect(pictureScopeCounts(ROWS, "a")).toEqual({ thisFile: 1, folder: 2, selected: 3, unselected: 0, all: 3 });
    expect(pictureScopeCounts(ROWS, "d")).toEqual({ thisFile: 1, folder: 1, selected: 1, unselected: 0, all: 1 });
  });
});

describe("the picture sample runner", () => {
  it("encodes the row's picture in memory with its encoding and never names an output path", async () => {
    const h = host({ resize: { mode: "fit", width: 800, height: 800 }, encodingByFormat: { jpeg: { preset: "custom", qualityValue: 12, lossless: false } } });
    const fake = api();
    const runner = new PicturePreviewRunner(fake, h, () => true);
    await expect(runner.open(h.state.reviewRows[0]!)).resolves.toBe(true);
    const payload = (fake.previewConversion.mock.calls[0] as unknown[])[0] as Record<string, unknown>;
    expect(payload).toMatchObject({ input: "/pics/trip/a.png", outputFormat: "jpeg", quality: { qualityValue: 12 }, resize: { mode: "fit", width: 800 } });
    expect(JSON.stringify(payload)).not.toContain("/out/");
    expect(runner.session).toMatchObject({ busy: false, result: REPLY, sourceSize: { width: 640, height: 480 }, error: null });
  });

  it("says why a sample cannot be made outside the desktop app or for a row the plan lost", async () => {
    const h = host();
    const fake = api();
    await new PicturePreviewRunner(fake, h, () => false).open(h.state.reviewRows[0]!);
    expect(h.state.runtimeError).toBe(DESKTOP_APP_REQUIRED_MESSAGE);
    await new PicturePreviewRunner(fake, h, () => true).open({ ...h.state.reviewRows[0]!, id: "gone" });
    expect(h.state.runtimeError).toBe(PREVIEW_SOURCE_MISSING);
    expect(fake.previewConversion).not.toHaveBeenCalled();
  });

  it("shows a failed sample's sentence and keeps only the newest answer", async () => {
    const h = host();
    let answer: (value: typeof REPLY) => void = () => {};
    const slow = vi.fn(() => new Promise<typeof REPLY>((resolve) => (answer = resolve)));
    const fake = api(slow);
    const runner = new PicturePreviewRunner(fake, h, () => true);
    const first = runner.open(h.state.reviewRows[0]!);
    const stale = answer;
    const second = runner.encode({ preset: "custom", qualityValue: 40, lossless: false });
    stale({ ...REPLY, outputBytes: 1 });
    await expect(first).resolves.toBe(false);
    expect(runner.session?.result).toBeNull();
    answer(REPLY);
    await expect(second).resolves.toBe(true);
    expect(runner.session?.result?.outputBytes).toBe(900);

    fake.previewConversion.mockRejectedValueOnce(new Error("Could not decode the picture for the preview (invalid data)."));
    await expect(runner.encode({ preset: "custom", qualityValue: 30, lossless: false })).resolves.toBe(false);
    expect(runner.session?.error).toContain("Could not decode the picture");
  });

  it("gives a good sample's quality to the outputs the scope reaches, here and in the module's plan", async () => {
    const h = host();
    const fake = api();
    const runner = new PicturePreviewRunner(fake, h, () => true);
    await runner.open(h.state.reviewRows[0]!);
    const encoding = { preset: "custom" as const, qualityValue: 55, lossless: false };
    await runner.commit(encoding);
    expect(fake.applyPreparedEncodingOverrides).toHaveBeenLastCalledWith({ planId: "plan-1", rowId: "a", scope: "row", encoding });
    expect(h.state.planRows.map((r) => r.quality?.qualityValue)).toEqual([55, undefined, undefined, undefined]);

    runner.setScope("folder");
    await runner.commit({ ...encoding, qualityValue: 65 });
    expect(fake.applyPreparedEncodingOverrides).toHaveBeenLastCalledWith(expect.objectContaining({ scope: "folder" }));
    expect(h.state.planRows.map((r) => r.quality?.qualityValue)).toEqual([65, 65, undefined, undefined]);
    expect(h.state.reviewRows.map((r) => (r.outputEncoding as { qualityValue?: number } | undefined)?.qualityValue)).toEqual([65, 65, undefined, undefined]);

    runner.dismiss();
    expect(runner.session).toBeNull();
  });

  it("changes no row when the module's plan refuses the quality, since a large run reads that plan", async () => {
    const h = host();
    const fake = api();
    const runner = new PicturePreviewRunner(fake, h, () => true);
    await runner.open(h.state.reviewRows[0]!);
    runner.setScope("all");
    fake.applyPreparedEncodingOverrides.mockRejectedValueOnce(new Error("That prepared plan is no longer available."));
    await runner.commit({ preset: "custom", qualityValue: 12, lossless: false });
    expect(h.state.planRows.map((r) => r.quality)).toEqual([undefined, undefined, undefined, undefined]);
    expect(h.state.reviewRows.map((r) => r.outputEncoding)).toEqual([undefined, undefined, undefined, undefined]);
    expect(runner.session?.error).toBeTruthy();
  });
});

describe("the Output step's sample", () => {
  it("encodes one source with the setup's encoding and settings, naming no output path", async () => {
    const h = host({ outputPath: "/out", autoRotate: false, metadata: "strip-all", encodingByFormat: { webp: { preset: "custom", qualityValue: 33, lossless: false } } });
    const fake = api();
    const runner = new PicturePreviewRunner(fake, h, () => true);
    await expect(runner.openInline("/pics/trip/a.png", "webp")).resolves.toBe(true);
    const payload = (fake.previewConversion.mock.calls[0] as unknown[])[0] as Record<string, unknown>;
    expect(payload).toMatchObject({ input: "/pics/trip/a.png", outputFormat: "webp", quality: { qualityValue: 33 }, metadata: { mode: "strip-all" }, autoRotate: false });
    expect(JSON.stringify(payload)).not.toMatch(/\/out|overwrite|outputFile|outputDir/);
    expect(runner.session).toMatchObject({ rowId: "output-preview:/pics/trip/a.png:webp", planId: null, result: REPLY, busy: false });
  });

  it("keeps the shown sample while the same file and format re-encode, and drops it for another file", async () => {
    const h = host();
    let answer: (value: typeof REPLY) => void = () => {};
    const fake = api(vi.fn(async () => REPLY));
    const runner = new PicturePreviewRunner(fake, h, () => true);
    await runner.openInline("/pics/trip/a.png", "jpeg");
    fake.previewConversion.mockImplementation(() => new Promise<typeof REPLY>((resolve) => (answer = resolve)));
    h.set({ encodingByFormat: { jpeg: { preset: "custom", qualityValue: 20, lossless: false } } });
    const again = runner.openInline("/pics/trip/a.png", "jpeg");
    expect(runner.session).toMatchObject({ busy: true, result: REPLY, encoding: { qualityValue: 20 } });
    answer({ ...REPLY, outputBytes: 400 });
    await again;
    expect(runner.session?.result?.outputBytes).toBe(400);
    const other = runner.openInline("/pics/home/c.png", "jpeg");
    expect(runner.session).toMatchObject({ sourcePath: "/pics/home/c.png", busy: true, result: null });
    answer(REPLY);
    await other;
  });

  it("says the sample needs the desktop app instead of asking the module", async () => {
    const h = host();
    const fake = api();
    const runner = new PicturePreviewRunner(fake, h, () => false);
    await expect(runner.openInline("/pics/trip/a.png", "jpeg")).resolves.toBe(false);
    expect(runner.session?.error).toBe(DESKTOP_APP_REQUIRED_MESSAGE);
    expect(h.state.runtimeError).toBeNull();
    expect(fake.previewConversion).not.toHaveBeenCalled();
  });
});
