import type { AppConfirmationOwner } from "./confirmationOwner";
import type { AutomationJobDispatcher } from "./dispatcher";
import { isRecord, type AutomationAnswer } from "./request";

// The poll loop of a paired device: one assistant command at a time is
// fetched from the connection service, carried out and answered. Commands
// that ask for the in-app confirmation run beside the loop, so polling goes
// on while the review window is open.

export type ConnectionStatus = "disconnected" | "unavailable" | "connected" | "expired" | "interrupted" | "stoppedLocally";

export interface PolledCommand {
  id: string;
  request: unknown;
  expires: number;
}

export interface ConnectionHost {
  poll(): Promise<unknown>;
  reply(id: string, result: AutomationAnswer): Promise<void>;
  disconnect(): Promise<void>;
}

export interface PollLoopOptions {
  host: ConnectionHost;
  dispatcher: AutomationJobDispatcher;
  owner: AppConfirmationOwner;
  setStatus: (status: ConnectionStatus) => void;
  /** The device was revoked or forgotten by the host. */
  onExpired: () => void;
  /** True while the person's own disconnect is under way. */
  userDisconnecting: () => boolean;
}

export const LONG_POLL_PAUSE_MS = 250;
export const POLL_PAUSE_MS = 2_000;

const stops = new WeakMap<AutomationJobDispatcher, Promise<void>>();

/**
 * Ends a connection once: no new commands, the running jobs cancelled within
 * the drain's budget, then the device disconnected (which also stops the
 * module API processes) even when draining failed. A second call returns the
 * first one's promise; it rejects when the disconnect failed.
 */
export function stopAutomationConnection(dispatcher: AutomationJobDispatcher, disconnect: () => Promise<void>): Promise<void> {
  let stopping = stops.get(dispatcher);
  if (!stopping) {
    stopping = (async () => {
      dispatcher.quiesce();
      try {
        await dispatcher.drain();
      } catch {
        // The disconnect below still stops whatever is left.
      }
      try {
        await disconnect();
      } finally {
        dispatcher.stop();
      }
    })();
    stops.set(dispatcher, stopping);
  }
  return stopping;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function commandOf(result: unknown): PolledCommand | undefined {
  const command = isRecord(result) ? result.command : undefined;
  if (!isRecord(command) || typeof command.id !== "string") return undefined;
  return { id: command.id, request: command.request, expires: typeof command.expires === "number" ? command.expires : 0 };
}

export class PollLoop {
  private stopped = false;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly options: PollLoopOptions) {}

  start(): void {
    this.schedule(0);
  }

  get isStopped(): boolean {
    return this.stopped;
  }

  /** Stops polling, closes the review and ends the connection; rejects when the disconnect failed. */
  stop(): Promise<void> {
    this.stopped = true;
    clearTimeout(this.timer);
    this.options.owner.stop();
    return stopAutomationConnection(this.options.dispatcher, () => this.options.host.disconnect());
  }

  private schedule(delay: number): void {
    if (this.stopped) return;
    this.timer = setTimeout(() => void this.pollOnce(), delay);
  }

  private ignoring(): boolean {
    return this.stopped || this.options.userDisconnecting();
  }

  private async pollOnce(): Promise<void> {
    let longPoll = false;
    try {
      const result = await this.options.host.poll();
      if (this.ignoring()) return;
      longPoll = isRecord(result) && result.longPoll === true;
      this.options.setStatus("connected");
      const command = commandOf(result);
      if (command) {
        const asksApp = isRecord(command.request) && command.request.confirmation === "app";
        if (asksApp) void this.handle(command).catch(() => undefined);
        else await this.handle(command);
      }
    } catch (error) {
      if (this.ignoring()) return;
      const text = errorText(error);
      if (text.includes("DEVICE_UNAUTHORIZED") || text.includes("AI_NOT_CONNECTED")) {
        this.stopped = true;
        clearTimeout(this.timer);
        this.options.owner.stop();
        await stopAutomationConnection(this.options.dispatcher, () => this.options.host.disconnect()).catch(() => undefined);
        this.options.onExpired();
        this.options.setStatus("expired");
        return;
      }
      this.options.setStatus("interrupted");
    }
    this.schedule(longPoll ? LONG_POLL_PAUSE_MS : POLL_PAUSE_MS);
  }

  private async handle(command: PolledCommand): Promise<void> {
    const answer = await this.options.owner.dispatch(command.request, command.expires);
    if (this.stopped) return;
    await this.options.host.reply(command.id, answer);
  }
}
