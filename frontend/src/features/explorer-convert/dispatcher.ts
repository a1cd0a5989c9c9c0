import type { ShellNoticeInput } from "../../lib/notices";
import type { AddFoldersOutcome } from "../../lib/catalogSources";
import { EXPLORER_BINDING_TIMEOUT_MS } from "./bindingRegistry";
import { EXPLORER_CONVERT_MODULES, explorerOutputEntry } from "./outputs";
import { buildExplorerConvertPlan, dedupeExplorerRequests, type ExplorerPathEntry } from "./plan";
import { ExplorerRequestQueue, type ExplorerQueueItem } from "./queue";
import type { ExplorerCatalogRequest, ExplorerConvertRequest, ExplorerRequest } from "./request";
import { explorerTexts } from "./texts";
import type { ExplorerConvertBinding, ExplorerConvertModule } from "./types";

// The front end's side of file-manager requests: drains the host's queue,
// routes add-folder requests to the catalog and convert requests to their
// module's wizard, one request after the other, and acknowledges each one.

export const EXPLORER_BUSY_STEP_MS = 400;
export const CATALOG_MODULE_ID = "cleanup";

export interface ExplorerDispatcherInputs {
  termsAccepted: boolean;
  /** Analytics is not offered, or the person has answered its question. */
  consentAnswered: boolean;
  /** The module ids this build offers ("audio", "pictures", "video", "cleanup"). */
  modules: ReadonlySet<string>;
  navigate: (path: string) => void;
}

export interface ExplorerDispatcherServices {
  drain: () => Promise<ExplorerRequest[]>;
  ack: (requestId: string) => Promise<void>;
  listen: (callback: () => void) => Promise<() => void>;
  statPaths: (paths: readonly string[]) => Promise<ExplorerPathEntry[]>;
  waitForBinding: (module: ExplorerConvertModule, timeoutMs: number) => Promise<ExplorerConvertBinding>;
  addFolders: (folders: readonly string[]) => Promise<AddFoldersOutcome>;
  notify: (notice: ShellNoticeInput) => void;
  capture: (event: string, properties: Record<string, unknown>) => void;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

/**
 * What the dispatcher holds. The test build hands it to the end-to-end
 * tests, which must tell a request kept back from one not taken in yet.
 */
export interface ExplorerDispatcherState {
  /** The ids of the requests waiting for a worker, in order. */
  queued: string[];
  /** The ids of the requests dealt with in this run of the app. */
  handled: string[];
  /** Whether a worker is under way. */
  working: boolean;
  /** The request the worker keeps back while its module is busy, and how often it has found the module busy so far. */
  waiting: { requestId: string; busyChecks: number } | null;
}

interface Session {
  inputs: ExplorerDispatcherInputs;
  active: boolean;
  stopListening?: () => void;
}

function errorText(error: unknown): string | undefined {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return undefined;
}

const hasConvertModule = (inputs: ExplorerDispatcherInputs) => EXPLORER_CONVERT_MODULES.some((module) => inputs.modules.has(module));

export class ExplorerDispatcher {
  /** Requests already dealt with in this run of the app; a repeated delivery is only acknowledged. */
  readonly handled = new Set<string>();
  readonly queue = new ExplorerRequestQueue();
  /** Add-folder requests drained before the welcome was accepted; their files are gone, so they wait here. */
  private readonly heldFolders: ExplorerCatalogRequest[] = [];
  private session: Session | null = null;
  private working = false;
  private waiting: ExplorerDispatcherState["waiting"] = null;
  private drains: Promise<void> = Promise.resolve();

  constructor(private readonly services: ExplorerDispatcherServices) {}

  /** Starts with these inputs; the result stops. A change of inputs is a stop and a start. */
  start(inputs: ExplorerDispatcherInputs): () => void {
    const session: Session = { inputs, active: true };
    this.session = session;
    if (hasConvertModule(inputs) || inputs.modules.has(CATALOG_MODULE_ID)) {
      void this.services.listen(() => this.drain(session)).then((stop) => {
        if (session.active) session.stopListening = stop;
        else stop();
      });
      this.drain(session);
    }
    return () => {
      session.active = false;
      session.stopListening?.();
      if (this.session === session) this.session = null;
    };
  }

  /** Resolves once every drain asked for so far has been routed (the worker may still run). */
  idle(): Promise<void> {
    return this.drains;
  }

  /** Where the requests stand once the drains asked for so far are routed. */
  async state(): Promise<ExplorerDispatcherState> {
    await this.idle();
    return { queued: this.queue.requestIds(), handled: [...this.handled], working: this.working, waiting: this.waiting && { ...this.waiting } };
  }

  private drain(session: Session): void {
    this.drains = this.drains.then(() => this.drainAndRoute(session)).catch((error: unknown) => console.error("[explorer] routing requests failed", error));
  }

  private async drainAndRoute(session: Session): Promise<void> {
    if (!session.active) return;
    const { inputs } = session;
    if (inputs.termsAccepted && this.heldFolders.length > 0) {
      for (const request of this.heldFolders.splice(0)) await this.addFolders(session, request);
    }
    const requests = await this.services.drain();
    const collected: ExplorerConvertRequest[] = [];
    for (const request of requests) {
      if (request.action === "explorer-catalog-add-folder") {
        await this.addFolders(session, request);
        continue;
      }
      if (!hasConvertModule(inputs)) {
        this.services.notify({ level: "warning", source: "Convert", message: explorerTexts.convertNotInBuild });
        this.finish(request.requestId);
      } else if (this.handled.has(request.requestId)) {
        void this.services.ack(request.requestId);
      } else {
        collected.push(request);
      }
    }
    const { keep, discard } = dedupeExplorerRequests(collected);
    for (const request of discard) this.finish(request.requestId);
    const now = this.services.now();
    // A refused request is neither handled nor acknowledged: the queued
    // one with the same id or the same work stands for it.
    for (const request of keep) this.queue.enqueue(request, now);
    this.kick();
  }

  private finish(requestId: string): void {
    this.handled.add(requestId);
    void this.services.ack(requestId);
  }

  private async addFolders(session: Session, request: ExplorerCatalogRequest): Promise<void> {
    const { services } = this;
    if (this.handled.has(request.requestId)) {
      void services.ack(request.requestId);
      return;
    }
    if (!session.inputs.termsAccepted) {
      if (!this.heldFolders.some((held) => held.requestId === request.requestId)) this.heldFolders.push(request);
      return;
    }
    this.handled.add(request.requestId);
    const pathCount = request.paths.length;
    if (!session.inputs.modules.has(CATALOG_MODULE_ID)) {
      services.notify({ level: "warning", source: "Catalog", message: explorerTexts.catalogNotInBuild });
      void services.ack(request.requestId);
      return;
    }
    try {
      const entries = await services.statPaths(request.paths);
      const folders = entries.filter((entry) => entry.kind === "folder").map((entry) => entry.path);
      const outcome = await services.addFolders(folders);
      if (outcome.added > 0) session.inputs.navigate("/cleanup/library");
      services.notify({ level: outcome.added > 0 ? "info" : "warning", source: "Catalog", message: outcome.message });
      if (outcome.added > 0) services.capture("explorer.catalog_accepted", { path_count: pathCount, added_count: outcome.added });
      else if (!outcome.cancelled) services.capture("explorer.catalog_failed", { path_count: pathCount, error_class: "no_folders" });
    } catch (error) {
      services.notify({ level: "error", source: "Catalog", message: explorerTexts.catalogFailed, detail: errorText(error) ?? explorerTexts.catalogFailedDetail });
      services.capture("explorer.catalog_failed", { path_count: pathCount, error_class: "dispatch_failed" });
    }
    void services.ack(request.requestId);
  }

  private canWork(session: Session | null): session is Session {
    return session !== null && session.active && session.inputs.termsAccepted && session.inputs.consentAnswered && hasConvertModule(session.inputs);
  }

  private kick(): void {
    const session = this.session;
    if (this.working || !this.canWork(session) || this.queue.length === 0) return;
    this.working = true;
    void this.work(session)
      .catch((error: unknown) => console.error("[explorer] request worker failed", error))
      .finally(() => {
        this.working = false;
        // Requests queued while this worker ended, or left to the session
        // that replaced it, get a worker of their own.
        this.kick();
      });
  }

  /** Waits in steps until the binding is free; false when the session stopped meanwhile. */
  private async whileBusy(session: Session, binding: ExplorerConvertBinding, requestId: string): Promise<boolean> {
    try {
      for (let busyChecks = 1; binding.isBusy(); busyChecks++) {
        this.waiting = { requestId, busyChecks };
        await this.services.sleep(EXPLORER_BUSY_STEP_MS);
        if (!session.active) return false;
      }
      return session.active;
    } finally {
      this.waiting = null;
    }
  }

  private async work(session: Session): Promise<void> {
    for (let item = this.queue.shift(); item; item = session.active ? this.queue.shift() : undefined) {
      const carryOn = await this.workItem(session, item);
      if (!carryOn) return;
    }
  }

  /** Handles one queued request; false when the session stopped and the worker must end. */
  private async workItem(session: Session, item: ExplorerQueueItem): Promise<boolean> {
    const { services } = this;
    const { request } = item;
    if (this.handled.has(request.requestId)) {
      void services.ack(request.requestId);
      return true;
    }
    if (!session.inputs.modules.has(request.module)) {
      services.notify({ level: "warning", source: "Convert", message: explorerTexts.convertNotInBuild });
      this.finish(request.requestId);
      return true;
    }
    const label = explorerOutputEntry(request.module, request.output.id)?.label ?? request.output.id;
    const putBack = () => {
      if (!this.handled.has(request.requestId)) this.queue.unshift(item);
      return false;
    };
    try {
      session.inputs.navigate(`/${request.module}/convert`);
      let binding = await services.waitForBinding(request.module, EXPLORER_BINDING_TIMEOUT_MS);
      if (!session.active) return putBack();
      if (binding.isBusy()) {
        services.notify({ level: "info", source: "Convert", message: explorerTexts.queued(label) });
        if (!(await this.whileBusy(session, binding, request.requestId))) return putBack();
      }
      const entries = await services.statPaths(request.paths);
      const plan = buildExplorerConvertPlan(request, entries);
      services.capture("explorer.convert_accepted", {
        request_id: request.requestId,
        module: request.module,
        output_id: request.output.id,
        path_count: request.paths.length,
        job_count: plan.jobs.length,
        skipped_unsupported: plan.skippedUnsupportedCount,
      });
      this.finish(request.requestId);
      if (plan.jobs.length === 0) {
        if (!request.requestId.startsWith("classic-")) {
          services.notify({ level: "warning", source: "Convert", message: plan.noWorkMessage ?? explorerTexts.noFiles(label) });
        }
        return true;
      }
      for (const job of plan.jobs) {
        // A wizard that remounted meanwhile has registered a new binding.
        binding = await services.waitForBinding(request.module, EXPLORER_BINDING_TIMEOUT_MS);
        if (!(await this.whileBusy(session, binding, request.requestId))) return false;
        await binding.start(job, plan);
      }
      services.notify({ level: "info", source: "Convert", message: explorerTexts.started(label) });
    } catch (error) {
      services.notify({ level: "error", source: "Convert", message: explorerTexts.convertFailed, detail: errorText(error) ?? explorerTexts.convertFailedDetail });
      services.capture("explorer.convert_failed", { module: request.module, output_id: request.output.id, path_count: request.paths.length, error_class: "dispatch_failed" });
      this.finish(request.requestId);
    }
    return session.active;
  }
}
