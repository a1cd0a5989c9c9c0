import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecars, settle, type FakeSidecars } from "../../../test/fakeSidecars";
import { windowControls } from "../../desktop";
import { LockedAudioSidecarHost, getPictureSidecarClient, resetSidecarClientsForTests, shutdownAllSidecarClients } from "../../sidecar";
import { MANIFESTS } from "../../../app/modules";
import { FlowStore } from "../flowStore";
import { JOB_FLOW_IDS, type JobFlowStores } from "../rows";
import { CloseGuard } from "./CloseGuard";

let sidecars: FakeSidecars;
let stores: JobFlowStores;

beforeEach(() => {
  sidecars = installFakeSidecars();
  sidecars.bridge.on("plugin:window|destroy", () => null);
  stores = Object.fromEntries(JOB_FLOW_IDS.map((id) => [id, new FlowStore()])) as JobFlowStores;
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(async () => {
  await shutdownAllSidecarClients();
  resetSidecarClientsForTests();
});

const destroyed = () => sidecars.bridge.calls.some((call) => call.cmd === "plugin:window|destroy");

async function mount(audioHost: LockedAudioSidecarHost | null = null) {
  render(<CloseGuard stores={stores} audioHost={audioHost} modules={MANIFESTS} productName="Norvo Suite" />);
  await settle();
}

describe("CloseGuard", () => {
  it("closes at once on the window's close request when nothing runs", async () => {
    await mount();
    expect(sidecars.bridge.listenerCount("window-close-requested")).toBe(1);
    act(() => sidecars.bridge.fire("window-close-requested", null));
    await settle();
    expect(screen.queryByRole("button", { name: "Keep app open" })).toBeNull();
    expect(screen.getByRole("alertdialog")).toHaveTextContent("Closing Norvo SuiteStopping background processes.");
    expect(destroyed()).toBe(true);
  });

  it("reviews a running conversion, then stops every module process before destroying the window", async () => {
    const audio = new LockedAudioSidecarHost();
    await audio.start();
    getPictureSidecarClient();
    stores["audio.convert"].setMany({ step: "progress", progressSnapshot: { completed: 1, total: 3, currentInput: "/in/a.flac" } });
    await mount(audio);

    act(() => windowControls.close());
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog).toHaveTextContent("Close with 1 unfinished job?");
    expect(screen.getByRole("list", { name: "Unfinished jobs" })).toHaveTextContent("Audio · Audio conversion");
    // The dialog moves the focus once it has opened, a moment after it shows.
    await waitFor(() => expect(screen.getByRole("button", { name: "Keep app open" })).toHaveFocus());
    expect(destroyed()).toBe(false);

    await userEvent.click(screen.getByRole("button", { name: "Close and interrupt 1 job" }));
    // The shutdown runs through several process round trips; wait for its end
    // rather than a fixed number of turns, which a loaded machine can outrun.
    await waitFor(() => expect(destroyed()).toBe(true));
    // Each process is asked to stop (so it removes its unfinished files) and ends by itself.
    expect(sidecars.children.map((child) => [child.program, child.stopped(), child.ended, child.killed])).toEqual([
      ["binaries/norvo-audio-sidecar", true, true, false],
      ["binaries/norvo-picture-sidecar", true, true, false],
    ]);
    expect(destroyed()).toBe(true);
  });

  it("shows a changed list before closing, and the finished state when the jobs are done", async () => {
    stores["audio.convert"].set("step", "progress");
    stores["video.convert"].set("step", "progress");
    await mount();
    act(() => sidecars.bridge.fire("window-close-requested", null));
    expect(await screen.findByRole("alertdialog")).toHaveTextContent("Close with 2 unfinished jobs?");

    act(() => stores["audio.convert"].set("step", "results"));
    await userEvent.click(screen.getByRole("button", { name: "Close and interrupt 2 jobs" }));
    expect(screen.getByRole("status")).toHaveTextContent("The job list changed. Review it before closing.");
    await waitFor(() => expect(screen.getByRole("button", { name: "Keep app open" })).toHaveFocus());

    act(() => stores["video.convert"].set("step", "results"));
    await userEvent.click(screen.getByRole("button", { name: "Close and interrupt 1 job" }));
    expect(screen.getByRole("alertdialog")).toHaveTextContent("The jobs have finished");
    expect(screen.queryByRole("status")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Close app" }));
    await settle();
    expect(destroyed()).toBe(true);
  });

  it("keeping the app open leaves the window and its processes alone", async () => {
    stores.cleanup.set("isScanning", true);
    await mount();
    act(() => windowControls.close());
    await userEvent.click(await screen.findByRole("button", { name: "Keep app open" }));
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(destroyed()).toBe(false);
  });
});
