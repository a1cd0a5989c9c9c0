import { describe, expect, it } from "vitest";
import type { ModuleSidecarClient } from "../sidecar";
import { placeholderExplorerBinding } from "./placeholderBindings";
import type { ExplorerConvertJob } from "./types";

const job: ExplorerConvertJob = {
  requestId: "r-1",
  module: "video",
  output: { id: "mp4", label: "MP4", kind: "video-container", module: "video" },
  files: ["/v/a.mov"],
  folders: ["/v/more"],
  outputPath: "/v/Norvo Converted",
  skippedUnsupportedCount: 0,
  preserveStructure: true,
};

function client(answer: () => Promise<unknown>, sent: [string, unknown][]): () => ModuleSidecarClient {
  return () =>
    ({
      send: async (command: string, payload: unknown) => {
        sent.push([command, payload]);
        return answer();
      },
    }) as unknown as ModuleSidecarClient;
}

describe("placeholder file-manager bindings", () => {
  it("hands the job to the module's planner and passes the module's refusal on", async () => {
    const sent: [string, unknown][] = [];
    const binding = placeholderExplorerBinding("video", client(() => Promise.reject(new Error('The video module does not offer the action "plan_conversions".')), sent));
    expect(binding.isBusy()).toBe(false);
    await expect(binding.start(job, { requestId: "r-1", module: "video", output: job.output, jobs: [job], skippedUnsupportedCount: 0, matchingCount: 2, noWorkMessage: null })).rejects.toThrow(
      'The video module does not offer the action "plan_conversions".',
    );
    expect(sent).toEqual([["plan_conversions", { inputs: ["/v/a.mov"], folders: ["/v/more"], outputDir: "/v/Norvo Converted", outputFormats: ["mp4"], preserveStructure: true, sourceRoots: ["/v/more"] }]]);
  });

  it("fails with its own sentence when the module plans but no wizard can run the plan", async () => {
    const binding = placeholderExplorerBinding("pictures", client(() => Promise.resolve({ planId: "p" }), []));
    await expect(binding.start(job, { requestId: "r-1", module: "pictures", output: job.output, jobs: [job], skippedUnsupportedCount: 0, matchingCount: 2, noWorkMessage: null })).rejects.toThrow(
      "Norvo Picture cannot run file-manager jobs in this version yet.",
    );
  });
});
