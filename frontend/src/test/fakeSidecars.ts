import type { Channel } from "../platform/bridge";
import type { ShellEvent as ChildEvent, TerminatedPayload as Termination } from "../platform/shell";
import { assertAudioLine, CONTRACT_REPLY_COMMANDS } from "./audioContract";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";

const AUDIO_PROGRAM = "binaries/norvo-audio-sidecar";

/** One module process as the shell's child-process plugin would run it. */
export class FakeChild {
  readonly stdin: string[] = [];
  killed = false;
  ended = false;

  constructor(
    private readonly bridge: FakeBridge,
    readonly pid: number,
    readonly program: string,
    readonly args: string[],
    readonly env: Record<string, string>,
    private readonly channelId: number,
  ) {}

  private deliver(event: ChildEvent): void {
    this.bridge.send(this.channelId, event);
  }

  stdout(text: string): void {
    this.deliver({ event: "Stdout", payload: text });
  }

  /** Writes envelopes to standard output, one line each. */
  emit(...envelopes: unknown[]): void {
    this.stdout(envelopes.map((envelope) => `${JSON.stringify(envelope)}\n`).join(""));
  }

  ready(protocolVersion: unknown = 1): void {
    this.emit({ type: "ready", protocolVersion, instanceId: `instance-${this.pid}` });
  }

  stderr(text: string): void {
    this.deliver({ event: "Stderr", payload: text });
  }

  error(message: string): void {
    this.deliver({ event: "Error", payload: message });
  }

  exit(code: number | null, signal: number | null = null): void {
    this.ended = true;
    const termination: Termination = { code, signal };
    this.deliver({ event: "Terminated", payload: termination });
  }

  /** Everything written to standard input, as parsed lines. */
  lines(): Record<string, unknown>[] {
    return this.stdin
      .join("")
      .split("\n")
      .filter((line) => line !== "")
      .map((line) => JSON.parse(line) as Record<string, unknown>);
  }

  /** Whether the process was asked to stop. */
  stopped(): boolean {
    return this.lines().some((line) => line.type === "shutdown");
  }

  commands(): Array<{ requestId: string; command: string; payload?: unknown }> {
    return this.lines().filter((line) => line.type === "command") as never;
  }

  /**
   * Answers the last command of that name. The audio module's answers to the
   * commands of its contract are checked against it, so a fake answer is one
   * the real module could give.
   */
  respond(command: string, payload: unknown): void {
    const line = this.answerLine(command, payload);
    if (this.program === AUDIO_PROGRAM && CONTRACT_REPLY_COMMANDS.includes(command)) assertAudioLine(line);
    this.emit(line);
  }

  /** Answers with a payload the contract does not allow, for tests of how a broken answer is handled. */
  respondOffContract(command: string, payload: unknown): void {
    this.emit(this.answerLine(command, payload));
  }

  /** Writes an event; the audio module's events are checked against its contract. */
  event(event: string, payload: unknown): void {
    const line = { type: "event", event, payload };
    if (this.program === AUDIO_PROGRAM) assertAudioLine(line);
    this.emit(line);
  }

  private answerLine(command: string, payload: unknown): Record<string, unknown> {
    const sent = this.commands().filter((line) => line.command === command).at(-1);
    if (!sent) throw new Error(`no ${command} command was written`);
    return { type: "response", requestId: sent.requestId, command, ok: true, payload };
  }

  fail(command: string, error?: string): void {
    const sent = this.commands().filter((line) => line.command === command).at(-1);
    if (!sent) throw new Error(`no ${command} command was written`);
    this.emit({ type: "response", requestId: sent.requestId, command, ok: false, ...(error === undefined ? {} : { error }) });
  }
}

export interface FakeSidecars {
  bridge: FakeBridge;
  children: FakeChild[];
  /** When set, the next spawns reject with this text. */
  spawnError: string | undefined;
  /** When set, writes reject with this text. */
  writeError: string | undefined;
  /** Whether a kill makes the process end (by signal 9) right away; true by default. */
  killEnds: boolean;
  /** Whether a stop line makes the process end (with code 0) right away, as the real modules do; true by default. */
  stopLineEnds: boolean;
  /** When set, each child announces itself before the spawn call has answered, as a fast process may. */
  readyBeforeSpawnAnswers: boolean;
  /** The children started for one program name. */
  of(name: string): FakeChild[];
  last(name: string): FakeChild;
}

export function installFakeSidecars(): FakeSidecars {
  const bridge = installFakeBridge();
  let nextPid = 1000;
  const fake: FakeSidecars = {
    bridge,
    children: [],
    spawnError: undefined,
    writeError: undefined,
    killEnds: true,
    stopLineEnds: true,
    readyBeforeSpawnAnswers: false,
    of: (name) => fake.children.filter((child) => child.program === `binaries/${name}`),
    last: (name) => {
      const child = fake.of(name).at(-1);
      if (!child) throw new Error(`${name} was never started`);
      return child;
    },
  };
  const byPid = (pid: unknown): FakeChild | undefined => fake.children.find((child) => child.pid === pid);
  bridge.on("plugin:shell|spawn", (raw) => {
    if (fake.spawnError !== undefined) throw fake.spawnError;
    const args = raw as { program: string; args: string[]; options: { env: Record<string, string> }; onEvent: Channel<ChildEvent> };
    const child = new FakeChild(bridge, nextPid++, args.program, args.args, args.options.env, args.onEvent.id);
    fake.children.push(child);
    if (fake.readyBeforeSpawnAnswers) child.ready();
    return child.pid;
  });
  bridge.on("plugin:shell|stdin_write", (raw) => {
    const { pid, buffer } = raw as { pid: number; buffer: string };
    const child = byPid(pid);
    if (!child || child.ended) throw "process is not running";
    if (fake.writeError !== undefined) throw fake.writeError;
    child.stdin.push(buffer);
    if (fake.stopLineEnds && child.stopped()) queueMicrotask(() => child.ended || child.exit(0));
    return null;
  });
  bridge.on("plugin:shell|kill", (raw) => {
    const child = byPid((raw as { pid: number }).pid);
    if (!child) throw "no such process";
    child.killed = true;
    if (fake.killEnds && !child.ended) queueMicrotask(() => child.exit(null, 9));
    return null;
  });
  return fake;
}

/** Lets pending promise callbacks and zero-delay work run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise<void>((resolve) => setTimeout(resolve, 0));
}
