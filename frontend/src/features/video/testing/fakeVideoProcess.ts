import Ajv, { type ErrorObject } from "ajv";
import contract from "../../../../../contracts/video-module.schema.json";
import type { ScannedVideo, VideoPlanRow } from "../api/contract.gen";
import { compressPlanRequest, compressPreviewPlan, type VideoSidecarApi } from "../api/videoSidecarApi";

// A stand-in for the video module process in tests: every answer and event
// is held to contracts/video-module.schema.json before the front end sees
// it, so a fake that drifts from what the module can say fails the test.

const ajv = new Ajv({ allErrors: true, strictTypes: false });
ajv.addSchema(contract);

function check(definition: string, line: unknown): void {
  const validate = ajv.getSchema(`${contract.$id}#/definitions/${definition}`);
  if (!validate) throw new Error(`the video contract has no ${definition}`);
  if (!validate(line)) {
    const problems = (validate.errors ?? ([] as ErrorObject[])).filter((e) => e.keyword !== "if").map((e) => `${e.instancePath || "/"} ${e.message ?? e.keyword}`);
    throw new Error(`fake video line breaks the contract: ${problems.join("; ")}`);
  }
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each reply function reads its own payload shape
type Reply = unknown | ((payload: any) => unknown);

export interface FakeVideoProcess {
  api: VideoSidecarApi;
  calls: { command: string; payload: unknown }[];
  sent(command: string): unknown[];
  reply(command: string, answer: Reply): void;
  event(event: string, payload: unknown): void;
}

export function fakeVideoProcess(replies: Record<string, Reply> = {}): FakeVideoProcess {
  const answers = new Map(Object.entries(replies));
  const calls: { command: string; payload: unknown }[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const send = async <T>(command: string, payload: unknown): Promise<T> => {
    calls.push({ command, payload });
    const reply = answers.get(command);
    if (reply === undefined) throw new Error(`The video module has no answer for "${command}" in this test.`);
    const value = typeof reply === "function" ? await (reply as (p: unknown) => unknown)(payload) : reply;
    if (value instanceof Error) throw value;
    check("ResponseLine", { type: "response", requestId: "request-0", command, ok: true, payload: value });
    return value as T;
  };
  const api: VideoSidecarApi = {
    getCapabilities: () => send("get_capabilities", {}),
    scanVideos: (payload) => send("scan_videos", payload),
    planConversions: (payload, operation) => send("plan_conversions", operation === "compress" ? compressPlanRequest(payload) : payload),
    getPreparedPlan: (payload) => send("get_prepared_plan", payload),
    resolvePreparedPlanConflicts: (payload) => send("resolve_prepared_plan_conflicts", payload),
    convertVideos: (payload) => send("convert_videos", payload),
    cancelConversion: (payload) => send("cancel_conversion", payload ?? { reason: "user-cancel" }),
    pauseConversion: () => send("pause_conversion", {}),
    resumeConversion: () => send("resume_conversion", {}),
    previewEncode: (payload, operation) => send("preview_encode", operation === "compress" ? { ...payload, plan: compressPreviewPlan(payload.plan) } : payload),
    cancelPreview: () => send("cancel_preview", {}),
    readThumbnail: (payload) => send("read_thumbnail", payload),
    extractThumbnails: (payload) => send("extract_thumbnails", payload),
    makeClipExport: (payload) => send("make_clip_export", payload),
    extractStreams: (payload) => send("extract_streams", payload),
    onVideoEvent: (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
  };
  return {
    api,
    calls,
    sent: (command) => calls.filter((call) => call.command === command).map((call) => call.payload),
    reply: (command, answer) => answers.set(command, answer),
    event: (event, payload) => {
      check("EventLine", { type: "event", event, payload });
      for (const handler of handlers.get(event) ?? []) handler(payload);
    },
  };
}

export function scannedVideo(path: string, container = path.slice(path.lastIndexOf(".") + 1)): ScannedVideo {
  return { path, container, durationSeconds: 10, bytes: 1000, videoStreams: [{ index: 0, codec: "h264", width: 640, height: 360 }], audioStreams: [], subtitleStreams: [], chapters: [] };
}

export function planRow(id: string, input: string, targetId: string, outputFiles: string[], extra: Partial<VideoPlanRow> = {}): VideoPlanRow {
  const container = (outputFiles[0]?.slice(outputFiles[0].lastIndexOf(".") + 1) ?? "mp4") as VideoPlanRow["outputContainer"];
  return { id, input: scannedVideo(input), targetId, targetLabel: "MP4 (H264)", outputContainer: container, outputFiles, conflictKind: "none", decision: "convert", mayReplace: false, ...extra };
}

export function planAnswer(rows: VideoPlanRow[], extra: Record<string, unknown> = {}) {
  return {
    planId: "plan-1",
    rows,
    rowCount: rows.length,
    readyRowCount: rows.filter((row) => row.decision === "convert").length,
    pendingConflictCount: rows.filter((row) => row.decision === "pending").length,
    warnings: [],
    preflightFindings: [],
    ...extra,
  };
}

/** Waits for pending promise callbacks. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise<void>((resolve) => setTimeout(resolve, 0));
}
