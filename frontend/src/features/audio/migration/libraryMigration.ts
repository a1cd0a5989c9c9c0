import type { KeyValueStorage } from "../../../platform/storage";
import type { AudioReply } from "../../sidecar";
import { userErrorMessage } from "../../sidecar";
import { MIGRATION_HANDOFF_KEY, MIGRATION_SESSION_KEY, migrationStorage } from "../model/migrationHandoff";

export type LibraryModel = AudioReply<"parse_library_export">;
export type LibraryMatchResult = AudioReply<"match_library_tracks">;
export type LibraryMatch = LibraryMatchResult["matches"][number];
export type LibraryPlan = AudioReply<"plan_library_migration">;

export type MigrationStep = "import" | "match" | "report";

export interface MigrationState {
  step: MigrationStep;
  exportPath: string;
  mediaRoots: string[];
  model: LibraryModel | null;
  matchResult: LibraryMatchResult | null;
  planResult: LibraryPlan | null;
  outputFormat: string;
  busy: boolean;
  error: string | null;
  dropNote: string;
}

export interface MigrationSession {
  model: LibraryModel;
  matches: LibraryMatch[];
  outputFormat: string;
}

export interface MigrationClient {
  parseLibraryExport<T = unknown>(payload?: unknown): Promise<T>;
  matchLibraryTracks<T = unknown>(payload?: unknown): Promise<T>;
  planLibraryMigration<T = unknown>(payload?: unknown): Promise<T>;
}

export interface MigrationDialogs {
  pickExportFile: () => Promise<string | null>;
  pickMediaFolder: () => Promise<string | null>;
}

export const WRONG_DROP = "Drop a Library.xml export file.";
export const NO_EXPORT = "Choose a Library.xml export first.";
export const DESKTOP_ONLY = "Library migration requires the desktop app.";
export const NO_MATCHED_FILES = "No matched files to send to Convert.";
export const NO_MATCH_REPORT = "Run match report before sending to Convert.";

export const INITIAL_MIGRATION_STATE: MigrationState = {
  step: "import",
  exportPath: "",
  mediaRoots: [],
  model: null,
  matchResult: null,
  planResult: null,
  outputFormat: "mp3",
  busy: false,
  error: null,
  dropNote: "",
};

/** Whether a dropped or typed path names an XML export (any letter case, spaces around ignored). */
export function isLibraryExportPath(path: string): boolean {
  return path.trim().toLowerCase().endsWith(".xml");
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** The stored session, or null when it is missing, not JSON or lacks any of its three parts. */
export function readMigrationSession(storage: KeyValueStorage = migrationStorage()): MigrationSession | null {
  let text: string | null;
  try {
    text = storage.getItem(MIGRATION_SESSION_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (!isRecord(parsed) || !isRecord(parsed.model) || !Array.isArray(parsed.matches) || typeof parsed.outputFormat !== "string") return null;
    return parsed as unknown as MigrationSession;
  } catch {
    return null;
  }
}

/**
 * The migration screen's state and steps. The audio module shell holds one
 * for the window, so leaving for another audio screen and coming back finds
 * the migration where it was.
 */
export class LibraryMigrationController {
  private state: MigrationState = INITIAL_MIGRATION_STATE;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly deps: {
      getClient: () => MigrationClient | null;
      dialogs: MigrationDialogs;
      navigate: (path: string) => void;
      storage?: () => KeyValueStorage;
    },
  ) {}

  get(): MigrationState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<MigrationState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  /** Takes the first XML path of a drop (or a file input), else says what is wanted. */
  dropPaths(paths: string[]): void {
    const first = paths.find((path) => isLibraryExportPath(path));
    if (first === undefined) {
      this.set({ dropNote: WRONG_DROP });
      return;
    }
    this.set({ exportPath: first.trim(), dropNote: "", error: null });
  }

  async chooseExport(): Promise<void> {
    if (!this.deps.getClient()) {
      this.set({ error: DESKTOP_ONLY });
      return;
    }
    try {
      const path = await this.deps.dialogs.pickExportFile();
      if (path) this.set({ exportPath: path, dropNote: "", error: null });
    } catch (error) {
      this.set({ error: userErrorMessage(error, "migrate-import") });
    }
  }

  async readExport(): Promise<void> {
    const client = this.deps.getClient();
    const exportFilePath = this.state.exportPath.trim();
    if (!exportFilePath || !client) {
      this.set({ error: NO_EXPORT });
      return;
    }
    this.set({ busy: true, error: null });
    try {
      const model = await client.parseLibraryExport<LibraryModel>({ exportFilePath });
      this.set({ model, matchResult: null, planResult: null, step: "match" });
    } catch (error) {
      this.set({ error: userErrorMessage(error, "migrate-parse") });
    } finally {
      this.set({ busy: false });
    }
  }

  addMediaRoot(folder: string): void {
    const trimmed = folder.trim();
    if (!trimmed) return;
    const key = trimmed.replace(/\/+$/, "") || "/";
    if (this.state.mediaRoots.some((root) => (root.replace(/\/+$/, "") || "/") === key)) return;
    this.set({ mediaRoots: [...this.state.mediaRoots, trimmed] });
  }

  removeMediaRoot(folder: string): void {
    this.set({ mediaRoots: this.state.mediaRoots.filter((root) => root !== folder) });
  }

  async chooseMediaRoot(): Promise<void> {
    try {
      const folder = await this.deps.dialogs.pickMediaFolder();
      if (folder) this.addMediaRoot(folder);
    } catch (error) {
      this.set({ error: userErrorMessage(error, "migrate-root") });
    }
  }

  async match(): Promise<void> {
    const client = this.deps.getClient();
    const model = this.state.model;
    if (!client || !model || this.state.busy) return;
    this.set({ busy: true, error: null });
    try {
      const matchResult = await client.matchLibraryTracks<LibraryMatchResult>({ model, mediaRoots: this.state.mediaRoots });
      const planResult = await client.planLibraryMigration<LibraryPlan>({ matches: matchResult.matches, outputFormat: this.state.outputFormat });
      this.set({ matchResult, planResult, step: "report" });
    } catch (error) {
      this.set({ error: userErrorMessage(error, "migrate-match") });
    } finally {
      this.set({ busy: false });
    }
  }

  /** A saved preset of the migration sets its output format; nothing else changes it. */
  applyOutputFormat(format: string): void {
    if (format.trim()) this.set({ outputFormat: format.trim() });
  }

  sendToConvert(): void {
    const { model, matchResult, outputFormat } = this.state;
    if (!model || !matchResult) {
      this.set({ error: NO_MATCH_REPORT });
      return;
    }
    const files: string[] = [];
    for (const match of matchResult.matches) {
      if (match.inputFile && !files.includes(match.inputFile)) files.push(match.inputFile);
    }
    if (files.length === 0) {
      this.set({ error: NO_MATCHED_FILES });
      return;
    }
    const storage = this.deps.storage?.() ?? migrationStorage();
    const session: MigrationSession = { model, matches: matchResult.matches, outputFormat };
    storage.setItem(MIGRATION_SESSION_KEY, JSON.stringify(session));
    storage.setItem(MIGRATION_HANDOFF_KEY, JSON.stringify(files));
    this.deps.navigate("/audio/convert");
  }

  back(): void {
    this.set({ step: this.state.step === "report" ? "match" : "import", error: null });
  }
}
