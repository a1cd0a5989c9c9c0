import Ajv from "ajv";
import { describe, expect, it, vi } from "vitest";
import pictureContract from "../../../../../contracts/picture-module.schema.json";
import videoContract from "../../../../../contracts/video-module.schema.json";
import { ModuleLockQueue } from "../../sidecar/lockQueue";
import { newWatchRecord } from "../model/record";
import { MemoryWatchdogStore, wrapWatchdogStore } from "../model/store";
import type { WatchCandidate, WatchRecord } from "../model/types";
import type { MediaWatchClient } from "./clients";
import { WatchdogController } from "./controller";

// Picture and video watch runs against stand-ins whose every answer is held
// to the module's contract, so the engine reads the replies the modules
// really give.

const NOW = Date.parse("2026-03-01T12:00:00Z");
const ajv = new Ajv({ allErrors: true, strictTypes: false });
ajv.addSchema(pictureContract);
ajv.addSchema(videoContract);

type Module = "pictures" | "video";
const CONTRACT_ID: Record<Module, string> = { pictures: pictureContract.$id, video: videoContract.$id };
const CONVERT: Record<Module, string> = { pictures: "convert_images", video: "convert_videos" };

function checked(module: Module, command: string, reply: unknown): unknown {
  const validate = ajv.getSchema(`${CONTRACT_ID[module]}#/definitions/reply.${command}`);
  if (!validate) throw new Error(`no reply.${command} in the ${module} contract`);
  if (!validate(reply)) throw new Error(`fake ${command} answer breaks the contract: ${ajv.errorsText(validate.errors)}`);
  return reply;
}

function planReply(rowCount: number) {
  return { planId: "plan-1", rows: [], rowsOmitted: true, rowCount, readyRowCount: rowCount, pendingConflictCount: 0, warnings: [], preflightFindings: [] };
}

function fakeModule(module: Module, results: unknown[], extra: Record<string, unknown> = {}) {
  const counts = { completed: 0, failed: 0, skipped: 0 };
  for (const row of results as { status: keyof typeof counts }[]) counts[row.status] += 1;
  const convertReply = module === "pictures" ? { ...counts, results, totalBytesIn: 0, totalBytesOut: 0, ...extra } : { ...counts, results, ...extra };
  const client = {
    planConversions: vi.fn(async (request: unknown): Promise<unknown> => checked(module, "plan_conversions", planReply((request as { inputs: unknown[] }).inputs.length))),
    convert: vi.fn(async (_request: unknown): Promise<unknown> => checked(module, CONVERT[module], convertReply)),
    cancelConversion: vi.fn(async (): Promise<unknown> => checked(module, "cancel_conversion", { cancelled: true })),
    onProgress: () => () => {},
  } satisfies MediaWatchClient;
  return client;
}

function candidate(path: string): WatchCandidate {
  return { path, size: 100, mtimeMs: NOW - 60_000, identity: { dev: 1, ino: path.length, birthtimeMs: null } };
}

async function run(module: Module, client: MediaWatchClient, files: string[], patch: (w: WatchRecord) => void = () => {}) {
  const store = wrapWatchdogStore(new MemoryWatchdogStore());
  const controller = new WatchdogController({
    persistence: store,
    scanner: { listCandidates: async () => files.map(candidate) },
    clients: { audio: () => undefined, pictures: () => (module === "pictures" ? client : undefined), video: () => (module === "video" ? client : undefined) },
    gate: new ModuleLockQueue(),
    flow: { setMany: () => {} },
    sourceActions: {},
    clock: () => NOW,
    reportFailedRun: () => {},
  });
  const watch = newWatchRecord(module, new Date(NOW));
  watch.name = "Inbox";
  watch.input.folders = ["/in"];
  watch.output.folder = "/out";
  patch(watch);
  const saved = await controller.saveWatch(watch);
  const result = await controller.runNow(saved.id);
  return { result, ledger: await store.loadLedger(saved.id) };
}

const pictureRow = (input: string, output: string, status = "completed", detail?: string) => ({ input, output, status, durationMs: 5, ...(detail ? { detail } : {}) });
const videoRow = (input: string, targetId: string, outputs: string[], status = "completed", detail?: string) => ({
  input, targetId, status, durationMs: 5, outputs: outputs.map((path) => ({ path, container: "mp4", bytes: 10 })), ...(detail ? { detail } : {}),
});

describe("picture watch runs", () => {
  it("sends the module's plan and convert requests", async () => {
    const client = fakeModule("pictures", [pictureRow("/in/a.JPG", "/out/a.webp")]);
    const { result } = await run("pictures", client, ["/in/a.JPG"]);
    expect(result).toMatchObject({ status: "succeeded", successCount: 1, failCount: 0 });
    expect(client.planConversions).toHaveBeenCalledWith(expect.objectContaining({
      inputs: [{ path: "/in/a.JPG", format: "jpeg", width: 0, height: 0, bytes: 100, hasAlpha: false }],
      outputDir: "/out", outputFormats: ["webp"], conflict: "overwrite", selfConvert: "skip", preserveStructure: true, sourceRoots: ["/in"], omitRows: true,
    }));
    expect(client.convert).toHaveBeenCalledWith(expect.objectContaining({
      usePreparedPlan: true, planId: "plan-1", preparedPlanConflictResolution: "overwrite",
      plan: expect.objectContaining({ inputs: [], outputDir: "/out", outputFormat: "webp", outputFormats: ["webp"], sourceRoots: ["/in"] }),
    }));
  });

  it("needs every requested format: one output row per format, each naming its file", async () => {
    const client = fakeModule("pictures", [
      pictureRow("/in/a.png", "/out/a.webp"),
      pictureRow("/in/a.png", "/out/a.avif"),
      pictureRow("/in/b.png", "/out/b.webp"),
      pictureRow("/in/b.png", "/out/b.avif", "failed", "The AVIF encoder is missing."),
      pictureRow("/in/c.png", "/out/c.webp"),
    ]);
    const { result, ledger } = await run("pictures", client, ["/in/a.png", "/in/b.png", "/in/c.png"], (w) => (w.output.plan.outputFormats = ["webp", "avif"]));
    expect(result).toMatchObject({ status: "succeeded", successCount: 1, failCount: 2, errorSummary: "2 files failed conversion." });
    expect(ledger["/in/a.png"]?.lastStatus).toBe("success");
    expect(ledger["/in/b.png"]).toMatchObject({ lastStatus: "failed", lastError: "The AVIF encoder is missing." });
    expect(ledger["/in/c.png"]).toMatchObject({ lastStatus: "failed", lastError: "Not every requested output succeeded." });
  });

  it("a cancelled run leaves no file settled", async () => {
    const client = fakeModule("pictures", [pictureRow("/in/a.png", "/out/a.webp"), pictureRow("/in/b.png", "/out/b.webp", "skipped", "Cancelled before start")], { cancelled: true });
    const { result, ledger } = await run("pictures", client, ["/in/a.png", "/in/b.png"]);
    expect(result).toMatchObject({ status: "cancelled", errorSummary: "Conversion cancelled.", failCount: 2 });
    expect(Object.values(ledger).map((entry) => entry.lastStatus)).toEqual(["failed", "failed"]);
  });
});

describe("video watch runs", () => {
  it("plans the files and converts by plan id with the first target's conflict", async () => {
    const client = fakeModule("video", [videoRow("/in/a.MKV", "default", ["/out/a.mp4"])]);
    const { result } = await run("video", client, ["/in/a.MKV"], (w) => {
      (w.output.plan.targets as Record<string, unknown>[])[0]!.conflict = "skip";
    });
    expect(result).toMatchObject({ status: "succeeded", successCount: 1 });
    expect(client.planConversions).toHaveBeenCalledWith(expect.objectContaining({
      inputs: [expect.objectContaining({ path: "/in/a.MKV", container: "mkv", bytes: 100, durationSeconds: 0, videoStreams: [] })],
      outputDir: "/out", selfConvert: "skip", preserveStructure: true, sourceRoots: ["/in"], omitRows: true,
    }));
    expect(client.convert).toHaveBeenCalledWith(expect.objectContaining({ usePreparedPlan: true, planId: "plan-1", preparedPlanConflictResolution: "skip" }));
  });

  it("a run the module reports interrupted by a cancel is a cancelled run, not skipped files", async () => {
    const client = fakeModule("video", [videoRow("/in/a.mp4", "default", ["/out/a.mp4"]), videoRow("/in/b.mp4", "default", [], "skipped", "Cancelled")], {
      interruptedReason: "cancel",
    });
    const { result, ledger } = await run("video", client, ["/in/a.mp4", "/in/b.mp4"]);
    expect(result).toMatchObject({ status: "cancelled", errorSummary: "Conversion cancelled." });
    expect(ledger["/in/b.mp4"]).toMatchObject({ lastStatus: "failed", attempts: 1 });
  });

  it("files a full disk kept the module from reaching fail, so a later run takes them again", async () => {
    const client = fakeModule("video", [
      videoRow("/in/a.mp4", "default", ["/out/a.mp4"]),
      videoRow("/in/b.mp4", "default", [], "skipped", "Not converted: the output drive is full."),
    ], { interruptedReason: "disk-space" });
    const { result, ledger } = await run("video", client, ["/in/a.mp4", "/in/b.mp4"]);
    expect(result).toMatchObject({ status: "succeeded", successCount: 1, failCount: 1 });
    expect(ledger["/in/b.mp4"]).toMatchObject({ lastStatus: "failed", lastError: "Not converted: the output drive is full." });
  });

  it("with two targets, a file needs both", async () => {
    const client = fakeModule("video", [
      videoRow("/in/a.mp4", "default", ["/out/a.mp4"]),
      videoRow("/in/a.mp4", "small", ["/out/small/a.mp4"]),
      videoRow("/in/b.mp4", "default", ["/out/b.mp4"]),
    ]);
    const { result, ledger } = await run("video", client, ["/in/a.mp4", "/in/b.mp4"], (w) => {
      const targets = w.output.plan.targets as Record<string, unknown>[];
      targets.push({ ...targets[0], id: "small", label: "Small" });
    });
    expect(result).toMatchObject({ successCount: 1, failCount: 1 });
    expect(ledger["/in/b.mp4"]).toMatchObject({ lastStatus: "failed", lastError: "Not every requested output succeeded." });
  });
});
