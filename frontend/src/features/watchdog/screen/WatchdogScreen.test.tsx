import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { ModuleLockQueue } from "../../sidecar/lockQueue";
import { WatchdogController } from "../engine/controller";
import { newWatchRecord } from "../model/record";
import type { WatchRecord } from "../model/types";
import { MemoryWatchdogStore, wrapWatchdogStore } from "../model/store";
import { WatchdogContext } from "../WatchdogProvider";
import { WatchdogScreen } from "./WatchdogScreen";
// The modules as the app hands them to the registry at start.
import "../../../app/composition";

async function mount(module: WatchRecord["module"] = "audio") {
  const controller = new WatchdogController({
    persistence: wrapWatchdogStore(new MemoryWatchdogStore()),
    scanner: { listCandidates: async () => [] },
    clients: { audio: () => undefined, pictures: () => undefined, video: () => undefined },
    gate: new ModuleLockQueue(),
    flow: { setMany: () => {} },
    sourceActions: {},
    reportFailedRun: () => {},
  });
  const watch = newWatchRecord(module);
  Object.assign(watch, { name: "Inbox" });
  watch.input.folders = ["/in"];
  watch.output.folder = "/out";
  watch.triggers.intervalMs = 900_000;
  await controller.saveWatch(watch);
  render(
    <WatchdogContext.Provider value={{ controller, loadError: null }}>
      <WatchdogScreen />
    </WatchdogContext.Provider>,
  );
  await screen.findByText("Inbox");
  return { controller, watch };
}

describe("the Watchdog screen", () => {
  it("stores an interval typed as text as one minute", async () => {
    const { controller, watch } = await mount();
    const field = screen.getByLabelText("Interval (minutes)");
    await userEvent.clear(field);
    await userEvent.type(field, "abc");
    await userEvent.tab();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(controller.getWatch(watch.id)?.triggers.intervalMs).toBe(60_000));
  });

  it("deletes a saved watch only on the second press, and discards an unsaved one at once", async () => {
    const { controller, watch } = await mount();
    await userEvent.click(screen.getByRole("button", { name: "Delete watch" }));
    expect(controller.getWatch(watch.id)).toBeDefined();
    await userEvent.click(screen.getByRole("button", { name: "Confirm delete watch" }));
    await waitFor(() => expect(controller.listWatches()).toEqual([]));
    expect(await screen.findByText("Create a watch to convert files when they appear in a folder or on a timer.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "New watch" }));
    expect(await screen.findByText("Audio · folder · Not saved")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Discard watch" }));
    expect(await screen.findByText("Create a watch to convert files when they appear in a folder or on a timer.")).toBeInTheDocument();
  });

  it("a start that cannot happen lists what is missing", async () => {
    await mount();
    await userEvent.click(screen.getByRole("button", { name: "New watch" }));
    await userEvent.click(screen.getByRole("button", { name: "Start watching" }));
    expect(await screen.findAllByText("Pick at least one folder to watch.")).not.toHaveLength(0);
    expect(screen.getByText("Pick an output folder.")).toBeInTheDocument();
  });

  it("a picture watch's plan is edited with the picture output options and saved with the watch", async () => {
    const { controller, watch } = await mount("pictures");
    await userEvent.click(screen.getByRole("button", { name: /Output formats and conversion options/ }));
    const before = (watch.output.plan.outputFormats as string[])[0]!;
    expect(before).not.toBe("avif");
    // The new format is ticked before the old one is unticked: a plan always writes one.
    await userEvent.click(screen.getByRole("checkbox", { name: /^AVIF/ }));
    await userEvent.click(screen.getByRole("checkbox", { name: new RegExp(`^${before === "webp" ? "WebP" : before.toUpperCase()}`) }));
    await userEvent.selectOptions(screen.getByLabelText("Metadata"), "strip-all");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(controller.getWatch(watch.id)?.output.plan).toMatchObject({ outputFormats: ["avif"], metadata: { mode: "strip-all", stripGps: false } }));
  });

  it("a video watch's targets are edited with the target editor; a copy gets its own id and the last one stays", async () => {
    const { controller, watch } = await mount("video");
    await userEvent.click(screen.getByRole("button", { name: /Output formats and conversion options/ }));
    const editor = within(screen.getByRole("region", { name: "Output target" }));
    expect(editor.getByRole("button", { name: "Remove" })).toBeDisabled();
    await userEvent.click(editor.getByRole("button", { name: "Duplicate" }));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect((controller.getWatch(watch.id)?.output.plan.targets as unknown[]).length).toBe(2));
    const targets = controller.getWatch(watch.id)!.output.plan.targets as { id: string; label: string }[];
    expect(targets[1]).toMatchObject({ label: `${targets[0]!.label} copy` });
    expect(targets[1]!.id).not.toBe(targets[0]!.id);
  });
});
