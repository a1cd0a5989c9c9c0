import { Channel, invoke } from "./bridge";

// Typed client of the shell's child-process plugin. Only the module
// executables shipped beside the host can be started, each with the exact
// arguments the capability table grants.
//
// Events arrive in order on the spawn's channel:
//   { event: "Stdout", payload: text }   one or more whole lines, each ending in "\n"
//   { event: "Stderr", payload: text }   likewise (the last piece may lack the "\n")
//   { event: "Error", payload: message } reading the output failed
//   { event: "Terminated", payload: { code, signal } }  always last; every byte of
//                                         output has been delivered before it

export interface TerminatedPayload {
  /** Exit status when the process exited, else null. */
  code: number | null;
  /** The signal that ended the process, else null. */
  signal: number | null;
}

export type ShellEvent =
  | { event: "Stdout"; payload: string }
  | { event: "Stderr"; payload: string }
  | { event: "Error"; payload: string }
  | { event: "Terminated"; payload: TerminatedPayload };

export interface SpawnOptions {
  /**
   * Variables added to the inherited environment. The host accepts only
   * UV_THREADPOOL_SIZE, NORVO_ANALYTICS_EXCLUDED and NORVO_POSTHOG_*.
   */
  env?: Record<string, string>;
}

export interface ChildProcess {
  readonly pid: number;
  /** Writes to standard input; resolves once written, rejects when the process is gone. */
  write(data: string | Uint8Array): Promise<void>;
  /** Kills the process; its Terminated event follows. */
  kill(): Promise<void>;
}

/** Starts the module executable `name` (e.g. "norvo-audio-sidecar") beside the host. */
export async function spawnSidecar(
  name: string,
  args: string[],
  onEvent: (event: ShellEvent) => void,
  options: SpawnOptions = {},
): Promise<ChildProcess> {
  const channel = new Channel<ShellEvent>(onEvent);
  const pid = await invoke<number>("plugin:shell|spawn", {
    program: `binaries/${name}`,
    args,
    options: { sidecar: true, env: options.env ?? {} },
    onEvent: channel,
  });
  return {
    pid,
    write: (data) =>
      invoke<void>("plugin:shell|stdin_write", {
        pid,
        buffer: typeof data === "string" ? data : Array.from(data),
      }),
    kill: () => invoke<void>("plugin:shell|kill", { cmd: "killChild", pid }),
  };
}
