import type { BridgeEvent, InvokeArgs, InvokeOptions, RawChannel, WebshellBridge } from "../platform/bridge";

type Handler = (args: InvokeArgs | undefined, options: InvokeOptions | undefined) => unknown;

export interface InvokeRecord {
  cmd: string;
  args: InvokeArgs | undefined;
  options: InvokeOptions | undefined;
  /** The arguments as they would travel to the host (channels become references). */
  wire: string | undefined;
}

/**
 * A stand-in for the shell's injected bridge: commands answer from a table of
 * handlers (a thrown value becomes the rejection, as the host's error string
 * would), events are delivered by `fire`, channels by `send`.
 */
export class FakeBridge {
  readonly calls: InvokeRecord[] = [];
  readonly handlers = new Map<string, Handler>();
  readonly listeners = new Map<number, { event: string; handler: (e: BridgeEvent<unknown>) => void }>();
  readonly channels = new Map<number, RawChannel<unknown>>();
  private nextId = 1;

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  fire(event: string, payload: unknown): void {
    for (const [id, entry] of [...this.listeners]) {
      if (entry.event === event) entry.handler({ event, id, payload });
    }
  }

  send(channelId: number, message: unknown): void {
    this.channels.get(channelId)?.onmessage(message);
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  install(): WebshellBridge {
    const fake = this;
    class Channel<T> implements RawChannel<T> {
      readonly id = fake.nextId++;
      onmessage: (message: T) => void = () => {};
      constructor() {
        fake.channels.set(this.id, this as RawChannel<unknown>);
      }
    }
    const bridge: WebshellBridge = {
      async invoke(cmd, args, options) {
        const wire =
          args === undefined || args instanceof ArrayBuffer || args instanceof Uint8Array
            ? undefined
            : JSON.stringify(args);
        fake.calls.push({ cmd, args, options, wire });
        const handler = fake.handlers.get(cmd);
        if (!handler) throw `command ${cmd} not found`;
        return handler(args, options);
      },
      transformCallback: () => fake.nextId++,
      unregisterCallback: () => {},
      Channel,
      event: {
        async listen(event, handler) {
          const id = fake.nextId++;
          fake.listeners.set(id, { event, handler });
          return async () => {
            fake.listeners.delete(id);
          };
        },
        async emit(event, payload) {
          fake.calls.push({ cmd: "plugin:event|emit", args: { event, payload }, options: undefined, wire: undefined });
          fake.fire(event, payload);
        },
      },
      convertFileSrc: (filePath, protocol = "asset") => `${protocol}://localhost/${encodeURIComponent(filePath)}`,
      metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    };
    window.__WEBSHELL__ = Object.freeze(bridge);
    return bridge;
  }
}

export function installFakeBridge(): FakeBridge {
  const fake = new FakeBridge();
  fake.install();
  return fake;
}
