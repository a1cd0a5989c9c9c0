// The line protocol spoken with the module processes: one JSON object per
// line, each with a string `type`.

export type SidecarEnvelopeType = "command" | "response" | "event" | "fatal-error" | "ready";

export type ModuleId = "audio" | "pictures" | "video" | "cleanup";

export const SIDECAR_PROTOCOL_VERSION = 1;

export interface CommandEnvelope {
  type: "command";
  requestId: string;
  command: string;
  payload?: unknown;
}

export interface ReadyEnvelope {
  type: "ready";
  protocolVersion: number;
  instanceId?: string;
}

export interface ResponseEnvelope {
  type: "response";
  requestId: string;
  command: string;
  ok: boolean;
  payload?: unknown;
  error?: string;
}

export interface EventEnvelope {
  type: "event";
  event: string;
  payload?: unknown;
}

export interface FatalErrorEnvelope {
  type: "fatal-error";
  message: string;
  detail?: string;
}

export type IncomingEnvelope = ReadyEnvelope | ResponseEnvelope | EventEnvelope | FatalErrorEnvelope;

export interface AnalyticsPolicyLine {
  type: "analytics-policy";
  excluded: boolean;
  enabled: boolean;
  credentials?: Record<string, string>;
}

/**
 * The envelope when `value` is one the front end accepts from a module
 * process, else undefined. Only the fields the front end relies on are
 * checked; anything beyond them is ignored.
 */
export function validateSidecarEnvelope(value: unknown): IncomingEnvelope | undefined {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return undefined;
  const record = value as Record<string, unknown>;
  switch (record.type) {
    case "ready":
      return typeof record.protocolVersion === "number" ? (record as unknown as ReadyEnvelope) : undefined;
    case "response":
      return typeof record.requestId === "string" && typeof record.command === "string" && typeof record.ok === "boolean"
        ? (record as unknown as ResponseEnvelope)
        : undefined;
    case "event":
      return typeof record.event === "string" ? (record as unknown as EventEnvelope) : undefined;
    case "fatal-error":
      return typeof record.message === "string" ? (record as unknown as FatalErrorEnvelope) : undefined;
    default:
      return undefined;
  }
}

/** Asks a module process to stop its runs, remove their unfinished files and exit. */
export interface ShutdownLine {
  type: "shutdown";
}

/** One envelope as the line written to a module process's standard input. */
export function envelopeLine(envelope: CommandEnvelope | AnalyticsPolicyLine | ShutdownLine): string {
  return `${JSON.stringify(envelope)}\n`;
}

/** A request id unique enough within one process: the time and a random part, both in base 36. */
export function makeGenericRequestId(now: number = Date.now(), random: number = Math.random()): string {
  return `${now.toString(36)}-${random.toString(36).slice(2, 10)}`;
}

/**
 * Cuts a stream of text chunks into lines. The part after the last line
 * break waits for the next chunk; `flush` hands it over when the stream ends,
 * so a final line written without a break is not lost.
 */
export class LineBuffer {
  private pending = "";

  push(chunk: string): string[] {
    this.pending += chunk;
    const lines: string[] = [];
    let start = 0;
    for (let end = this.pending.indexOf("\n", start); end !== -1; end = this.pending.indexOf("\n", start)) {
      lines.push(this.pending.slice(start, end));
      start = end + 1;
    }
    this.pending = this.pending.slice(start);
    return lines;
  }

  /** The unfinished text so far, without consuming it. */
  peek(): string {
    return this.pending;
  }

  flush(): string {
    const rest = this.pending;
    this.pending = "";
    return rest;
  }
}
