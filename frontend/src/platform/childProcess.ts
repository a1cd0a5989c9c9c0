import { Channel, invoke } from "./bridge";

// The shell's child-process plugin as the front end uses it: only the module
// executables installed beside the host can be started. Events arrive in
// order on the spawn's channel, and "Terminated" is always the last one.

export interface Termination {
  /** The exit status when the process exited, else null. */
  code: number | null;
  /** The signal that ended the process, else null. */
  signal: number | null;
}

export type ChildEvent =
  | { event: "Stdout"; payload: string }
  | { event: "Stderr"; payload: string }
  | { event: "Error"; payload: string }
  | { event: "Terminated"; payload: Termination };

export interface SidecarChild {
  readonly pid: number;
  /** Writes to standard input; resolves once written, rejects when the process is gone. */
  write(data: string | Uint8Array): Promise<void>;
  /** Kills the process; its "Terminated" event follows. */
  kill(): Promise<void>;
}

export type SpawnSidecar = (
  name: string,
  args: string[],
  env: Record<string, string>,
  onEvent: (event: ChildEvent) => void,
) => Promise<SidecarChild>;

/** Starts the module executable `name` (for example "norvo-audio-sidecar") from the host's binaries. */
export const spawnSidecar: SpawnSidecar = async (name, args, env, onEvent) => {
  const channel = new Channel<ChildEvent>(onEvent);
  const pid = await invoke<number>("plugin:shell|spawn", {
    program: `binaries/${name}`,
    args,
    options: { sidecar: true, env },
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
};
