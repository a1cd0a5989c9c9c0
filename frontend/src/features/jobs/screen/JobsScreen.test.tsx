import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecars, settle, type FakeSidecars } from "../../../test/fakeSidecars";
import { MANIFESTS } from "../../../app/modules";
import { resetSidecarClientsForTests, shutdownAllSidecarClients } from "../../sidecar";
import { type JobsContextValue, JobsContext, JobsProvider } from "../JobsProvider";
import { JobsScreen } from "./JobsScreen";

let sidecars: FakeSidecars;
let context: JobsContextValue | null = null;
const navigate = vi.fn();

function Capture() {
  return <JobsContext.Consumer>{(value) => ((context = value), null)}</JobsContext.Consumer>;
}

beforeEach(() => {
  sidecars = installFakeSidecars();
  navigate.mockReset();
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(async () => {
  await shutdownAllSidecarClients();
  resetSidecarClientsForTests();
});

async function mount() {
  render(
    <JobsProvider>
      <Capture />
      <JobsScreen modules={MANIFESTS} navigate={navigate} />
    </JobsProvider>,
  );
  await settle();
  return context!;
}

describe("JobsScreen", () => {
  it("needs the jobs provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<JobsScreen modules={MANIFESTS} navigate={navigate} />)).toThrow("JobsScreen requires JobsProvider");
  });

  it("shows totals, the three sections and follows the flows as they change", async () => {
    const jobs = await mount();
    expect(screen.getByText("Nothing running")).toBeInTheDocument();
    act(() => {
      jobs.getStore("video.convert").setMany({ step: "progress", runTotalCount: 4, progressIndex: 1 });
      jobs.getStore("pictures.compress").set("step", "queued");
      jobs.getStore("pictures.convert").setMany({ step: "results", runResult: { completed: 1, failed: 2, skipped: 0 } });
    });
    const totals = screen.getByLabelText("Job totals");
    expect(within(totals).getAllByRole("definition").map((dd) => dd.textContent)).toEqual(["1", "1", "1", "1"]);

    const running = screen.getByRole("region", { name: "Running" });
    expect(within(running).getByText("25% · 1/4")).toBeInTheDocument();
    expect(within(running).getByRole("progressbar", { name: "Video conversion progress" })).toHaveAttribute("aria-valuenow", "25");
    const upNext = screen.getByRole("region", { name: "Up next" });
    expect(within(upNext).getByText("01")).toBeInTheDocument();
    expect(within(upNext).getByText("Waiting for Convert")).toBeInTheDocument();
    const history = screen.getByRole("region", { name: "History" });
    expect(within(history).getByText("2 failed · 1 done")).toBeInTheDocument();
    expect(within(history).getByText("This session")).toBeInTheDocument();
    expect(within(history).getByText("Failed")).toBeInTheDocument();

    await userEvent.click(within(running).getByRole("button", { name: "Open Video conversion" }));
    expect(navigate).toHaveBeenCalledWith("/video/convert");
    await userEvent.click(screen.getByRole("button", { name: /New job/ }));
    expect(navigate).toHaveBeenLastCalledWith("/");
  });

  it("pauses and resumes the running audio conversion through its module process", async () => {
    const jobs = await mount();
    const flow = jobs.getStore("audio.convert");
    act(() => flow.setMany({ step: "progress", runStartedAt: 5, progressSnapshot: { completed: 1, total: 2, currentInput: "/m/a.flac" } }));
    const running = screen.getByRole("region", { name: "Running" });

    await userEvent.click(screen.getByRole("button", { name: /Pause all/ }));
    await settle();
    const audio = sidecars.last("norvo-audio-sidecar");
    expect(audio.commands().map((command) => command.command)).toEqual(["pause_conversion"]);
    audio.respond("pause_conversion", { paused: true });
    await settle();
    expect(within(running).getByText("Paused")).toBeInTheDocument();

    await userEvent.click(within(running).getByRole("button", { name: "Resume" }));
    await settle();
    audio.respond("resume_conversion", { paused: false });
    await settle();
    expect(flow.get("isProgressPaused", null)).toBe(false);
    expect(within(running).getByText("Running · a.flac")).toBeInTheDocument();
  });
});
