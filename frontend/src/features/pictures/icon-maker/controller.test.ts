import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IconMakerController, type IconMakerApi } from "./controller";
import { canGenerate, planKey, type IconPreflight } from "./model";

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const fitting: IconPreflight = {
  sourceWidth: 2048,
  sourceHeight: 2048,
  targets: [{ target: "windows-ico", requestedSizes: [16, 256], missingSizes: [] }],
};
const tooSmall: IconPreflight = {
  sourceWidth: 512,
  sourceHeight: 512,
  targets: [
    { target: "windows-ico", requestedSizes: [16, 256], missingSizes: [] },
    { target: "macos-icns", requestedSizes: [16, 512, 1024], missingSizes: [1024] },
  ],
};

function harness() {
  const previews: { payload: { plan: unknown }; answer: Deferred<unknown> }[] = [];
  const makes: Deferred<unknown>[] = [];
  const thumbnails: { path: string; answer: Deferred<unknown> }[] = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  const api = {
    previewIconSet: vi.fn((payload: { plan: unknown }) => {
      const answer = deferred<unknown>();
      previews.push({ payload, answer });
      return answer.promise;
    }),
    makeIconSet: vi.fn(() => {
      const answer = deferred<unknown>();
      makes.push(answer);
      return answer.promise;
    }),
    cancelIconSet: vi.fn(() => Promise.reject(new Error("not running"))),
    readThumbnail: vi.fn((payload: { path: string }) => {
      const answer = deferred<unknown>();
      thumbnails.push({ path: payload.path, answer });
      return answer.promise;
    }),
    onPictureEvent: vi.fn((event: string, handler: (payload: unknown) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }),
  };
  const remembered: string[] = [];
  const describeError = vi.fn((error: unknown, tag: string) => `${tag}: ${(error as Error).message}`);
  const c = new IconMakerController({
    api: api as unknown as IconMakerApi,
    initialOutputDir: "/home/me/icons",
    rememberOutputDir: (folder) => remembered.push(folder),
    describeError,
  });
  const stop = c.attach();
  const generateEnabled = () => canGenerate({ ...c.getState(), currentPlanKey: planKey(c.plan()) });
  return { c, api, previews, makes, thumbnails, handlers, remembered, describeError, stop, generateEnabled };
}

/** Lets queued promise callbacks run. */
const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the icon maker controller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("opens with all seven targets, fresh options and the remembered folder, and builds the full plan", () => {
    const { c } = harness();
    c.chooseSource("/p/logo.png");
    const plan = c.plan();
    expect(plan.targets).toEqual(["windows-ico", "macos-icns", "shell-bundle", "android", "ios", "web-favicon", "web-pwa"]);
    expect(plan.source).toEqual({ path: "/p/logo.png", padToSquareColor: "#00000000", allowUpscale: false });
    expect(plan.outputDir).toBe("/home/me/icons");
    expect(plan.color).toEqual({ iccOut: "keep", warnOnGamutLoss: true });
    expect(plan.conflict).toBe("rename");
    expect(plan.windows).toEqual({ sizes: [16, 20, 24, 32, 40, 48, 64, 96, 128, 256], pngForLargeSizes: true });
    expect(plan.android.densities).toEqual(["mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"]);
    // Unselected targets still send their records.
    c.selectTargets(["android"]);
    expect(Object.keys(c.plan())).toEqual(
      expect.arrayContaining(["windows", "macos", "shell", "android", "ios", "webFavicon", "web"]),
    );
  });

  it("sends one preflight 150 ms after the last of quick changes, and enables Generate only for its plan", async () => {
    const h = harness();
    h.c.chooseSource("/p/logo.png");
    h.c.setAllowUpscale(true);
    await vi.advanceTimersByTimeAsync(100);
    h.c.setPadColor("#ffffff");
    await vi.advanceTimersByTimeAsync(100);
    h.c.toggleTarget("ios", false);
    expect(h.c.getState().preflightBusy).toBe(true);
    await vi.advanceTimersByTimeAsync(149);
    expect(h.previews).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.previews).toHaveLength(1);
    expect(h.previews[0]!.payload.plan).toEqual(h.c.plan());
    expect(h.generateEnabled()).toBe(false);
    h.previews[0]!.answer.resolve(fitting);
    await settle();
    expect(h.c.getState().preflightBusy).toBe(false);
    expect(h.generateEnabled()).toBe(true);

    // Any change afterwards disables Generate until the new plan's answer.
    h.c.setOption("android", { backgroundColor: "#000000" });
    expect(h.generateEnabled()).toBe(false);
    await vi.advanceTimersByTimeAsync(150);
    h.previews[1]!.answer.resolve(fitting);
    await settle();
    expect(h.generateEnabled()).toBe(true);
  });

  it("runs preflights one at a time and ignores an answer a newer change superseded", async () => {
    const h = harness();
    h.c.chooseSource("/p/logo.png");
    await vi.advanceTimersByTimeAsync(150);
    expect(h.previews).toHaveLength(1);
    h.c.setAllowUpscale(true);
    await vi.advanceTimersByTimeAsync(150);
    // The second waits for the first to finish.
    expect(h.previews).toHaveLength(1);
    h.previews[0]!.answer.resolve(tooSmall);
    await settle();
    expect(h.c.getState().preflight).toBeNull();
    expect(h.c.getState().preflightBusy).toBe(true);
    expect(h.previews).toHaveLength(2);
    h.previews[1]!.answer.resolve(fitting);
    await settle();
    expect(h.c.getState().preflight?.answer.sourceWidth).toBe(2048);
    expect(h.c.getState().preflightBusy).toBe(false);
  });

  it("stores a failed preflight as the person's sentence and keeps Generate off", async () => {
    const h = harness();
    h.c.chooseSource("/p/broken.png");
    await vi.advanceTimersByTimeAsync(150);
    h.previews[0]!.answer.reject(new Error("decode failed: invalid data"));
    await settle();
    expect(h.c.getState().preflightError).toBe("pictures-icons-preflight: decode failed: invalid data");
    expect(h.generateEnabled()).toBe(false);
  });

  it("needs the partial-set box or upscaling for a source that is too small, and the box is cleared by changes", async () => {
    const h = harness();
    h.c.chooseSource("/p/small.png");
    await vi.advanceTimersByTimeAsync(150);
    h.previews[0]!.answer.resolve(tooSmall);
    await settle();
    expect(h.generateEnabled()).toBe(false);
    h.c.setPartialAcknowledged(true);
    expect(h.generateEnabled()).toBe(true);
    h.c.setAllowUpscale(true);
    expect(h.c.getState().partialAcknowledged).toBe(false);
    await vi.advanceTimersByTimeAsync(150);
    h.previews[1]!.answer.resolve({ ...tooSmall, targets: tooSmall.targets.map((t) => ({ ...t, missingSizes: [] })) });
    await settle();
    expect(h.generateEnabled()).toBe(true);
  });

  it("takes the first supported dropped file on the source step only", () => {
    const h = harness();
    h.c.dropPaths(["/p/anim.gif", "/p/notes.txt"]);
    expect(h.c.getState().fileError).toEqual({ key: "icons.error.dropUnsupported" });
    h.c.dropPaths(["/p/anim.gif", "/p/LOGO.PNG", "/p/other.png"]);
    expect(h.c.getState()).toMatchObject({ sourcePath: "/p/LOGO.PNG", fileError: null, step: "options" });
    h.c.dropPaths(["/p/other.png"]);
    expect(h.c.getState().sourcePath).toBe("/p/LOGO.PNG");
    h.c.chooseFromFileInput([undefined]);
    expect(h.c.getState().fileError).toEqual({ key: "icons.error.desktopOnly" });
  });

  it("shows the thumbnail of the current source only", async () => {
    const h = harness();
    h.c.chooseSource("/p/a.png");
    h.c.goTo("source");
    h.c.chooseSource("/p/b.png");
    h.thumbnails[0]!.answer.resolve({ mimeType: "image/png", base64: "AAAA" });
    await settle();
    expect(h.c.getState().thumbnail).toBeNull();
    h.thumbnails[1]!.answer.resolve({ mimeType: "image/webp", base64: "BBBB" });
    await settle();
    expect(h.c.getState().thumbnail).toBe("data:image/webp;base64,BBBB");
  });

  it("remembers a chosen output folder but not a blank one", () => {
    const h = harness();
    h.c.setOutputDir("/out/icons");
    h.c.setOutputDir("");
    expect(h.remembered).toEqual(["/out/icons"]);
  });

  it.each([
    [{ outputs: [], warnings: ["Canceled by user"] }, "error", { key: "icons.error.cancelled" }],
    [{ outputs: [], warnings: ["android: the source is too small"] }, "error", { key: "icons.error.noAssets" }],
    [{ outputs: [{ target: "android", path: "/out/android" }], warnings: [] }, "done", null],
  ])("ends a generation answering %j as %s", async (answer, status, error) => {
    const h = harness();
    h.c.chooseSource("/p/logo.png");
    h.c.goTo("review");
    const run = h.c.generate();
    void h.c.generate();
    expect(h.api.makeIconSet).toHaveBeenCalledTimes(1);
    h.makes[0]!.resolve(answer);
    await run;
    expect(h.c.getState()).toMatchObject({ status, generationError: error, result: { outputs: answer.outputs } });
  });

  it("turns a failed generation into its sentence and resets on going back", async () => {
    const h = harness();
    h.c.chooseSource("/p/logo.png");
    h.c.goTo("review");
    const run = h.c.generate();
    h.makes[0]!.reject(new Error("Failed to create output directory: /out"));
    await run;
    expect(h.c.getState()).toMatchObject({ status: "error", generationError: { text: "pictures-icons: Failed to create output directory: /out" } });
    h.c.goTo("options");
    expect(h.c.getState()).toMatchObject({ status: "idle", generationError: null, result: null });
  });

  it("follows progress while running, and a cancel's failure is ignored", async () => {
    const h = harness();
    h.c.chooseSource("/p/logo.png");
    h.c.goTo("review");
    h.handlers.get("icon-progress")!({ phase: "writing-files", current: 1, total: 4 });
    expect(h.c.getState().progress).toBeNull();
    const run = h.c.generate();
    h.handlers.get("icon-progress")!({ phase: "writing-files", current: 2, total: 4, currentTarget: "ios", detail: "AppIcon-20.png" });
    expect(h.c.getState().progress).toMatchObject({ current: 2, total: 4, currentTarget: "ios" });
    h.c.goTo("options");
    expect(h.c.getState().step).toBe("review");
    h.c.cancel();
    expect(h.api.cancelIconSet).toHaveBeenCalledWith({ reason: "user-cancel" });
    h.makes[0]!.resolve({ outputs: [], warnings: ["Generation cancelled by user."] });
    await run;
    expect(h.c.getState().generationError).toEqual({ key: "icons.error.cancelled" });
    h.stop();
    expect(h.handlers.has("icon-progress")).toBe(false);
  });

  it("selects groups exactly and applies a preset's settings over the defaults", () => {
    const h = harness();
    h.c.selectTargets(["windows-ico", "macos-icns"]);
    expect(h.c.getState().targets).toEqual(["windows-ico", "macos-icns"]);
    h.c.selectTargets([]);
    expect(h.c.plan().targets).toEqual([]);
    h.c.applyPreset({
      targets: ["ios", "tv-os", "android"],
      androidOpts: { backgroundColor: "#112233", includeRound: "yes" },
      iosOpts: { includeMacCatalyst: true },
      allowUpscale: true,
      padColor: "#ffffff80",
    });
    const plan = h.c.plan();
    expect(plan.targets).toEqual(["ios", "android"]);
    expect(plan.android).toMatchObject({ backgroundColor: "#112233", includeRound: true });
    expect(plan.ios.includeMacCatalyst).toBe(true);
    expect(plan.source).toMatchObject({ allowUpscale: true, padToSquareColor: "#ffffff80" });
    expect(h.c.presetSettings()).toMatchObject({ targets: ["ios", "android"], padColor: "#ffffff80", androidOpts: plan.android });
  });
});
