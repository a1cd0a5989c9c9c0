import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { ModuleLockQueue } from "../../sidecar/lockQueue";
import { WatchdogController } from "../engine/controller";
import { newWatchRecord } from "../model/record";
import { MemoryWatchdogStore, wrapWatchdogStore } from "../model/store";
import { WatchdogContext } from "../WatchdogProvider";
import { WatchdogScreen } from "./WatchdogScreen";

async function mount() {
  const controller = new WatchdogController({
    persistence: wrapWatchdogStore(new MemoryWatchdogStore()),
    scanner: { listCandidates: async () => [] },
    clients: { audio: () => undefined, pictures: () => undefined, video: () => undefined },
    gate: new ModuleLockQueue(),
    flow: { setMany: () => {} },
    sourceActions: {},
    reportFailedRun: () => {},
  });
  const watch = newWatchRecord("audio");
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
});
