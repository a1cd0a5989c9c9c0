import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecars, settle, type FakeChild, type FakeSidecars } from "../../../test/fakeSidecars";
import { LockedAudioSidecarHost } from "../../sidecar/audio/LockedAudioSidecarHost";
import { savedJobDetail, unfinishedJobs } from "../model/jobHistory";
import { JobHistoryPanel } from "./JobHistoryPanel";

let sidecars: FakeSidecars;
let host: LockedAudioSidecarHost;

beforeEach(() => {
  sidecars = installFakeSidecars();
  host = new LockedAudioSidecarHost();
  vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(async () => {
  await host.shutdown().catch(() => {});
});

const audio = (): FakeChild => sidecars.last("norvo-audio-sidecar");
const sent = (command: string) => audio().commands().filter((line) => line.command === command);

const job = (jobId: string, state: string, total: number, completed: number, failed = 0) => ({
  jobId,
  state,
  createdAt: Date.parse("2026-03-01T10:20:00Z"),
  summary: { total, completed, failed },
});

describe("unfinished saved jobs", () => {
  it("keeps only jobs with files left to convert, and skips malformed entries", () => {
    const answer = {
      jobs: [
        job("done-job-1", "completed", 10, 4),
        job("empty-job", "cancelled", 0, 0),
        job("all-done", "cancelled", 5, 5),
        { state: "cancelled", summary: { total: 3, completed: 0 } },
        "not a job",
        job("keep-me-please", "interrupted", 10, 7, 2),
      ],
    };
    expect(unfinishedJobs(answer).map((entry) => entry.jobId)).toEqual(["keep-me-please"]);
    expect(unfinishedJobs(null)).toEqual([]);
    expect(unfinishedJobs({ jobs: "x" })).toEqual([]);
  });

  it("words the remaining files, the failures only when there are any, and the local start time", () => {
    const started = new Date("2026-03-01T10:20:00Z").toLocaleString();
    expect(savedJobDetail(job("a", "cancelled", 1200, 200, 3))).toBe(`1,000 remaining of 1,200, 3 failed · started ${started}`);
    expect(savedJobDetail({ ...job("a", "cancelled", 4, 1), createdAt: undefined })).toBe("3 remaining of 4");
  });
});

describe("Resume previous batch panel", () => {
  async function mount(onResume = vi.fn(async () => {}), retrying = false) {
    const view = render(<JobHistoryPanel client={host} onResume={onResume} retrying={retrying} />);
    await waitFor(() => expect(sent("list_jobs")).toHaveLength(1));
    return { view, onResume };
  }

  it("asks for 25 jobs and stays hidden when none is unfinished", async () => {
    const { view } = await mount();
    expect(sent("list_jobs")[0]!.payload).toEqual({ limit: 25 });
    audio().respond("list_jobs", { jobs: [job("job-f1f1f1f1f1f1f1f1", "completed", 3, 3)] });
    await settle(10);
    expect(view.container).toBeEmptyDOMElement();
  });

  it("lists unfinished jobs, deletes one through the module and reloads the list", async () => {
    await mount();
    audio().respond("list_jobs", { jobs: [job("job-abcdef0123456789", "cancelled", 10, 4, 1), job("job-99998888aaaa0000", "interrupted", 2, 0)] });
    expect(await screen.findByText("Resume previous batch")).toBeInTheDocument();
    expect(screen.getByText("2 unfinished jobs")).toBeInTheDocument();
    expect(screen.getByText("Job job-abcd")).toBeInTheDocument();
    expect(screen.getByText(/^6 remaining of 10, 1 failed · started /)).toBeInTheDocument();

    const first = screen.getAllByTestId("saved-job")[0]!;
    await userEvent.click(within(first).getByRole("button", { name: "Delete saved job" }));
    await waitFor(() => expect(sent("delete_job")).toHaveLength(1));
    expect(sent("delete_job")[0]!.payload).toEqual({ jobId: "job-abcdef0123456789" });
    expect(within(first).getByRole("button", { name: "Resume" })).toBeDisabled();
    audio().respond("delete_job", { deleted: true, jobId: "job-abcdef0123456789" });
    await waitFor(() => expect(sent("list_jobs")).toHaveLength(2));
    audio().respond("list_jobs", { jobs: [job("job-99998888aaaa0000", "interrupted", 2, 0)] });
    expect(await screen.findByText("1 unfinished job")).toBeInTheDocument();
    expect(screen.queryByText("Job job-abcd")).not.toBeInTheDocument();
  });

  it("resumes a job by its full id, then reloads", async () => {
    const { onResume } = await mount();
    audio().respond("list_jobs", { jobs: [job("job-abcdef0123456789", "cancelled", 10, 4)] });
    await userEvent.click(await screen.findByRole("button", { name: "Resume" }));
    expect(onResume).toHaveBeenCalledWith("job-abcdef0123456789");
    await waitFor(() => expect(sent("list_jobs")).toHaveLength(2));
  });

  it("disables every row while a retry runs", async () => {
    await mount(undefined, true);
    audio().respond("list_jobs", { jobs: [job("job-abcdef0123456789", "cancelled", 10, 4)] });
    expect(await screen.findByRole("button", { name: "Resume" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Delete saved job" })).toBeDisabled();
  });

  it("shows a failed list in the panel instead of hiding it", async () => {
    await mount();
    audio().fail("list_jobs", "jobs folder unreadable");
    expect(await screen.findByRole("alert")).toBeInTheDocument();
    expect(screen.getByText("Resume previous batch")).toBeInTheDocument();
  });

  it("shows a failed delete and keeps the job that could not be deleted", async () => {
    await mount();
    audio().respond("list_jobs", { jobs: [job("job-abcdef0123456789", "cancelled", 10, 4)] });
    await userEvent.click(await screen.findByRole("button", { name: "Delete saved job" }));
    await waitFor(() => expect(sent("delete_job")).toHaveLength(1));
    audio().fail("delete_job", "permission denied");
    expect(await screen.findByRole("alert")).toBeInTheDocument();
    await waitFor(() => expect(sent("list_jobs")).toHaveLength(2));
    audio().respond("list_jobs", { jobs: [job("job-abcdef0123456789", "cancelled", 10, 4)] });
    await settle(10);
    expect(screen.getByText("Job job-abcd")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Delete saved job" })).toBeEnabled();
  });
});
