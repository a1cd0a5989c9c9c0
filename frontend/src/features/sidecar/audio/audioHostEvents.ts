// The events the audio module sends besides its answers, and the listeners
// the host hands each of them to. The host builds on this.

export interface AudioFatal {
  message: string;
  detail?: string;
}

export interface PrepareBatchTransfer {
  responseBytesReceived: number;
  estimatedResponseBytes: number;
}

/** Which listener set each audio event goes to. */
const EVENT_LISTENERS = {
  "conversion-progress": "progress",
  "worker-stats": "workerStats",
  "rip-progress": "ripProgress",
  "dvd-rip-progress": "dvdRipProgress",
  "rip-track-complete": "ripTrackComplete",
  "metadata-write-progress": "metadataWriteProgress",
  "tag-scan-progress": "tagScanProgress",
  "batch-rip-update": "batchRipUpdate",
  "prepare-batch-progress": "prepareBatchProgress",
  "scan-files-progress": "scanFilesProgress",
} as const;

/** The audio events the host hands to listeners; any other event is dropped. */
export const AUDIO_EVENT_NAMES = Object.keys(EVENT_LISTENERS) as (keyof typeof EVENT_LISTENERS)[];

type ListenerKind =
  | (typeof EVENT_LISTENERS)[keyof typeof EVENT_LISTENERS]
  | "fatalError"
  | "prepareBatchTransfer";

export interface AudioProgressEvent {
  completed: number;
  total: number;
  currentFile?: string;
  phase?: string;
  attemptId?: string;
  sequence?: number;
}

type Listener = (payload: never) => void;

/** The listener sets of the audio host, one per kind of event it hands on. */
export class AudioHostEvents {
  private readonly listeners = new Map<ListenerKind, Set<Listener>>();

  onProgress = (listener: (payload: AudioProgressEvent) => void) => this.listen("progress", listener);
  onWorkerStats = (listener: (payload: Record<string, unknown>) => void) => this.listen("workerStats", listener);
  onRipProgress = (listener: (payload: unknown) => void) => this.listen("ripProgress", listener);
  onDvdRipProgress = (listener: (payload: unknown) => void) => this.listen("dvdRipProgress", listener);
  onRipTrackComplete = (listener: (payload: { track: { number: number } & Record<string, unknown> }) => void) =>
    this.listen("ripTrackComplete", listener);
  onMetadataWriteProgress = (listener: (payload: { completed: number; total: number }) => void) =>
    this.listen("metadataWriteProgress", listener);
  onTagScanProgress = (listener: (payload: { scanned: number; total: number }) => void) =>
    this.listen("tagScanProgress", listener);
  onBatchRipUpdate = (listener: (payload: unknown) => void) => this.listen("batchRipUpdate", listener);
  onPrepareBatchProgress = (listener: (payload: Record<string, unknown>) => void) =>
    this.listen("prepareBatchProgress", listener);
  onScanFilesProgress = (listener: (payload: Record<string, unknown>) => void) => this.listen("scanFilesProgress", listener);
  onFatalError = (listener: (fatal: AudioFatal) => void) => this.listen("fatalError", listener);
  onPrepareBatchTransferProgress = (listener: (transfer: PrepareBatchTransfer) => void) =>
    this.listen("prepareBatchTransfer", listener);

  private listen(kind: ListenerKind, listener: (payload: never) => void): () => void {
    const set = this.listeners.get(kind) ?? new Set<Listener>();
    const entry: Listener = (payload) => listener(payload);
    set.add(entry);
    this.listeners.set(kind, set);
    return () => {
      set.delete(entry);
    };
  }

  protected hasListeners(kind: ListenerKind): boolean {
    return (this.listeners.get(kind)?.size ?? 0) > 0;
  }

  protected emitTo(kind: ListenerKind, payload: unknown): void {
    for (const listener of [...(this.listeners.get(kind) ?? [])]) {
      try {
        (listener as (value: unknown) => void)(payload);
      } catch (error) {
        console.error("[sidecar:audio] listener threw", error);
      }
    }
  }

  /** Hands an audio event to the listeners of its kind; an event the table above does not name is dropped. */
  protected emitEvent(name: string, payload: unknown): void {
    const kind = EVENT_LISTENERS[name as keyof typeof EVENT_LISTENERS];
    if (kind) this.emitTo(kind, payload);
  }
}
