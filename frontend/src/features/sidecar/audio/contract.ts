import type { AudioEvents, AudioReplies } from "./contract.gen";

// The shapes of the audio module's answers and events, generated from the
// contract file that the module's tests check its real output against.

export type * from "./contract.gen";

/** The payload of a successful answer to the command. */
export type AudioReply<C extends keyof AudioReplies> = AudioReplies[C];

/** The payload of the event. */
export type AudioEventPayload<E extends keyof AudioEvents> = AudioEvents[E];

/** What a run, a dry run, a retry and a resume end with. */
export type AudioRunResult = AudioReplies["run_conversion"];
