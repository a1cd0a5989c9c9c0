import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { PictureSidecarApi } from "../api/pictureSidecarApi";
import { PICTURE_SETTINGS_KEY } from "../model/settings";
import { PictureSettingsScreen } from "./PictureSettingsScreen";

function apiAnswering(answer: () => Promise<unknown>): PictureSidecarApi {
  return { getCapabilities: answer } as unknown as PictureSidecarApi;
}

describe("the picture settings screen", () => {
  beforeEach(() => window.localStorage.clear());

  it("lists what this computer reads and writes", async () => {
    const api = apiAnswering(() =>
      Promise.resolve({
        appName: "Norvo Picture",
        buildDate: "",
        ffmpegVersion: "libvips 8.14.1",
        formats: { jpeg: { read: true, write: true }, svg: { read: true, write: false } },
        optional: { resvg: true, exiftool: false },
        warnings: [],
      }),
    );
    render(<PictureSettingsScreen api={api} />);
    const svgRow = (await screen.findByText("SVG")).closest("tr")!;
    expect(within(svgRow).getAllByRole("cell").map((cell) => cell.textContent)).toEqual(["SVG", "\u2713", "-"]);
    expect(screen.getByText("Build: Not listed")).toBeInTheDocument();
    expect(screen.getByText("Metadata helper: missing")).toBeInTheDocument();
  });

  it("shows a failed question as a sentence and still edits the defaults", async () => {
    render(<PictureSettingsScreen api={apiAnswering(() => Promise.reject(new Error("The picture engine stopped.")))} />);
    expect(await screen.findByText("Could not read what this computer supports")).toBeInTheDocument();
    await userEvent.selectOptions(screen.getByLabelText("Default output format"), "webp");
    expect(JSON.parse(window.localStorage.getItem(PICTURE_SETTINGS_KEY)!)).toMatchObject({ defaultOutputFormat: "webp" });
  });
});
