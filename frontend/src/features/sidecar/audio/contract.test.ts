import { describe, expect, it } from "vitest";
import {
  audioEventProblems,
  audioLineProblems,
  audioReplyProblems,
  CONTRACT_EVENTS,
  CONTRACT_REPLY_COMMANDS,
  CONTRACT_UNAVAILABLE_COMMANDS,
} from "../../../test/audioContract";
import { audioContractTypeScript } from "../../../test/audioContractTypes";
import { resultRow, runResult, SAMPLE_EVENTS, SAMPLE_REPLIES } from "../../../test/audioReplies";
import { AUDIO_EVENT_NAMES } from "./audioHostEvents";
import { AUDIO_COMMANDS } from "./commands";

describe("the audio module contract", () => {
  it("gives the TypeScript types the front end imports", async () => {
    await expect(await audioContractTypeScript()).toMatchFileSnapshot("./contract.gen.ts");
  });

  it("names only commands the host can send and events the host hands on", () => {
    for (const command of [...CONTRACT_REPLY_COMMANDS, ...CONTRACT_UNAVAILABLE_COMMANDS]) expect(AUDIO_COMMANDS).toContain(command);
    for (const event of CONTRACT_EVENTS) expect(AUDIO_EVENT_NAMES).toContain(event);
  });

  it("accepts the sample answer of every command and the sample payload of every event", () => {
    expect(Object.keys(SAMPLE_REPLIES).sort()).toEqual([...CONTRACT_REPLY_COMMANDS].sort());
    expect(Object.keys(SAMPLE_EVENTS).sort()).toEqual([...CONTRACT_EVENTS].sort());
    for (const [command, payload] of Object.entries(SAMPLE_REPLIES)) expect(audioReplyProblems(command, payload), command).toEqual([]);
    for (const [event, payload] of Object.entries(SAMPLE_EVENTS)) expect(audioEventProblems(event, payload), event).toEqual([]);
  });

  it("accepts refusals, and for the unavailable commands nothing else", () => {
    const refusal = (command: string) => ({ type: "response", requestId: "request-9", command, ok: false, error: "Not in this version." });
    expect(audioLineProblems(refusal("prepare_batch"))).toEqual([]);
    for (const command of CONTRACT_UNAVAILABLE_COMMANDS) {
      expect(audioLineProblems(refusal(command)), command).toEqual([]);
      expect(audioReplyProblems(command, { message: "Installed." }), command).not.toEqual([]);
    }
  });

  // Each case is a way a fake, or the module, can drift from the other side.
  it.each([
    { name: "a count sent as text", command: "scan_files", payload: { ...SAMPLE_REPLIES.scan_files, count: "2" } },
    { name: "a relative path", command: "scan_files", payload: { ...SAMPLE_REPLIES.scan_files, files: ["a.flac"] } },
    {
      name: "a plan without the counts the Review reads",
      command: "prepare_batch",
      payload: { planId: "plan-1", rows: [], findings: [], diskSpaceWarning: null, toolchainPin: null, droppedInputs: [] },
    },
    {
      name: "a finding code the findings notice has no title for",
      command: "prepare_batch",
      payload: { ...SAMPLE_REPLIES.prepare_batch, findings: [{ severity: "warning", code: "made-up", message: "?" }] },
    },
    { name: "a plan row decision nobody reads", command: "get_prepared_batch", payload: { ...SAMPLE_REPLIES.get_prepared_batch, rows: [{ ...SAMPLE_REPLIES.get_prepared_batch.rows[0], decision: "maybe" }] } },
    { name: "a result row status the results table does not know", command: "run_conversion", payload: runResult({ rows: [resultRow({ status: "not-started" as never })] }) },
    { name: "a run result without its summary", command: "run_conversion", payload: { ...runResult(), summary: undefined } },
    { name: "a validation check without a badge", command: "run_conversion", payload: runResult({ rows: [resultRow({ validation: { ok: false, checks: [{ name: "vibes" as never, ok: false, detail: "" }], outputSizeBytes: 1 } })] }) },
    { name: "a saved job started at a date text", command: "list_jobs", payload: { jobs: [{ ...SAMPLE_REPLIES.list_jobs.jobs[0], createdAt: "2025-03-01T10:00:00Z" }] } },
    { name: "an empty object for a pause", command: "pause_conversion", payload: {} },
    { name: "a preflight report of another shape", command: "preflight", payload: { platform: "linux", ffmpeg: true } },
    { name: "a made sample without its size", command: "preview_conversion", payload: { ...SAMPLE_REPLIES.preview_conversion, sizeBytes: undefined } },
  ])("rejects $name", ({ command, payload }) => {
    expect(audioReplyProblems(command, JSON.parse(JSON.stringify(payload)))).not.toEqual([]);
  });

  it.each([
    { name: "a planning phase the estimate does not know", event: "prepare-batch-progress", payload: { phase: "done", completed: 3, total: 3 } },
    { name: "progress without its attempt", event: "conversion-progress", payload: { completed: 1, total: 2, phase: "encoding", sequence: 1 } },
    { name: "a sequence of 0", event: "conversion-progress", payload: { ...SAMPLE_EVENTS["conversion-progress"], sequence: 0 } },
    { name: "a worker slot without its process id", event: "worker-stats", payload: { ...SAMPLE_EVENTS["worker-stats"], slots: [{ slot: 0, currentFile: null }] } },
    { name: "an event the host does not hand on", event: "made-up-progress", payload: {} },
  ])("rejects $name", ({ event, payload }) => {
    expect(audioEventProblems(event, payload)).not.toEqual([]);
  });
});
