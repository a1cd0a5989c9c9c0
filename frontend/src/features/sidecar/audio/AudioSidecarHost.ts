import {
  spawnSidecar,
  type ChildProcess as SidecarChild,
  type ShellEvent as ChildEvent,
  type TerminatedPayload as Termination,
} from "../../../platform/shell";
import { scheduleFrame, scheduleIdle } from "../../../lib/frames";
import { isDevBuild } from "../../../platform/buildInfo";
import { sidecarAnalyticsEnv, sidecarThreadPoolSize } from "../environment";
import { toError } from "../errors";
import { reportSidecarFailure, type SidecarFailureKind } from "../failureReport";
import { publishSidecarFatalNotice } from "../fatalNotices";
import { startAnalyticsPolicyWriter } from "../policyWriter";
import { envelopeLine, LineBuffer, SIDECAR_PROTOCOL_VERSION } from "../protocol";
import { pushShellNotice } from "../../../lib/notices";
import { stopModuleProcess } from "../stopModuleProcess";
import { describeTermination, isUnexpectedExit, sidecarExitError } from "../termination";
import {
  AUDIO_COMMANDS,
  audioCommandTimeout,
  audioMethodName,
  EMPTY_OBJECT_COMMANDS,
  estimatePrepareBatchResponseBytes,
  type AudioSidecarCommands,
} from "./commands";
import { AudioHostEvents, type AudioFatal } from "./audioHostEvents";

export type AudioHostStatus = "stopped" | "starting" | "running" | "stopping";

interface PendingRequest {
  command: string;
  resolve: (payload: unknown) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout> | undefined;
  estimatedResponseBytes?: number;
  responseBytesReceived?: number;
}

const CONVERSION_COMMANDS = new Set(["run_conversion", "retry_failed_job"]);
const LONG_LINE = 64_000;
const EXCERPT = 200;
const SHUTTING_DOWN = "Audio sidecar is shutting down";

/** Whether a request failed only because the host is stopping its process (the window is closing). */
export function isAudioHostShutdown(error: unknown): boolean {
  return error instanceof Error && error.message === SHUTTING_DOWN;
}
const ALREADY_RUNNING =
  "An audio conversion is already running. Wait for it to finish or cancel it before starting another.";

/** One audio process and what belongs to it alone. */
class AudioProcess {
  child: SidecarChild | undefined;
  readonly stdout = new LineBuffer();
  readonly stderr = new LineBuffer();
  /** Lines waiting behind a long line whose handling was deferred; kept in arrival order. */
  readonly queued: string[] = [];
  deferring = false;
  fatalReported = false;
  errored = false;
  terminated = false;
  stopPolicyWriter: (() => void) | undefined;
  markEnded!: () => void;
  /** Settles when the process has ended. */
  readonly ended = new Promise<void>((resolve) => {
    this.markEnded = resolve;
  });
}

/**
 * Drives the audio module process: started by the first command, one
 * conversion at a time, a time limit per command, and any output it cannot
 * read treated as a broken connection.
 */
export class AudioSidecarHost extends AudioHostEvents {
  status: AudioHostStatus = "stopped";
  private process: AudioProcess | undefined;
  private startPromise: Promise<void> | undefined;
  private shutdownPromise: Promise<void> | undefined;
  private shutdownRequested = false;
  private readonly pendingRequests = new Map<string, PendingRequest>();
  private requestCounter = 0;
  private activeConversionRequestId: string | undefined;
  private sidecarInstanceId: string | undefined;

  // One method per command is installed on the prototype below.

  /** The id the running process announced, for logs. */
  get instanceId(): string | undefined {
    return this.sidecarInstanceId;
  }

  async start(): Promise<void> {
    if (this.shutdownRequested || this.shutdownPromise) {
      await this.shutdownPromise?.catch(() => {});
      throw new Error(SHUTTING_DOWN);
    }
    if (this.process?.child) return;
    if (this.startPromise) return this.startPromise;
    this.startPromise = this.spawnProcess().finally(() => {
      this.startPromise = undefined;
    });
    return this.startPromise;
  }

  async sendCommand<T = unknown>(command: string, payload?: unknown): Promise<T> {
    await this.start();
    const child = this.process?.child;
    if (!child) throw new Error("Sidecar process is not running");
    this.requestCounter += 1;
    const requestId = `request-${this.requestCounter}`;
    if (isDevBuild) console.debug(`[sidecar:audio] command ${command} (${requestId})`);
    if (CONVERSION_COMMANDS.has(command)) {
      if (this.activeConversionRequestId !== undefined) throw new Error(ALREADY_RUNNING);
      this.activeConversionRequestId = requestId;
    }
    return new Promise<T>((resolve, reject) => {
      const entry: PendingRequest = {
        command,
        resolve: resolve as (payload: unknown) => void,
        reject,
        timer: undefined,
      };
      const limit = audioCommandTimeout(command);
      if (limit !== null) {
        entry.timer = setTimeout(() => {
          if (this.pendingRequests.get(requestId) !== entry) return;
          this.pendingRequests.delete(requestId);
          this.clearActiveConversion(requestId);
          // The process is not told: a late answer is simply discarded.
          reject(new Error(`Sidecar command "${command}" timed out after ${limit}ms`));
        }, limit);
      }
      if (command === "prepare_batch") {
        entry.estimatedResponseBytes = estimatePrepareBatchResponseBytes(payload);
        entry.responseBytesReceived = 0;
      }
      this.pendingRequests.set(requestId, entry);
      const envelope =
        payload === undefined
          ? { type: "command" as const, requestId, command }
          : { type: "command" as const, requestId, command, payload };
      child.write(envelopeLine(envelope)).catch((error: unknown) => {
        if (this.pendingRequests.get(requestId) !== entry) return;
        clearTimeout(entry.timer);
        this.pendingRequests.delete(requestId);
        this.clearActiveConversion(requestId);
        reject(toError(error));
      });
    });
  }

  shutdown(): Promise<void> {
    this.shutdownPromise ??= this.runShutdown().finally(() => {
      this.shutdownPromise = undefined;
      this.shutdownRequested = false;
    });
    return this.shutdownPromise;
  }

  private async runShutdown(): Promise<void> {
    this.shutdownRequested = true;
    if (this.process?.child || this.startPromise) this.status = "stopping";
    this.failAll(new Error(SHUTTING_DOWN));
    if (this.startPromise) {
      try {
        await this.startPromise;
      } catch {
        this.clearState(this.process);
        return;
      }
    }
    const process = this.process;
    const child = process?.child;
    if (!process || !child) {
      this.clearState(process);
      return;
    }
    // The process stays current until its end is seen, but nothing more is written to it.
    process.child = undefined;
    this.status = "stopping";
    try {
      await stopModuleProcess(child, process.ended);
    } catch {
      this.clearState(process);
    }
  }

  private async spawnProcess(): Promise<void> {
    this.status = "starting";
    const env: Record<string, string> = { UV_THREADPOOL_SIZE: sidecarThreadPoolSize(), ...sidecarAnalyticsEnv() };
    if (isDevBuild) {
      // A developer's desktop build offers the module's stand-in CD drive.
      env.NORVO_MOCK_CD = "1";
      console.debug(`[sidecar:audio] starting with UV_THREADPOOL_SIZE=${env.UV_THREADPOOL_SIZE}`);
    }
    const process = new AudioProcess();
    this.process = process;
    let child: SidecarChild;
    try {
      child = await spawnSidecar("norvo-audio-sidecar", ["--gui"], (event) => this.handleChildEvent(process, event), { env });
    } catch (error) {
      this.clearState(process);
      throw toError(error, String(error));
    }
    if (this.shutdownRequested) {
      await child.kill().catch(() => {});
      this.clearState(process);
      return;
    }
    if (process.errored || process.terminated || this.process !== process) return;
    process.child = child;
    // The environment already told the process the policy it started with;
    // only later changes need a line.
    process.stopPolicyWriter = startAnalyticsPolicyWriter(child, {
      excluded: env.NORVO_ANALYTICS_EXCLUDED === "1",
      enabled: env.NORVO_POSTHOG_KEY !== undefined,
    });
    this.status = "running";
  }

  private handleChildEvent(process: AudioProcess, event: ChildEvent): void {
    // Output of a process this host has already replaced is of no interest.
    if (this.process !== process) return;
    switch (event.event) {
      case "Stdout":
        this.countTransfer(event.payload.length);
        for (const line of process.stdout.push(event.payload)) this.acceptLine(process, line);
        break;
      case "Stderr":
        for (const line of process.stderr.push(event.payload)) {
          if (line.trim() !== "") console.debug("[sidecar:audio:stderr]", line);
        }
        break;
      case "Error":
        process.errored = true;
        this.transportFailure(process, toError(event.payload, "Unknown sidecar transport error"));
        break;
      case "Terminated":
        this.handleTermination(process, event.payload);
        break;
    }
  }

  private countTransfer(length: number): void {
    if (!this.hasListeners("prepareBatchTransfer")) return;
    for (const entry of this.pendingRequests.values()) {
      if (entry.estimatedResponseBytes === undefined) continue;
      entry.responseBytesReceived = (entry.responseBytesReceived ?? 0) + length;
      this.emitTo("prepareBatchTransfer", {
        responseBytesReceived: entry.responseBytesReceived,
        estimatedResponseBytes: entry.estimatedResponseBytes,
      });
    }
  }

  /**
   * Parsing a very long line is deferred so it does not hold up the page.
   * Lines after it wait behind it, so the process's order is kept: a response
   * is never overtaken by the events that the process wrote after it.
   */
  private acceptLine(process: AudioProcess, raw: string): void {
    const line = raw.trim();
    if (line === "") return;
    if (!process.deferring && line.length < LONG_LINE) {
      this.handleLine(process, line);
      return;
    }
    process.queued.push(line);
    if (!process.deferring) {
      process.deferring = true;
      scheduleIdle(() => this.drainQueued(process), 50, 100);
    }
  }

  private drainQueued(process: AudioProcess, all = false): void {
    process.deferring = false;
    let first = true;
    while (process.queued.length > 0 && this.process === process) {
      const line = process.queued[0]!;
      if (!first && !all && line.length >= LONG_LINE) {
        process.deferring = true;
        scheduleIdle(() => this.drainQueued(process), 50, 100);
        return;
      }
      process.queued.shift();
      first = false;
      this.handleLine(process, line);
    }
  }

  private handleLine(process: AudioProcess, line: string): void {
    let value: unknown;
    try {
      value = JSON.parse(line);
    } catch {
      this.transportFailure(process, new Error(`Sidecar emitted invalid JSON: ${line.slice(0, EXCERPT)}…`));
      return;
    }
    const record =
      value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
    switch (record.type) {
      case "ready":
        if (record.protocolVersion !== SIDECAR_PROTOCOL_VERSION) {
          this.transportFailure(
            process,
            new Error(
              `Sidecar protocol version mismatch: expected ${SIDECAR_PROTOCOL_VERSION}, got ${String(record.protocolVersion)}`,
            ),
          );
          return;
        }
        if (typeof record.instanceId === "string") this.sidecarInstanceId = record.instanceId;
        return;
      case "event":
        this.handleEvent(String(record.event), record.payload);
        return;
      case "response":
        this.handleResponse(record);
        return;
      case "fatal-error":
        this.handleFatalEnvelope(process, record);
        return;
      default:
        this.transportFailure(process, new Error(`Unsupported sidecar message: ${line.slice(0, EXCERPT)}…`));
    }
  }

  private handleEvent(name: string, payload: unknown): void {
    if (name === "conversion-interrupted") {
      const message = (payload as { message?: unknown } | null)?.message;
      pushShellNotice({
        level: "warning",
        source: "audio",
        message: "Conversion stopped early",
        ...(typeof message === "string" ? { detail: message } : {}),
      });
      return;
    }
    this.emitEvent(name, payload);
  }

  private handleResponse(record: Record<string, unknown>): void {
    const requestId = String(record.requestId);
    const entry = this.pendingRequests.get(requestId);
    if (!entry) {
      console.warn(`[sidecar] Discarding response for unknown requestId="${requestId}"`);
      return;
    }
    this.pendingRequests.delete(requestId);
    this.clearActiveConversion(requestId);
    clearTimeout(entry.timer);
    if (record.ok !== true) {
      entry.reject(new Error(typeof record.error === "string" ? record.error : `${entry.command} failed`));
      return;
    }
    // Delivered with the next frame so a response and the progress around it
    // are applied in order; a hidden window still gets it from the timer.
    scheduleFrame(() => entry.resolve(record.payload), { fallbackMs: 250, hiddenMs: 50 });
  }

  private handleFatalEnvelope(process: AudioProcess, record: Record<string, unknown>): void {
    const message = typeof record.message === "string" ? record.message : String(record.message);
    const error = new Error(`Sidecar fatal: ${message}`);
    if (!process.fatalReported) {
      process.fatalReported = true;
      this.report("fatal_envelope");
    }
    this.emitFatal({ message, ...(typeof record.detail === "string" ? { detail: record.detail } : {}) });
    this.failAll(error);
  }

  private transportFailure(process: AudioProcess, error: Error): void {
    this.report("spawn");
    this.emitFatal({ message: "Sidecar transport failed", detail: error.message });
    this.failAll(error);
    const child = process.child;
    if (child) {
      process.child = undefined;
      this.status = "stopping";
      child.kill().catch(() => this.clearState(process));
    } else {
      this.clearState(process);
    }
  }

  private handleTermination(process: AudioProcess, termination: Termination): void {
    process.terminated = true;
    process.markEnded();
    // Everything the process wrote before it ended is handled first, so a
    // final answer is never lost to the exit that follows it.
    const rest = process.stdout.flush();
    if (rest.trim() !== "") process.queued.push(rest.trim());
    this.drainQueued(process, true);
    if (this.process !== process) return;
    const wasStopping = this.status === "stopping";
    const exitError = sidecarExitError(termination, process.stderr.peek());
    this.clearState(process);
    if (wasStopping) return;
    if (isUnexpectedExit(termination)) {
      const error = new Error(`${exitError} [audio]`);
      if (!process.fatalReported) this.report("exit", termination);
      this.emitFatal({ message: "Sidecar exited unexpectedly", detail: error.message });
      this.failAll(error);
    } else {
      this.failAll(new Error(`Sidecar stopped before completing the request (${describeTermination(termination)})`));
    }
  }

  private emitFatal(fatal: AudioFatal): void {
    publishSidecarFatalNotice({ moduleId: "audio", ...fatal });
    this.emitTo("fatalError", fatal);
  }

  private failAll(error: Error): void {
    const entries = [...this.pendingRequests.values()];
    this.pendingRequests.clear();
    this.activeConversionRequestId = undefined;
    for (const entry of entries) {
      clearTimeout(entry.timer);
      entry.reject(error);
    }
  }

  private clearActiveConversion(requestId: string): void {
    if (this.activeConversionRequestId === requestId) this.activeConversionRequestId = undefined;
  }

  private clearState(process: AudioProcess | undefined): void {
    if (process && this.process !== process) return;
    process?.stopPolicyWriter?.();
    this.process = undefined;
    this.status = "stopped";
    this.activeConversionRequestId = undefined;
    this.sidecarInstanceId = undefined;
  }

  private report(kind: SidecarFailureKind, termination?: Termination): void {
    reportSidecarFailure(undefined, {
      moduleId: "audio",
      kind,
      exitCode: termination?.code ?? null,
      signal: termination?.signal ?? null,
    });
  }
}

export interface AudioSidecarHost extends AudioSidecarCommands {}

for (const command of AUDIO_COMMANDS) {
  Object.defineProperty(AudioSidecarHost.prototype, audioMethodName(command), {
    configurable: true,
    writable: true,
    value(this: AudioSidecarHost, payload?: unknown) {
      const sent = payload === undefined && EMPTY_OBJECT_COMMANDS.has(command) ? {} : payload;
      return this.sendCommand(command, sent);
    },
  });
}
