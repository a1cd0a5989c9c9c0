import { invoke, listen } from "../../../platform/bridge";
import { createWatchdogApiHandler, type WatchdogApiController } from "./apiHandler";

// The front end's half of the loopback automation bridge: the host passes
// each accepted request as an event, and this answers it.

export interface WatchdogApiEvent {
  action: string;
  body: unknown;
  id: string;
  lease: string | null;
}

export interface WatchdogBridgeHost {
  listen(handler: (event: WatchdogApiEvent) => void): Promise<() => void>;
  start(): Promise<string | null>;
  reply(id: string, body: unknown): Promise<void>;
  stop(lease: string | null): Promise<void>;
}

export const shellBridgeHost: WatchdogBridgeHost = {
  listen: async (handler) => {
    const unlisten = await listen<WatchdogApiEvent>("norvo-watchdog-api", (event) => handler(event.payload));
    return () => void unlisten();
  },
  start: () => invoke<string | null>("watchdog_bridge_start"),
  reply: (id, body) => invoke<void>("watchdog_bridge_reply", { id, body }),
  stop: (lease) => invoke<void>("watchdog_bridge_stop", { lease }),
};

/** The code a client sees for a failure: the message when it is a code, else WATCHDOG_OPERATION_FAILED. */
export function errorCode(error: unknown): string {
  const message = error instanceof Error ? error.message : "";
  return /^[A-Z_]+$/.test(message) ? message : "WATCHDOG_OPERATION_FAILED";
}

export async function startWatchdogBridge(controller: WatchdogApiController, host: WatchdogBridgeHost = shellBridgeHost): Promise<() => void> {
  const handle = createWatchdogApiHandler(controller);
  let lease: string | null = null;
  // The host opens its port before the page learns the lease, so a request
  // can arrive in between; it is held until the lease is known rather than
  // dropped, which would leave its client waiting for the host's time-out.
  let early: WatchdogApiEvent[] | null = [];
  const answer = (event: WatchdogApiEvent) => {
    if (lease === null || event.lease !== lease) return;
    void (async () => {
      let body: unknown;
      try {
        body = await handle(event.action, event.body);
      } catch (error) {
        body = { error: { code: errorCode(error) } };
      }
      await host.reply(event.id, body).catch(() => undefined);
    })();
  };
  const unlisten = await host.listen((event) => {
    if (early) early.push(event);
    else answer(event);
  });
  try {
    lease = await host.start();
  } catch (error) {
    unlisten();
    throw error;
  } finally {
    const held = early ?? [];
    early = null;
    held.forEach(answer);
  }
  return () => {
    unlisten();
    void host.stop(lease).catch(() => undefined);
  };
}
