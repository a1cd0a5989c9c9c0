import type { ModuleSidecarClient, SidecarEventHandler } from "../spawnSidecarClient";
import type { ModuleId } from "../protocol";
import {
  mockFolderFilePath,
  mockFolderKey,
  mockOutputFile,
  mockPathExtension,
  mockPathSize,
  registeredMockFolder,
} from "./mockPaths";

// Module clients for a developer's browser, where no module process can run:
// the picture and video clients answer with canned data in the shapes the
// real modules send, slowly enough that progress can be watched.

export const MOCK_SEND_DELAY_MS = 40;
export const MOCK_PAUSE_POLL_MS = 80;
export const MOCK_ITEM_MS = 60;
const DEFAULT_MAX_FILES = 10_000;
const GENERATED_FILE_SIZE = 1024;
const MOCK_DETAIL = "Mock conversion complete.";

type MediaModule = "pictures" | "video";

const DEFAULT_EXTENSIONS: Record<MediaModule, readonly string[]> = {
  pictures: [".png", ".jpg", ".webp"],
  video: [".mp4", ".mov", ".mkv"],
};

const PICTURE_FORMATS = new Set(["jpeg", "png", "webp", "avif", "heic", "jxl", "gif", "bmp", "tiff", "tga", "ppm", "exr", "hdr", "dds", "psd", "svg"]);
const VIDEO_CONTAINERS = new Set(["mp4", "mkv", "webm", "mov", "avi", "flv", "ts", "3gp", "wmv", "ogv", "gif", "webp"]);

// A 1 by 1 transparent PNG: enough for a preview image to load.
const TINY_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function strings(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A requested extension as ".ext", lower-cased; "jpeg" stands for ".jpg". */
function normalisedExtension(extension: string): string {
  const bare = extension.trim().toLowerCase().replace(/^\.+/, "");
  return `.${bare === "jpeg" ? "jpg" : bare}`;
}

/** The file extension an output format is written with. */
function formatExtension(format: string): string {
  return format === "jpeg" ? "jpg" : format;
}

function pictureFormatOf(path: string): string {
  const extension = mockPathExtension(path);
  const format = extension === "jpg" ? "jpeg" : extension === "tif" ? "tiff" : extension;
  return PICTURE_FORMATS.has(format) ? format : "png";
}

function scannedPicture(path: string, position: number) {
  return { path, format: pictureFormatOf(path), width: 1920, height: 1080, bytes: GENERATED_FILE_SIZE * position, hasAlpha: false };
}

function scannedVideo(path: string, position: number) {
  const extension = mockPathExtension(path);
  return {
    path,
    container: VIDEO_CONTAINERS.has(extension) ? extension : "mp4",
    durationSeconds: 12 + position,
    bytes: GENERATED_FILE_SIZE * position,
    videoStreams: [{ index: 0, codec: "h264", width: 1920, height: 1080, fps: 30 }],
    audioStreams: [{ index: 1, codec: "aac", channels: 2 }],
    subtitleStreams: [],
    chapters: [],
  };
}

/** The paths a scan request names, each mock folder expanded into its files. */
export function expandMockScanPaths(paths: readonly string[], extensions: readonly string[]): string[] {
  const expanded: string[] = [];
  for (const path of paths) {
    const folder = mockFolderKey(path);
    if (folder === undefined) {
      expanded.push(path);
      continue;
    }
    const registered = registeredMockFolder(folder);
    if (registered) {
      for (const file of registered) expanded.push(mockFolderFilePath(folder, file.relativePath, file.size));
      continue;
    }
    const extension = (extensions[0] ?? ".bin").slice(1);
    for (let index = 1; index <= 3; index += 1) {
      expanded.push(mockFolderFilePath(folder, `mock-0${index}.${extension}`, GENERATED_FILE_SIZE));
    }
  }
  return expanded;
}

interface MockRun {
  paused: boolean;
  cancelled: boolean;
}

/**
 * The mock of one picture or video module. Every command waits a moment
 * first, as a real process's answer would; a conversion reports progress
 * per row and honours pause and cancel.
 */
class MockMediaClient implements ModuleSidecarClient {
  readonly ready = Promise.resolve();
  private readonly handlers = new Map<string, Set<SidecarEventHandler>>();
  private readonly plans = new Map<string, Record<string, unknown>[]>();
  private planCounter = 0;
  private run: MockRun | undefined;

  constructor(private readonly moduleId: MediaModule) {}

  async send<T = unknown>(command: string, payload?: unknown): Promise<T> {
    await wait(MOCK_SEND_DELAY_MS);
    const request = isRecord(payload) ? payload : {};
    return (await this.answer(command, request)) as T;
  }

  on(event: string, handler: SidecarEventHandler): () => void {
    const set = this.handlers.get(event) ?? new Set<SidecarEventHandler>();
    const entry: SidecarEventHandler = (payload) => handler(payload);
    set.add(entry);
    this.handlers.set(event, set);
    return () => {
      set.delete(entry);
    };
  }

  shutdown(): Promise<void> {
    if (this.run) this.run.cancelled = true;
    return Promise.resolve();
  }

  private emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`[dev-mock-sidecar:${this.moduleId}]`, error);
      }
    }
  }

  private async answer(command: string, request: Record<string, unknown>): Promise<unknown> {
    const pictures = this.moduleId === "pictures";
    switch (command) {
      case "scan_images":
      case "scan_videos":
        return this.scan(request);
      case "plan_conversions":
        return this.plan(request);
      case "convert_images":
      case "convert_videos":
        return this.convert(request);
      case "cancel_conversion":
        return { cancelled: this.control((run) => (run.cancelled = true)) };
      case "pause_conversion":
        return { paused: this.control((run) => (run.paused = true)) };
      case "resume_conversion":
        return { resumed: this.control((run) => (run.paused = false)) };
      case "get_capabilities":
        return pictures ? pictureCapabilities() : videoCapabilities();
      case "preview_conversion":
        if (pictures) return picturePreview(request);
        return {};
      default:
        return {};
    }
  }

  /** Applies a control to the running conversion; false when none is running. */
  private control(apply: (run: MockRun) => void): boolean {
    if (!this.run) return false;
    apply(this.run);
    return true;
  }

  private scan(request: Record<string, unknown>) {
    const requested = strings(request.extensions);
    const extensions = (requested.length > 0 ? requested : DEFAULT_EXTENSIONS[this.moduleId]).map(normalisedExtension);
    const maxFiles = typeof request.maxFiles === "number" && request.maxFiles >= 0 ? Math.floor(request.maxFiles) : DEFAULT_MAX_FILES;
    const matching = expandMockScanPaths(strings(request.paths), extensions).filter((path) => extensions.includes(`.${mockPathExtension(path)}`));
    const kept = matching.slice(0, maxFiles);
    const describe = this.moduleId === "pictures" ? scannedPicture : scannedVideo;
    return { files: kept.map((path, index) => describe(path, index + 1)), truncated: matching.length > kept.length };
  }

  private plan(request: Record<string, unknown>) {
    const pictures = this.moduleId === "pictures";
    const inputs = (Array.isArray(request.inputs) ? request.inputs : [])
      .map((input) => (typeof input === "string" ? input : isRecord(input) && typeof input.path === "string" ? input.path : undefined))
      .filter((path): path is string => path !== undefined);
    const outputDir = typeof request.outputDir === "string" ? request.outputDir : "";
    const rows: Record<string, unknown>[] = [];
    inputs.forEach((input, inputIndex) => {
      this.outputFormats(request, input).forEach((format, formatIndex) => {
        const outputFile = mockOutputFile(outputDir, input, formatExtension(format.extension));
        const id = `${pictures ? "mock-pic-" : "mock-vid-"}${inputIndex}-${formatIndex}`;
        rows.push(
          pictures
            ? { id, input: scannedPicture(input, inputIndex + 1), outputFile, outputFormat: format.extension, conflictKind: "none", decision: "convert" }
            : {
                id,
                input: scannedVideo(input, inputIndex + 1),
                targetId: format.id,
                targetLabel: format.label,
                outputContainer: format.extension,
                outputFiles: [outputFile],
                conflictKind: "none",
                decision: "convert",
                mayReplace: false,
              },
        );
      });
    });
    this.planCounter += 1;
    const planId = `mock-plan-${this.planCounter}`;
    this.plans.set(planId, rows);
    return { planId, rows, rowCount: rows.length, readyRowCount: rows.length, pendingConflictCount: 0, warnings: [], preflightFindings: [] };
  }

  /** The formats one input is planned into: the chosen formats, the video targets, or (compress) its own type. */
  private outputFormats(request: Record<string, unknown>, input: string): { id: string; label: string; extension: string }[] {
    if (this.moduleId === "video") {
      const targets = Array.isArray(request.targets) ? request.targets.filter(isRecord) : [];
      const fromTargets = targets.map((target, index) => {
        const container = typeof target.container === "string" && VIDEO_CONTAINERS.has(target.container) ? target.container : "mp4";
        const id = typeof target.id === "string" ? target.id : `target-${index}`;
        return { id, label: typeof target.label === "string" ? target.label : container.toUpperCase(), extension: container };
      });
      const named = strings(request.outputFormats).filter((format) => VIDEO_CONTAINERS.has(format));
      return fromTargets.length > 0 ? fromTargets : named.map((format) => ({ id: format, label: format.toUpperCase(), extension: format }));
    }
    const named = strings(request.outputFormats).filter((format) => PICTURE_FORMATS.has(format));
    const formats = named.length > 0 ? named : [pictureFormatOf(input)];
    return formats.map((format) => ({ id: format, label: format.toUpperCase(), extension: format }));
  }

  private plannedRows(request: Record<string, unknown>): Record<string, unknown>[] {
    if (Array.isArray(request.rows)) return request.rows.filter(isRecord);
    const plan = isRecord(request.plan) ? request.plan : {};
    if (Array.isArray(plan.rows)) return plan.rows.filter(isRecord);
    return typeof plan.planId === "string" ? (this.plans.get(plan.planId) ?? []) : [];
  }

  private async convert(request: Record<string, unknown>) {
    const rows = this.plannedRows(request);
    const run: MockRun = { paused: false, cancelled: false };
    this.run = run;
    const runnable = rows.filter((row) => row.decision !== "skip");
    const finished = new Set<Record<string, unknown>>();
    try {
      for (const row of runnable) {
        while (run.paused && !run.cancelled) await wait(MOCK_PAUSE_POLL_MS);
        if (run.cancelled) break;
        finished.add(row);
        this.emit("convert-progress", { completed: finished.size, total: runnable.length, currentInput: inputPath(row) });
        await wait(MOCK_ITEM_MS);
      }
    } finally {
      if (this.run === run) this.run = undefined;
    }
    const results = rows.map((row) => this.resultItem(row, finished.has(row)));
    const completed = results.filter((result) => result.status === "completed").length;
    const summary = { completed, failed: 0, skipped: results.length - completed };
    if (this.moduleId === "pictures") {
      const bytes = results.reduce((sum, result) => sum + (typeof result.inputBytes === "number" ? result.inputBytes : 0), 0);
      return { ...summary, results, totalBytesIn: bytes, totalBytesOut: Math.round(bytes / 2), ...(run.cancelled ? { cancelled: true } : {}) };
    }
    return { ...summary, results, ...(run.cancelled ? { interruptedReason: "cancel" } : {}) };
  }

  private resultItem(row: Record<string, unknown>, completed: boolean): Record<string, unknown> & { status: string } {
    const input = inputPath(row);
    const inputBytes = isRecord(row.input) && typeof row.input.bytes === "number" ? row.input.bytes : mockPathSize(input) ?? 0;
    const status = completed ? "completed" : "skipped";
    const detail = completed ? MOCK_DETAIL : "Not started: the conversion was cancelled.";
    if (this.moduleId === "pictures") {
      const output = typeof row.outputFile === "string" ? row.outputFile : undefined;
      return { input, ...(output ? { output } : {}), status, detail, durationMs: completed ? MOCK_ITEM_MS : 0, inputBytes, ...(completed ? { outputBytes: Math.round(inputBytes / 2) } : {}) };
    }
    const container = typeof row.outputContainer === "string" ? row.outputContainer : "mp4";
    const outputs = completed ? strings(row.outputFiles).map((path) => ({ path, container, bytes: Math.round(inputBytes / 2) })) : [];
    return { input, targetId: typeof row.targetId === "string" ? row.targetId : "", outputs, status, detail, durationMs: completed ? MOCK_ITEM_MS : 0, inputBytes };
  }
}

function inputPath(row: Record<string, unknown>): string {
  if (isRecord(row.input) && typeof row.input.path === "string") return row.input.path;
  return typeof row.inputFile === "string" ? row.inputFile : "";
}

function pictureCapabilities() {
  const both = { read: true, write: true };
  return { appName: "Norvo Picture (mock)", ffmpegVersion: "mock", formats: { webp: both, png: both, jpeg: both }, optional: { resvg: false, exiftool: false }, warnings: [] };
}

function videoCapabilities() {
  const both = { read: true, write: true };
  return {
    containers: { mp4: both, webm: both },
    videoCodecs: { h264: { softwareEncoders: ["libx264"], hardwareEncoders: [] }, vp9: { softwareEncoders: ["libvpx-vp9"], hardwareEncoders: [] } },
    hwAccels: [],
    ffmpegVersion: "mock",
    incompatiblePairs: [],
  };
}

function picturePreview(request: Record<string, unknown>) {
  const format = strings(request.outputFormats)[0] ?? (typeof request.outputFormat === "string" ? request.outputFormat : "png");
  return {
    mimeType: "image/png",
    base64: TINY_PNG,
    width: 1,
    height: 1,
    outputWidth: 1920,
    outputHeight: 1080,
    inputBytes: 1024,
    outputBytes: 68,
    encodeMs: 1,
    outputFormat: PICTURE_FORMATS.has(format) ? format : "png",
    warnings: [],
  };
}

/** A module client that fails every command: the mocks serve pictures and video only. */
class UnhandledMockClient implements ModuleSidecarClient {
  readonly ready = Promise.resolve();

  constructor(private readonly moduleId: ModuleId) {}

  async send<T = unknown>(command: string): Promise<T> {
    await wait(MOCK_SEND_DELAY_MS);
    throw new Error(`Dev mock sidecar has no handler for module "${this.moduleId}" [${command}]`);
  }

  on(): () => void {
    return () => {};
  }

  shutdown(): Promise<void> {
    return Promise.resolve();
  }
}

/** The mock client of a module, in place of its process. */
export function createMockSidecarClient(moduleId: ModuleId): ModuleSidecarClient {
  return moduleId === "pictures" || moduleId === "video" ? new MockMediaClient(moduleId) : new UnhandledMockClient(moduleId);
}
