import { vi } from "vitest";
import { audioMethodAnswer } from "../../../test/audioContract";
import { FlowStore } from "../../jobs";
import { ModuleLockQueue } from "../../sidecar";
import { MetadataController, type MetadataClient, type MetadataDialogs } from "./MetadataController";

// A fake audio module for the tag editor's tests: a tag session over the
// given files, each answer checked against the module's contract.

export type Answer = (payload: Record<string, unknown>) => unknown;
export type Fake = Record<keyof MetadataClient, ReturnType<typeof vi.fn>>;

const METHODS: (keyof MetadataClient)[] = [
  "scanFiles",
  "openTagSession",
  "getTagWindow",
  "sortTagSession",
  "prepareTagChanges",
  "getTagChangeWindow",
  "closeTagChangePreview",
  "commitTagChanges",
  "cancelMetadataWrite",
  "listHistory",
  "revertHistory",
  "exportTags",
  "importTags",
  "embedArt",
  "extractArt",
  "renameFromTags",
  "lookupMusicBrainz",
  "fingerprintAcoustId",
];

/** A row as the module sends it. */
export function row(index: number, path: string, tags: Record<string, string> = {}, status: "ready" | "pending" | "error" = "ready") {
  return { index, path, status, row: { inputFile: path, format: "flac", tags, warnings: [] as string[] } };
}

/** A tag session of these files; every command's answer is checked against the module's contract. */
export function fakeModule(files: { path: string; tags: Record<string, string> }[], overrides: Partial<Record<keyof MetadataClient, Answer>> = {}) {
  const defaults: Record<keyof MetadataClient, Answer> = {
    scanFiles: (p) => ({ inputPath: p.inputPath, files: files.map((f) => f.path), count: files.length }),
    openTagSession: () => ({ sessionId: "tags-1", total: files.length, visibleTotal: files.length }),
    getTagWindow: (p) => {
      const start = p.start as number;
      const rows = files.slice(start, start + (p.count as number)).map((f, i) => row(start + i, f.path, f.tags));
      return { sessionId: "tags-1", rows, scanned: files.length, total: files.length, visibleTotal: files.length };
    },
    sortTagSession: (p) => ({ sessionId: "tags-1", field: p.field, direction: p.direction, total: files.length }),
    prepareTagChanges: () => preparedAnswer("preview-1", 1),
    getTagChangeWindow: (p) => ({ previewId: p.previewId, rows: [], offset: p.start, hasMore: false, changedFileCount: 1, changedCellCount: 1, warningCount: 0 }),
    closeTagChangePreview: (p) => ({ previewId: p.previewId, closed: true }),
    commitTagChanges: () => ({ completedCount: 1, failedCount: 0, skippedCount: 0, totalCount: 1, cancelled: false, rows: [] }),
    cancelMetadataWrite: () => ({ cancelled: true }),
    listHistory: () => ({ entries: [] }),
    revertHistory: (p) => ({ entryId: p.entryId, status: "reverted", detail: "" }),
    exportTags: (p) => ({ count: (p.rows as unknown[]).length, outputFile: p.outputFile }),
    importTags: () => ({ rows: [] }),
    embedArt: () => ({ rows: [] }),
    extractArt: () => ({ rows: [] }),
    renameFromTags: () => ({ rows: [], dryRun: true }),
    lookupMusicBrainz: () => ({ matches: [] }),
    fingerprintAcoustId: (p) => ({ rows: (p.files as string[]).map((inputFile) => ({ inputFile, status: "unmatched", title: "", artist: "", detail: "" })) }),
  };
  const fake = {} as Fake;
  for (const method of METHODS) {
    const answer = overrides[method] ?? defaults[method];
    fake[method] = vi.fn(async (payload?: unknown) => audioMethodAnswer(method, await answer((payload ?? {}) as Record<string, unknown>)));
  }
  return fake;
}

export function preparedAnswer(previewId: string, changed: number) {
  return {
    previewId,
    rows: [{ path: "/m/a.flac", diffs: { title: { from: "a", to: "A" } }, warnings: [] }],
    offset: 0,
    hasMore: false,
    changedFileCount: changed,
    changedCellCount: changed,
    warningCount: 0,
    cancelled: false,
    selectedFileCount: changed,
    unchangedFileCount: 0,
    failedFileCount: 0,
  };
}

export const noDialogs: MetadataDialogs = {
  pickFiles: async () => [],
  pickFolder: async () => null,
  pickOutputFolder: async () => null,
  saveTagList: async () => null,
  openTagList: async () => null,
};

/** A controller over the fake module, its polls at the editor's own delays. */
export function setup(fake: Fake | null, options: { dialogs?: Partial<MetadataDialogs>; lockQueue?: ModuleLockQueue } = {}) {
  const store = new FlowStore();
  const controller = new MetadataController({
    store,
    getClient: () => fake as unknown as MetadataClient | null,
    dialogs: { ...noDialogs, ...options.dialogs },
    lockQueue: options.lockQueue ?? new ModuleLockQueue(),
    pollMs: 400,
    filterDelayMs: 200,
  });
  return { store, controller };
}

/** Files /m/00.flac, /m/01.flac, … with the tags `tags` gives each. */
export const files = (count: number, tags: (i: number) => Record<string, string> = (i) => ({ title: `song ${i}` })) =>
  Array.from({ length: count }, (_, i) => ({ path: `/m/${String(i).padStart(2, "0")}.flac`, tags: tags(i) }));

export const status = (controller: MetadataController) => controller.get("statusMessage");
export const error = (controller: MetadataController) => controller.get("errorMessage");
