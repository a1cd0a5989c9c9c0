import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { VideoSidecarApi } from "../api/videoSidecarApi";
import { VIDEO_SETTINGS_KEY } from "../model/settings";
import { VideoSettingsScreen } from "./VideoSettingsScreen";

function apiAnswering(answer: () => Promise<unknown>): VideoSidecarApi {
  return { getCapabilities: answer } as unknown as VideoSidecarApi;
}

const cells = (row: HTMLElement) => within(row).getAllByRole("cell").map((cell) => cell.textContent);

describe("the video settings screen", () => {
  beforeEach(() => window.localStorage.clear());

  it("shows what this computer writes and that no GPU was found", async () => {
    const api = apiAnswering(() =>
      Promise.resolve({
        containers: { mp4: { read: true, write: true }, webp: { read: false, write: false } },
        videoCodecs: { hevc: { softwareEncoders: ["libx265"], hardwareEncoders: [] }, av1: { softwareEncoders: [], hardwareEncoders: [] } },
        hwAccels: [],
      }),
    );
    render(<VideoSettingsScreen api={api} />);
    expect(await screen.findByText("No GPU acceleration detected. CPU conversion will be used.")).toBeInTheDocument();
    const containers = screen.getByRole("table", { name: "Containers" });
    expect(cells(within(containers).getByText("WebP").closest("tr")!)).toEqual(["WebP", "-", "-"]);
    const formats = screen.getByRole("table", { name: "Video formats" });
    expect(cells(within(formats).getByText("H.265").closest("tr")!)).toEqual(["H.265", "libx265", "-"]);
    expect(cells(within(formats).getByText("AV1").closest("tr")!)).toEqual(["AV1", "-", "-"]);
  });

  it("lists accelerators whose device opened", async () => {
    const api = apiAnswering(() => Promise.resolve({ containers: {}, videoCodecs: {}, hwAccels: [{ vendor: "VAAPI", available: true, devices: ["vaapi"] }] }));
    render(<VideoSettingsScreen api={api} />);
    const table = await screen.findByRole("table", { name: "GPU acceleration" });
    expect(cells(within(table).getByText("VAAPI").closest("tr")!)).toEqual(["VAAPI", "yes", "vaapi"]);
    expect(screen.queryByText(/No GPU acceleration/)).toBeNull();
  });

  it("keeps editing the defaults when the module cannot answer", async () => {
    render(<VideoSettingsScreen api={apiAnswering(() => Promise.reject(new Error("ffmpeg not found")))} />);
    expect(await screen.findByText("Could not read what this computer supports")).toBeInTheDocument();
    await userEvent.selectOptions(screen.getByLabelText("Default output container"), "webm");
    expect(JSON.parse(window.localStorage.getItem(VIDEO_SETTINGS_KEY)!)).toMatchObject({ defaultOutputContainer: "webm" });
    const recommended = screen.getByRole("switch", { name: /Use recommended/ });
    await userEvent.click(recommended);
    const stored = JSON.parse(window.localStorage.getItem(VIDEO_SETTINGS_KEY)!);
    expect(stored.maxConcurrentEncoders).toBeGreaterThanOrEqual(1);
    expect(screen.getByText(/Total CPU pressure/).textContent).toMatch(/= ≤ \d+\.$/);
  });
});
