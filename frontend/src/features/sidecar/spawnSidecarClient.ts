import { isDesktopApp } from "../../platform/bridge";
import {
  spawnSidecar,
  type ChildProcess as SidecarChild,
  type ShellEvent as ChildEvent,
  type TerminatedPayload as Termination,
} from "../../platform/shell";
import { toError } from "./errors";
import { sidecarThreadPoolSize } from "./environment";
import { reportSidecarFailure, type SidecarFailureKind } from "./failureReport";
import { publishSidecarFatalNotice } from "./fatalNotices";
import { startAnalyticsPolicyWriter } from "./policyWriter";
import {
  envelopeLine,
  LineBuffer,
  makeGenericRequestId,
  validateSidecarEnvelope,
  type IncomingEnvelope,
  type ModuleId,
} from "./protocol";
import { stopModuleProcess } from "./stopModuleProcess";
import { describeTermination, isUnexpectedExit, sidecarExitError } from "./termination";

export type SidecarEventHandler = (payload: unknown) => void;

/** What callers of a module process hold. */
export interface ModuleSidecarClient {
  /** Settles once the process has announced itself with the expected protocol version. */
  readonly ready: Promise<void>;
  send<T = unknown>(command: string, payload?: unknown): Promise<T>;
  on(event: string, handler: SidecarEventHandler): () => void;
  shutdown(): Promise<void>;
}

export interface SidecarClientOptions {
  moduleId: ModuleId;
  binaryName: string;
  protocolVersion: number;
  bootArgs?: string[];
  onUnavailable?: () => void;
}

interface Pending {
  resolve: (payload: unknown) => void;
  reject: (error: Error) => void;
}

const STDERR_TAIL_LIMIT = 12_000;
const LOG_EXCERPT = 200;

/** The instance currently serving each module, so a close can stop processes no wrapper knows of any more. */
export const currentSidecarInstances = new Map<ModuleId, SidecarInstance>();

/** One module process and the conversation with it; never reused once unavailable. */
export class SidecarInstance implements ModuleSidecarClient {
  readonly ready: Promise<void>;
  private resolveReady!: () => void;
  private rejectReady!: (error: Error) => void;
  private readonly pending = new Map<string, Pending>();
  private readonly handlers = new Map<string, Set<SidecarEventHandler>>();
  private readonly stdout = new LineBuffer();
  private stderrTail = "";
  private child: SidecarChild | undefined;
  private readonly spawned: Promise<SidecarChild | undefined>;
  private shuttingDown = false;
  private unavailable = false;
  private terminated = false;
  private killedByClient = false;
  private fatalReported = false;
  private stopPolicyWriter: (() => void) | undefined;
  private shutdownPromise: Promise<void> | undefined;
  private readonly tag: string;
  private markEnded!: () => void;
  /** Settles when the process has ended (or could not be started). */
  private readonly ended = new Promise<void>((resolve) => {
    this.markEnded = resolve;
  });

  constructor(private readonly options: SidecarClientOptions) {
    this.tag = `[sidecar:${options.moduleId}]`;
    this.ready = new Promise<void>((resolve, reject) => {
      this.resolveReady = resolve;
      this.rejectReady = reject;
    });
    // A failed start is reported through the calls that wait on it; nobody
    // has to be waiting for the failure to be handled.
    this.ready.catch(() => {});
    currentSidecarInstances.set(options.moduleId, this);
    this.spawned = this.spawn();
  }

  get isUnavailable(): boolean {
    return this.unavailable;
  }

  async send<T = unknown>(command: string, payload?: unknown): Promise<T> {
    await this.ready;
    // A fast process announces itself before the spawn call has answered;
    // the child is known only once that answer is in.
    await this.spawned;
    if (this.shuttingDown) throw new Error(`Sidecar is shutting down (${this.options.moduleId})`);
    const child = this.child;
    if (!child) throw new Error("Sidecar not spawned");
    const requestId = makeGenericRequestId();
    return new Promise<T>((resolve, reject) => {
      this.pending.set(requestId, { resolve: resolve as (payload: unknown) => void, reject });
      child.write(envelopeLine({ type: "command", requestId, command, payload })).catch((error: unknown) => {
        if (this.pending.delete(requestId)) reject(toError(error));
      });
    });
  }

  on(event: string, handler: SidecarEventHandler): () => void {
    const set = this.handlers.get(event) ?? new Set();
    // Wrapping keeps two registrations of one function apart.
    const entry: SidecarEventHandler = (payload) => handler(payload);
    set.add(entry);
    this.handlers.set(event, set);
    return () => {
      set.delete(entry);
    };
  }

  shutdown(): Promise<void> {
    this.shutdownPromise ??= this.runShutdown();
    return this.shutdownPromise;
  }

  private async runShutdown(): Promise<void> {
    this.shuttingDown = true;
    this.failAll(new Error(`Sidecar is shutting down (${this.options.moduleId})`));
    const child = this.child ?? (await this.spawned);
    if (child && !this.terminated) await this.stop(child);
    this.child = undefined;
    this.makeUnavailable();
  }

  private async spawn(): Promise<SidecarChild | undefined> {
    const { moduleId, binaryName, bootArgs = ["--gui"] } = this.options;
    try {
      const child = await spawnSidecar(binaryName, bootArgs, (event) => this.handleChildEvent(event), {
        env: { UV_THREADPOOL_SIZE: sidecarThreadPoolSize() },
      });
      // A process that already ended while the spawn call was returning is
      // not kept: nothing could be written to it.
      if (!this.terminated && !this.unavailable) this.child = child;
      // The process announced a protocol this client cannot speak before the
      // spawn call returned; it is ended now that it can be named.
      else if (this.killedByClient && !this.terminated) void this.kill(child);
      if (!this.shuttingDown && !this.unavailable && !this.terminated) {
        this.stopPolicyWriter = startAnalyticsPolicyWriter(child);
      }
      return child;
    } catch (error) {
      const failure = toError(error, String(error));
      this.failAll(failure);
      this.makeUnavailable();
      this.report("spawn");
      this.publish("Sidecar spawn failed", failure.message);
      console.error(`[sidecar:${moduleId}] spawn failed`, failure);
      return undefined;
    }
  }

  private handleChildEvent(event: ChildEvent): void {
    switch (event.event) {
      case "Stdout":
        for (const line of this.stdout.push(event.payload)) this.handleLine(line);
        break;
      case "Stderr":
        this.stderrTail = (this.stderrTail + event.payload).slice(-STDERR_TAIL_LIMIT);
        if (event.payload.trim() !== "") console.debug(`[sidecar:${this.options.moduleId}:stderr]`, event.payload);
        break;
      case "Error":
        this.handleSpawnError(event.payload);
        break;
      case "Terminated":
        this.handleTermination(event.payload);
        break;
    }
  }

  private handleLine(raw: string): void {
    const line = raw.trim();
    if (line === "") return;
    let value: unknown;
    try {
      value = JSON.parse(line);
    } catch {
      console.warn(`${this.tag} non-JSON stdout line`, line.slice(0, LOG_EXCERPT));
      return;
    }
    const envelope = validateSidecarEnvelope(value);
    if (!envelope) {
      console.warn(`${this.tag} dropping malformed envelope`, line.slice(0, LOG_EXCERPT));
      return;
    }
    this.handleEnvelope(envelope);
  }

  private handleEnvelope(envelope: IncomingEnvelope): void {
    switch (envelope.type) {
      case "ready": {
        const expected = this.options.protocolVersion;
        if (envelope.protocolVersion === expected) {
          this.resolveReady();
          return;
        }
        const error = new Error(
          `Sidecar protocol version mismatch: expected ${expected}, got ${envelope.protocolVersion}`,
        );
        this.failAll(error);
        if (this.child) {
          this.killedByClient = true;
          void this.kill(this.child);
        }
        this.publish("Sidecar protocol version mismatch", error.message);
        this.makeUnavailable();
        return;
      }
      case "response": {
        const entry = this.pending.get(envelope.requestId);
        if (!entry) return;
        this.pending.delete(envelope.requestId);
        if (envelope.ok) entry.resolve(envelope.payload);
        else entry.reject(new Error(typeof envelope.error === "string" ? envelope.error : "Unknown sidecar error"));
        return;
      }
      case "event": {
        const set = this.handlers.get(envelope.event);
        if (!set) return;
        for (const handler of [...set]) {
          try {
            handler(envelope.payload);
          } catch (error) {
            console.error(`${this.tag} event handler threw`, error);
          }
        }
        return;
      }
      case "fatal-error": {
        const error = new Error(`Sidecar fatal: ${envelope.message}`);
        this.failAll(error);
        if (!this.fatalReported) {
          this.fatalReported = true;
          this.report("fatal_envelope");
        }
        this.publish(envelope.message, typeof envelope.detail === "string" ? envelope.detail : undefined);
        return;
      }
    }
  }

  private handleSpawnError(message: string): void {
    const error = new Error(`Sidecar spawn error (${this.options.moduleId}): ${message}`);
    this.failAll(error);
    this.child = undefined;
    this.makeUnavailable();
    this.report("spawn");
    this.publish("Sidecar spawn failed", error.message);
  }

  private handleTermination(termination: Termination): void {
    // A last line written without a line break is still an answer.
    const rest = this.stdout.flush();
    if (rest.trim() !== "") this.handleLine(rest);
    this.terminated = true;
    this.markEnded();
    const error = new Error(`${sidecarExitError(termination, this.stderrTail)} [${this.options.moduleId}]`);
    this.failAll(error);
    this.child = undefined;
    const expected = this.shuttingDown || this.killedByClient;
    this.makeUnavailable();
    if (isUnexpectedExit(termination) && !expected) {
      if (!this.fatalReported) {
        this.report("exit", termination);
      }
      this.publish("Sidecar exited unexpectedly", error.message);
    }
    console.info(`${this.tag} process ended (${describeTermination(termination)})`);
  }

  private failAll(error: Error): void {
    this.rejectReady(error);
    const entries = [...this.pending.values()];
    this.pending.clear();
    for (const entry of entries) entry.reject(error);
  }

  private makeUnavailable(): void {
    if (this.unavailable) return;
    this.unavailable = true;
    this.stopPolicyWriter?.();
    this.stopPolicyWriter = undefined;
    if (currentSidecarInstances.get(this.options.moduleId) === this) currentSidecarInstances.delete(this.options.moduleId);
    this.options.onUnavailable?.();
  }

  /** Lets the process stop its runs and remove their unfinished files; killed if it does not end in time. */
  private async stop(child: SidecarChild): Promise<void> {
    try {
      await stopModuleProcess(child, this.ended);
    } catch (error) {
      console.warn(`${this.tag} kill failed`, error);
    }
  }

  private async kill(child: SidecarChild): Promise<void> {
    try {
      await child.kill();
    } catch (error) {
      console.warn(`${this.tag} kill failed`, error);
    }
  }

  private report(kind: SidecarFailureKind, termination?: Termination): void {
    reportSidecarFailure(undefined, {
      moduleId: this.options.moduleId,
      kind,
      exitCode: termination?.code ?? null,
      signal: termination?.signal ?? null,
    });
  }

  private publish(message: string, detail: string | undefined): void {
    if (!isDesktopApp()) return;
    publishSidecarFatalNotice(
      detail === undefined
        ? { moduleId: this.options.moduleId, message }
        : { moduleId: this.options.moduleId, message, detail },
    );
  }
}

/** Starts one module process and speaks the line protocol with it. */
export function spawnSidecarClient(options: SidecarClientOptions): SidecarInstance {
  return new SidecarInstance(options);
}
