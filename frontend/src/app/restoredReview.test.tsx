import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import type { ReactNode } from "react";
import { BlockingThrobberProvider } from "../components/BlockingThrobber";
import { AudioConvertScreen } from "../features/audio/components/AudioConvertScreen";
import { harness, page, plan, reviewRow, scanned } from "../features/audio/controller/testHarness";
import { ConvertModeSidebarProvider, type ReviewRow } from "../features/convert-wizard";
import { LocaleProvider } from "../features/i18n";
import { FLOW_PERSISTENCE, FlowStore, trimFlowSnapshot, type FlowId } from "../features/jobs";
import type { PictureSidecarApi } from "../features/pictures/api/pictureSidecarApi";
import { PictureConvertScreen } from "../features/pictures/components/PictureConvertScreen";
import { PictureConvertController } from "../features/pictures/controller/PictureConvertController";
import { DEFAULT_PICTURE_SETTINGS } from "../features/pictures/model/settings";
import { VideoConvertScreen } from "../features/video/components/VideoConvertScreen";
import { VideoConvertController } from "../features/video/controller/VideoConvertController";
import { DEFAULT_VIDEO_SETTINGS } from "../features/video/model/settings";
import { fakeVideoProcess, planAnswer, planRow, scannedVideo } from "../features/video/testing/fakeVideoProcess";

// A wizard's Review of many files, and a reload of the page: the flow is
// saved without the long row list, and the new page's wizard comes back at
// its Review with its sources only. The three convert wizards share the
// case; each plans again the way its own Review is planned.

/** What the flow saves is written out, read back and repaired as the next page's start-up does, into a new flow. */
function reload(store: FlowStore, flowId: FlowId): FlowStore {
  const spec = FLOW_PERSISTENCE[flowId];
  const saved: Record<string, unknown> = JSON.parse(JSON.stringify(trimFlowSnapshot(store.exportSnapshot(spec.keys))));
  const next = new FlowStore();
  next.importSnapshot(spec.sanitizeOnLoad(saved));
  return next;
}

async function settle(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await new Promise<void>((resolve) => setTimeout(resolve, 0));
}

/** File names as people have them: spaces, a leading dash, letters that are not Latin. */
function names(count: number, extension: string): string[] {
  const stems = ["Summer holiday", "-draft", "Пётр и море", "家族 写真"];
  return Array.from({ length: count }, (_, i) => `${stems[i % stems.length]} ${i}.${extension}`);
}

const FOLDER = "/media/Ferien 2026";

/** Whether `first` was last called before `then` was. */
function calledBefore(first: Mock, then: Mock): boolean {
  return (first.mock.invocationCallOrder.at(-1) ?? Infinity) < (then.mock.invocationCallOrder.at(-1) ?? -Infinity);
}

/** One page of a wizard over a flow, with a module process of its own that lists the folder and plans its files. */
interface WizardPage {
  /** Adds the folder, waits for its files, chooses the output and plans into the Review. */
  review(): Promise<void>;
  /** Starts the run of the Review and waits for its answer. */
  run(): Promise<void>;
  /** Goes back from the Review to the Output step. */
  back(): void;
  /** Shows the wizard's screen, as the page that follows a reload does. */
  show(): void;
  plans(): number;
  /** How often the folder was listed. */
  listings(): number;
  /** Whether the folder was listed again before the last plan was asked for. */
  listedBeforePlan(): boolean;
  rows(): number;
  step(): string;
}

interface Wizard {
  name: string;
  flowId: FlowId;
  extension: string;
  startLabel: (rows: number) => string;
  page(store: FlowStore, files: readonly string[]): WizardPage;
}

function frame(content: ReactNode): void {
  render(
    <LocaleProvider>
      <ConvertModeSidebarProvider>
        <BlockingThrobberProvider>{content}</BlockingThrobberProvider>
      </ConvertModeSidebarProvider>
    </LocaleProvider>,
  );
}

const pictures: Wizard = {
  name: "picture",
  flowId: "pictures.convert",
  extension: "png",
  startLabel: (rows) => `Convert ${rows} images`,
  page(store, files) {
    const paths = files.map((file) => `${FOLDER}/${file}`);
    const rows = paths.map((path, i) => ({ id: `r${i}`, input: { path, format: "png" }, outputFile: `/out/${i}.webp`, outputFormat: "webp", conflictKind: "none", decision: "convert" }));
    const api = {
      scanImages: vi.fn(async () => ({ files: paths.map((path) => ({ path })) })),
      planConversions: vi.fn(async () => ({ planId: "plan-1", rows, rowCount: rows.length, readyRowCount: rows.length, warnings: [], preflightFindings: [] })),
      getPreparedPlan: vi.fn(),
      convertImages: vi.fn(async () => ({ completed: rows.length, failed: 0, skipped: 0, results: [] })),
      onPictureEvent: vi.fn(() => () => {}),
    };
    const c = new PictureConvertController({ api: api as unknown as PictureSidecarApi, operation: "convert", store, getSettings: () => DEFAULT_PICTURE_SETTINGS, yieldToIdle: async () => {} });
    return {
      async review() {
        c.receivePaths([FOLDER]);
        await c.scanFolders();
        c.set({ outputPath: "/out", outputFormats: ["webp"] });
        await c.prepare();
      },
      run: () => c.start(),
      back: () => c.set({ step: "setup-output" }),
      show: () => frame(<PictureConvertScreen controller={c} writableFormats={["webp"]} navigate={() => {}} />),
      plans: () => api.planConversions.mock.calls.length,
      listings: () => api.scanImages.mock.calls.length,
      listedBeforePlan: () => calledBefore(api.scanImages, api.planConversions),
      rows: () => c.state.reviewRows.length,
      step: () => c.state.step,
    };
  },
};

const video: Wizard = {
  name: "video",
  flowId: "video.convert",
  extension: "mkv",
  startLabel: (rows) => `Convert ${rows} videos`,
  page(store, files) {
    const paths = files.map((file) => `${FOLDER}/${file}`);
    const rows = paths.map((path, i) => planRow(`r${i}`, path, "target-1", [`/out/${i}.mp4`]));
    const fake = fakeVideoProcess({
      scan_videos: { files: paths.map((path) => scannedVideo(path)), truncated: false },
      plan_conversions: planAnswer(rows),
      convert_videos: { completed: rows.length, failed: 0, skipped: 0, results: [] },
    });
    const c = new VideoConvertController({ api: fake.api, operation: "convert", store, getSettings: () => DEFAULT_VIDEO_SETTINGS, yieldToIdle: async () => {} });
    return {
      async review() {
        c.receivePaths([FOLDER]);
        await c.scanSources();
        c.set({ outputPath: "/out" });
        await c.prepare();
      },
      run: () => c.start(),
      back: () => c.set({ step: "setup-output" }),
      show: () => frame(<VideoConvertScreen controller={c} capabilities={null} navigate={() => {}} />),
      plans: () => fake.sent("plan_conversions").length,
      listings: () => fake.sent("scan_videos").length,
      listedBeforePlan: () => fake.calls.findLastIndex((call) => call.command === "scan_videos") < fake.calls.findLastIndex((call) => call.command === "plan_conversions"),
      rows: () => c.state.reviewRows.length,
      step: () => c.state.step,
    };
  },
};

const audio: Wizard = {
  name: "audio",
  flowId: "audio.convert",
  extension: "wav",
  startLabel: () => "Start converting",
  page(store, files) {
    const paths = files.map((file) => `${FOLDER}/${file}`);
    const rows: ReviewRow[] = paths.map((path, i) => reviewRow(i, { inputFile: path }));
    const h = harness({ store });
    h.client.scanFiles.mockResolvedValue(scanned(FOLDER, paths));
    h.client.prepareBatch.mockResolvedValue(plan({ rowCount: rows.length, readyRowCount: rows.length }));
    h.client.getPreparedBatch.mockImplementation(async (payload) => {
      const { offset, limit } = payload as { offset: number; limit: number };
      const slice = rows.slice(offset, offset + limit);
      return page(slice, offset + slice.length < rows.length, offset);
    });
    const c = h.controller;
    return {
      async review() {
        c.addSources([{ kind: "folder", path: FOLDER, displayName: "Ferien 2026" }]);
        await c.syncFolderScans();
        c.setOutputPath("/out");
        await c.loadTestBatch();
      },
      run: () => c.startConversion(),
      back: () => c.setFlow({ step: "setup-output" }),
      show: () => frame(<AudioConvertScreen operation="convert" navigate={() => {}} wizard={{ controller: c, settings: h.settings, updateSettings: () => {}, hasClient: true }} />),
      plans: () => h.client.prepareBatch.mock.calls.length,
      listings: () => h.client.scanFiles.mock.calls.length,
      listedBeforePlan: () => calledBefore(h.client.scanFiles, h.client.prepareBatch),
      rows: () => (c.get("reviewRows") as ReviewRow[]).length,
      step: () => String(c.get("step")),
    };
  },
};

/** The Review's start button, and whether it can be pressed. */
function startButton(label: string): { enabled: boolean } {
  const button = screen.getByRole("button", { name: label });
  return { enabled: button.getAttribute("aria-disabled") !== "true" && !button.hasAttribute("disabled") };
}

beforeEach(() => window.localStorage.setItem("norvo-suite::convert-mode", "advanced"));
afterEach(() => window.localStorage.clear());

describe.each([pictures, video, audio])("the $name wizard after a reload", (wizard) => {
  const many = names(600, wizard.extension);

  /** A page that went as far as `until` with `files`, and the flow the next page gets from it. */
  async function reloadedAfter(files: readonly string[], until: (before: WizardPage) => Promise<void> = async () => {}): Promise<FlowStore> {
    const store = new FlowStore();
    const before = wizard.page(store, files);
    await before.review();
    expect(before.rows()).toBe(files.length);
    await until(before);
    return reload(store, wizard.flowId);
  }

  it("plans a Review that came back without its many rows again, once its folder is listed, and can start it", async () => {
    const restored = await reloadedAfter(many);
    expect(restored.get("reviewRows", [])).toEqual([]);
    const after = wizard.page(restored, many);
    after.show();
    await act(settle);
    expect(after.plans()).toBe(1);
    expect(after.listings()).toBe(1);
    expect(after.listedBeforePlan()).toBe(true);
    expect(after.step()).toBe("review");
    expect(after.rows()).toBe(many.length);
    expect(startButton(wizard.startLabel(many.length)).enabled).toBe(true);
  });

  it.each([
    { name: "a Review that kept its rows", files: names(3, wizard.extension), until: async () => {}, step: "review" },
    { name: "the Output step", files: many, until: async (before: WizardPage) => before.back(), step: "setup-output" },
    { name: "a finished run", files: many, until: (before: WizardPage) => before.run(), step: "results" },
  ])("leaves $name as it was", async ({ files, until, step }) => {
    const restored = await reloadedAfter(files, until);
    const after = wizard.page(restored, files);
    after.show();
    await act(settle);
    expect(after.plans()).toBe(0);
    expect(after.step()).toBe(step);
    if (step === "review") {
      expect(after.rows()).toBe(files.length);
      expect(startButton(wizard.startLabel(files.length)).enabled).toBe(true);
    }
  });
});
