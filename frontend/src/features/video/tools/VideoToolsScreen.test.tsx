import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { fakeVideoProcess, scannedVideo, settle } from "../testing/fakeVideoProcess";
import { VideoToolsScreen } from "./VideoToolsScreen";

afterEach(() => window.localStorage.clear());

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("the video tools page", () => {
  it("extracts a sprite sheet with rows for the count and lists what it wrote", async () => {
    const fake = fakeVideoProcess({
      scan_videos: { files: [{ ...scannedVideo("/in/a.mp4"), durationSeconds: 12 }], truncated: false },
      extract_thumbnails: { outputs: [{ path: "/o/thumb.jpg", columns: 3, rows: 4 }], warnings: ["Only 8 distinct frames were found."] },
    });
    render(<VideoToolsScreen api={fake.api} />);
    expect(screen.getByRole("button", { name: "Thumbnails" })).toHaveAttribute("aria-pressed", "true");
    type("Input video", "/in/a.mp4");
    await act(settle);
    expect(fake.sent("scan_videos")).toEqual([{ paths: ["/in/a.mp4"], recursive: false, maxFiles: 1, probeMetadata: true }]);
    type("Output folder", "/o");
    fireEvent.change(screen.getByLabelText("Mode"), { target: { value: "sprite-sheet" } });
    type("Count (storyboard / sprite)", "10");
    fireEvent.click(screen.getByRole("button", { name: "Extract thumbnails" }));
    await act(settle);
    expect(fake.sent("extract_thumbnails")[0]).toEqual({
      plan: { inputPath: "/in/a.mp4", outputDir: "/o", outputBaseName: "thumb", conflict: "rename", options: { width: 320, format: "jpeg", qualityValue: 85, mode: "sprite-sheet", columns: 3, rows: 4, sampleStrategy: "evenly" } },
    });
    expect(screen.getByText("Wrote 1 file(s):")).toBeInTheDocument();
    expect(within(screen.getByRole("list", { name: "Thumbnail warnings" })).getByText("Only 8 distinct frames were found.")).toBeInTheDocument();
  });

  it("keeps the run button's place while the input is probed, and after a failed probe", async () => {
    let answer: (value: unknown) => void = () => {};
    const fake = fakeVideoProcess({ scan_videos: () => new Promise((resolve) => (answer = resolve)) });
    render(<VideoToolsScreen api={fake.api} />);
    fireEvent.change(screen.getByLabelText("Mode"), { target: { value: "sprite-sheet" } });
    const section = screen.getByRole("region", { name: "Thumbnails" });
    const above = () => {
      const children = [...section.children];
      return children.slice(0, children.indexOf(screen.getByRole("button", { name: /Extract thumbnails|Extracting/ })));
    };
    const idle = above();
    type("Input video", "/in/a.mp4");
    await act(settle);
    expect(screen.getByRole("status", { name: "Probe status" })).toHaveTextContent("Probing…");
    expect(above()).toEqual(idle);
    await act(async () => {
      answer({ files: [], truncated: false });
      await settle();
    });
    expect(screen.getByRole("status", { name: "Probe status" })).toHaveTextContent("Couldn't probe that file (unsupported container?)");
    expect(above()).toEqual(idle);
  });

  it("says a named file that is no video could not be probed", async () => {
    const fake = fakeVideoProcess({ scan_videos: { files: [{ ...scannedVideo("/in/notes.txt"), durationSeconds: 0, error: "Invalid data found when processing input" }], truncated: false } });
    render(<VideoToolsScreen api={fake.api} />);
    type("Input video", "/in/notes.txt");
    await act(settle);
    expect(screen.getByRole("status", { name: "Probe status" })).toHaveTextContent("Couldn't probe that file (unsupported container?)");
  });

  it("drops the probe of an input that changed meanwhile and sets IN past the end", async () => {
    const pending: Record<string, (value: unknown) => void> = {};
    const fake = fakeVideoProcess({ scan_videos: (p: { paths: string[] }) => new Promise((resolve) => (pending[p.paths[0]!] = resolve)) });
    render(<VideoToolsScreen api={fake.api} />);
    fireEvent.click(screen.getByRole("button", { name: "Clip / GIF" }));
    type("Input video", "/in/old.mp4");
    await act(settle);
    type("Input video", "/in/new.mp4");
    await act(settle);
    expect(screen.getByText("Probing…")).toBeInTheDocument();
    await act(async () => {
      pending["/in/old.mp4"]!({ files: [], truncated: false });
      await settle();
    });
    expect(screen.queryByText("Couldn't probe that file (unsupported container?)")).toBeNull();
    await act(async () => {
      pending["/in/new.mp4"]!({ files: [{ ...scannedVideo("/in/new.mp4"), durationSeconds: 4.5 }], truncated: false });
      await settle();
    });
    fireEvent.change(screen.getByLabelText("Cursor"), { target: { value: "4" } });
    fireEvent.click(screen.getByRole("button", { name: "Set IN" }));
    expect(screen.getByText("Clip range: 4.00s → 4.50s (0.50s)")).toBeInTheDocument();
  });

  it("sends stream index 0 for a cleared field and shows each output's line", async () => {
    const fake = fakeVideoProcess({ extract_streams: { outputs: [{ status: "completed", path: "/o/a.aac", index: 0, codec: "aac" }, { status: "failed", path: "", index: 0, detail: "no such stream" }] } });
    render(<VideoToolsScreen api={fake.api} />);
    fireEvent.click(screen.getByRole("button", { name: "Extract streams" }));
    type("Input video", "/in/a.mkv");
    type("Output folder", "/o");
    type("Stream index", "");
    fireEvent.click(screen.getByRole("button", { name: "Extract stream" }));
    await act(settle);
    expect(fake.sent("extract_streams")[0]).toEqual({ inputPath: "/in/a.mkv", outputDir: "/o", streams: [{ index: 0 }], conflict: "rename" });
    const lines = screen.getByText((_, element) => element?.tagName === "PRE");
    expect(lines.textContent).toBe("[completed] /o/a.aac\n[failed]  (no such stream)");
  });
});
