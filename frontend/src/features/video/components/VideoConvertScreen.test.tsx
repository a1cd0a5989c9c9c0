import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { BlockingThrobberProvider } from "../../../components/BlockingThrobber";
import { ConvertModeSidebarProvider } from "../../convert-wizard";
import { LocaleProvider } from "../../i18n";
import { VideoConvertController } from "../controller/VideoConvertController";
import { DEFAULT_VIDEO_SETTINGS } from "../model/settings";
import { fakeVideoProcess, planAnswer, planRow, scannedVideo, settle, type FakeVideoProcess } from "../testing/fakeVideoProcess";
import { VideoConvertScreen } from "./VideoConvertScreen";

afterEach(() => window.localStorage.clear());

async function screenWith(fake: FakeVideoProcess, operation: "convert" | "compress", files: string[]) {
  fake.reply("scan_videos", { files: files.map((path) => scannedVideo(path)), truncated: false });
  const c = new VideoConvertController({ api: fake.api, operation, getSettings: () => DEFAULT_VIDEO_SETTINGS, yieldToIdle: async () => {} });
  c.receivePaths(files);
  await settle();
  c.set({ outputPath: "/o", step: "setup-output" });
  render(
    <LocaleProvider>
      <ConvertModeSidebarProvider>
        <BlockingThrobberProvider>
          <VideoConvertScreen controller={c} capabilities={null} navigate={() => {}} />
        </BlockingThrobberProvider>
      </ConvertModeSidebarProvider>
    </LocaleProvider>,
  );
  return c;
}

const result = (input: string, targetId: string, path: string, container: "mp4" | "webm" | "mkv") => ({
  input,
  targetId,
  outputs: [{ path, container, bytes: 100 }],
  status: "completed" as const,
  durationMs: 5,
});

describe("the video convert screen", () => {
  it("runs two chosen cards in one click and lists every output", async () => {
    const fake = fakeVideoProcess({
      plan_conversions: (p: { targets: { id: string; outputContainer: string }[] }) =>
        planAnswer(p.targets.map((t, i) => planRow(`r${i}`, "/in/clip.mkv", t.id, [`/o/clip.${t.outputContainer}`]))),
      convert_videos: { completed: 2, failed: 0, skipped: 0, results: [result("/in/clip.mkv", "target-1", "/o/clip.mp4", "mp4"), result("/in/clip.mkv", "target-2", "/o/clip.webm", "webm")] },
    });
    await screenWith(fake, "convert", ["/in/clip.mkv"]);
    fireEvent.click(screen.getByRole("button", { name: /WebM \(VP9\)/ }));
    fireEvent.click(screen.getByRole("button", { name: "Convert 1 video" }));
    await act(settle);
    const planned = fake.sent("plan_conversions")[0] as { targets: { label: string; videoCodec: { codec: string } }[] };
    expect(planned.targets.map((t) => [t.label, t.videoCodec.codec])).toEqual([
      ["MP4 (H264)", "h264"],
      ["WEBM (VP9)", "vp9"],
    ]);
    expect(screen.getByTitle("/o/clip.mp4")).toBeInTheDocument();
    expect(screen.getByTitle("/o/clip.webm")).toBeInTheDocument();
  });

  it("blocks the next step while a target that scales has no size", async () => {
    const fake = fakeVideoProcess();
    const c = await screenWith(fake, "convert", ["/in/clip.mkv"]);
    act(() => c.updateActiveTarget((t) => ({ ...t, resize: { ...t.resize, mode: "stretch" } })));
    expect(screen.getByText("Stretch needs a width and height to scale to.")).toBeInTheDocument();
    const next = screen.getByRole("button", { name: "Convert 1 video" });
    expect(next).toHaveAttribute("aria-disabled", "true");
    fireEvent.click(next);
    await act(settle);
    expect(fake.sent("plan_conversions")).toHaveLength(0);
  });
});

describe("the video compress screen", () => {
  it("keeps each source's container and edits the quality of the active target", async () => {
    const fake = fakeVideoProcess({
      plan_conversions: planAnswer([planRow("r1", "/in/a.mkv", "target-1", ["/o/a.mkv"]), planRow("r2", "/in/b.mp4", "target-1", ["/o/b.mp4"])]),
      convert_videos: { completed: 2, failed: 0, skipped: 0, results: [result("/in/a.mkv", "target-1-same-mkv", "/o/a.mkv", "mkv"), result("/in/b.mp4", "target-1-same-mp4", "/o/b.mp4", "mp4")] },
    });
    await screenWith(fake, "compress", ["/in/a.mkv", "/in/b.mp4"]);
    expect(screen.queryByRole("button", { name: /WebM \(VP9\)/ })).toBeNull();
    const card = screen.getByText("Compression quality").closest("div")!;
    fireEvent.change(within(card).getByRole("slider", { name: "Quality" }), { target: { value: "40" } });
    expect(within(card).getByText("40/100")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Convert 2 videos" }));
    await act(settle);
    const planned = fake.sent("plan_conversions")[0] as { sameAsInput: boolean; inputs: { videoStreams: unknown[] }[] };
    expect(planned.sameAsInput).toBe(true);
    expect(planned.inputs.every((input) => input.videoStreams.length === 0)).toBe(true);
    const run = fake.sent("convert_videos")[0] as { plan: { targets: { id: string; label: string; videoCodec: { qualityValue: number } }[] } };
    expect(run.plan.targets.map((t) => [t.id, t.label, t.videoCodec.qualityValue])).toEqual([
      ["target-1-same-mp4", "MP4 compressed", 40],
      ["target-1-same-mkv", "MKV compressed", 40],
    ]);
    expect(screen.getByTitle("/o/a.mkv")).toBeInTheDocument();
  });
});
