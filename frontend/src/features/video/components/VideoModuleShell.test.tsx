import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BlockingThrobberProvider } from "../../../components/BlockingThrobber";
import { ConvertModeSidebarProvider } from "../../convert-wizard";
import { LocaleProvider } from "../../i18n";
import { fakeVideoProcess, settle } from "../testing/fakeVideoProcess";
import { VideoModuleShell } from "./VideoModuleShell";

const fake = fakeVideoProcess({
  get_capabilities: { containers: {}, videoCodecs: {}, hwAccels: [] },
  scan_videos: { files: [], truncated: false },
});

vi.mock("../controller/useVideoConvertController", async (original) => ({
  ...(await original<typeof import("../controller/useVideoConvertController")>()),
  videoApi: () => fake.api,
}));

afterEach(() => window.localStorage.clear());

function shellAt(path: string) {
  return (
    <LocaleProvider>
      <ConvertModeSidebarProvider>
        <BlockingThrobberProvider>
          <VideoModuleShell path={path} navigate={() => {}} />
        </BlockingThrobberProvider>
      </ConvertModeSidebarProvider>
    </LocaleProvider>
  );
}

describe("the video module screen", () => {
  it("shows the wizard on the convert and compress routes and the tools on the tools route, asking for capabilities once", async () => {
    const view = render(shellAt("/video/convert"));
    await act(settle);
    expect(screen.getByText("Pick your videos")).toBeInTheDocument();
    view.rerender(shellAt("/video/tools"));
    expect(screen.getByRole("group", { name: "Video tool" })).toBeInTheDocument();
    view.rerender(shellAt("/video/compress"));
    expect(screen.getByText("Pick your videos")).toBeInTheDocument();
    expect(fake.sent("get_capabilities")).toHaveLength(1);
  });
});
