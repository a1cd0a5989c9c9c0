// The ids that tie events of one run together. The module processes receive
// them in their environment so their own reports join the same session.

function randomBase36(length: number): string {
  let text = "";
  while (text.length < length) text += Math.random().toString(36).slice(2);
  return text.slice(0, length);
}

export function makeAppSessionId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return `session-${uuid}`;
  return `session-${Date.now().toString(36)}-${randomBase36(12)}`;
}

function blankToNone(value: string | null | undefined): string | null {
  return typeof value === "string" && value.trim() !== "" ? value : null;
}

let appSessionId: string | null = makeAppSessionId();
let distinctId: string | null = null;

/** The small store of the page's analytics ids. */
export const shellAnalyticsIdentity = {
  getAppSessionId: (): string | null => appSessionId,
  setAppSessionId: (value: string | null | undefined): void => {
    appSessionId = blankToNone(value);
  },
  getDistinctId: (): string | null => distinctId,
  setDistinctId: (value: string | null | undefined): void => {
    distinctId = blankToNone(value);
  },
};
