import type { CatalogEvents, CatalogReplies } from "./contract.gen";

// The shapes of the catalog module's answers and events, generated from the
// contract file that the module's tests check its real output against.

export type * from "./contract.gen";

/** The payload of a successful answer to the command. */
export type CatalogReply<C extends keyof CatalogReplies> = CatalogReplies[C];

/** The payload of the event. */
export type CatalogEventPayload<E extends keyof CatalogEvents> = CatalogEvents[E];
