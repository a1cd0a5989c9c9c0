// The typed client of the desktop bridge. The shell injects a frozen
// `window.__WEBSHELL__` into the app's own pages before any script runs; every
// call the front end makes to the host goes through this module, so the rest
// of the code never reaches for the global itself.

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  target?: string;
}

/** The channel class as the shell defines it on the global. */
export interface RawChannel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
}

export interface WebshellBridge {
  invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  Channel: new <T>() => RawChannel<T>;
  event: {
    listen(
      event: string,
      handler: (event: BridgeEvent<unknown>) => void,
      options?: ListenOptions,
    ): Promise<UnlistenFn>;
    emit(event: string, payload?: unknown): Promise<void>;
  };
  convertFileSrc(filePath: string, protocol?: string): string;
  metadata: {
    currentWindow: { label: string };
    currentWebview: { label: string };
  };
}

declare global {
  interface Window {
    __WEBSHELL__?: WebshellBridge;
  }
}

/** Raised when a host call is made outside the suite's own window. */
export class BridgeUnavailableError extends Error {
  constructor(what: string) {
    super(
      `Norvo Suite's desktop bridge is not available, so ${what} cannot reach the host. ` +
        "This page has to run inside the Norvo Suite window (window.__WEBSHELL__ is missing).",
    );
    this.name = "BridgeUnavailableError";
  }
}

function currentBridge(): WebshellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__WEBSHELL__;
}

function requireBridge(what: string): WebshellBridge {
  const bridge = currentBridge();
  if (!bridge) throw new BridgeUnavailableError(what);
  return bridge;
}

/** True inside the suite's window, false in a plain browser or a test without a bridge. */
export function isDesktopApp(): boolean {
  return currentBridge() !== undefined;
}

/**
 * Calls a host command. Resolves with the command's JSON result (or an
 * ArrayBuffer for a command that answers raw bytes) and rejects with the
 * host's error string unchanged, so callers can match error codes exactly.
 */
export async function invoke<T = unknown>(
  cmd: string,
  args?: InvokeArgs,
  options?: InvokeOptions,
): Promise<T> {
  const bridge = requireBridge(`the command "${cmd}"`);
  return (await bridge.invoke(cmd, args, options)) as T;
}

/** Listens to a host event; the promise resolves with the function that stops listening. */
export async function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  const bridge = requireBridge(`listening to "${event}"`);
  return bridge.event.listen(event, handler as (event: BridgeEvent<unknown>) => void, options);
}

/** Listens to a host event for its first delivery only. */
export async function once<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  // Declared before the listener exists: a delivery that races the
  // registration still finds it, unset, instead of a variable not yet made.
  let unlisten: UnlistenFn | undefined = undefined;
  let fired = false;
  unlisten = await listen<T>(
    event,
    (delivered) => {
      if (fired) return;
      fired = true;
      void unlisten?.();
      handler(delivered);
    },
    options,
  );
  return unlisten;
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  const bridge = requireBridge(`emitting "${event}"`);
  await bridge.event.emit(event, payload);
}

/**
 * An ordered stream of messages from one host command. Pass it anywhere inside
 * a command's arguments; it travels as the shell's channel reference.
 */
export class Channel<T> {
  readonly #raw: RawChannel<T>;

  constructor(onmessage?: (message: T) => void) {
    const bridge = requireBridge("a channel");
    this.#raw = new bridge.Channel<T>();
    this.#raw.onmessage = onmessage ?? (() => {});
  }

  get id(): number {
    return this.#raw.id;
  }

  get onmessage(): (message: T) => void {
    return this.#raw.onmessage;
  }

  set onmessage(handler: (message: T) => void) {
    this.#raw.onmessage = handler;
  }

  /** The shell's channel instance, for code that hands it over directly. */
  get raw(): RawChannel<T> {
    return this.#raw;
  }

  // Serialised exactly as the shell serialises its own channels, so a
  // channel nested at any depth of the arguments reaches the host intact.
  toJSON(): string {
    return `__CHANNEL__:${this.#raw.id}`;
  }
}

/** The URL under which the web view can load a local file through a host scheme. */
export function convertFileSrc(filePath: string, protocol = "asset"): string {
  return requireBridge("converting a file path").convertFileSrc(filePath, protocol);
}

/** The label of the window this page runs in ("main" for the suite's window). */
export function currentWindowLabel(): string {
  return requireBridge("reading the window label").metadata.currentWindow.label;
}
