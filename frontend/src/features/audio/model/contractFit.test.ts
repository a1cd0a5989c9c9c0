import { describe, expectTypeOf, it } from "vitest";
import type { FolderScanLiveProgress, ReviewRow, WorkerStats } from "../../convert-wizard";
import type { AudioEvents, AudioProgressEvent, AudioReplies, PlanPhaseProgress } from "../../sidecar";
import type { DroppedInputGroup } from "../controller/AudioConvertController";
import type { Finding } from "./findings";
import type { SavedAudioJob } from "./jobHistory";
import type { AudioResultRow } from "./resultWording";

// The screens keep some reading types of their own (shared with the picture
// and video wizards, or tolerant of saved state). The type checker holds each
// of them to the audio module's contract both ways: what the module sends
// fits the reading type, and the reading type names no field the module
// never sends. A drift on either side is a type error here.

/** The fields a reading type names that the sent shape does not have; `never` when there are none. */
type NeverSent<Reader, Sent> = Exclude<keyof Reader, keyof Sent>;

type PlanRow = AudioReplies["prepare_batch"]["rows"][number];
type SentResultRow = AudioReplies["run_conversion"]["rows"][number];
type SentSlot = AudioEvents["worker-stats"]["slots"][number];

describe("the audio screens' reading types", () => {
  it("fit what the module sends and read nothing it never sends", () => {
    expectTypeOf<PlanRow>().toExtend<ReviewRow>();
    expectTypeOf<AudioReplies["prepare_batch"]["findings"][number]>().toExtend<Finding>();
    expectTypeOf<NeverSent<Finding, AudioReplies["prepare_batch"]["findings"][number]>>().toEqualTypeOf<never>();
    expectTypeOf<AudioReplies["prepare_batch"]["droppedInputs"][number]>().toExtend<DroppedInputGroup>();

    expectTypeOf<SentResultRow>().toExtend<AudioResultRow>();
    expectTypeOf<NeverSent<AudioResultRow, SentResultRow>>().toEqualTypeOf<never>();
    expectTypeOf<AudioReplies["list_jobs"]["jobs"][number]>().toExtend<SavedAudioJob>();
    expectTypeOf<NeverSent<SavedAudioJob, AudioReplies["list_jobs"]["jobs"][number]>>().toEqualTypeOf<never>();

    expectTypeOf<AudioEvents["conversion-progress"]>().toExtend<AudioProgressEvent>();
    expectTypeOf<NeverSent<AudioProgressEvent, AudioEvents["conversion-progress"]>>().toEqualTypeOf<never>();
    expectTypeOf<AudioEvents["worker-stats"]>().toExtend<WorkerStats>();
    expectTypeOf<NeverSent<WorkerStats, AudioEvents["worker-stats"]>>().toEqualTypeOf<never>();
    expectTypeOf<NeverSent<NonNullable<WorkerStats["slots"]>[number], SentSlot>>().toEqualTypeOf<never>();
    expectTypeOf<AudioEvents["prepare-batch-progress"]>().toExtend<PlanPhaseProgress>();
    expectTypeOf<NeverSent<PlanPhaseProgress, AudioEvents["prepare-batch-progress"]>>().toEqualTypeOf<never>();
    expectTypeOf<AudioEvents["scan-files-progress"]>().toExtend<FolderScanLiveProgress>();
    expectTypeOf<NeverSent<FolderScanLiveProgress, AudioEvents["scan-files-progress"]>>().toEqualTypeOf<never>();
  });
});
