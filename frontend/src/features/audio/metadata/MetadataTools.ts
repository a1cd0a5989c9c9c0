import { DESKTOP_APP_REQUIRED_MESSAGE, userErrorMessage } from "../../sidecar";
import { loadAudioMetadataSettings, type AudioMetadataSettings } from "../model/metadataSettings";
import type { MetadataController } from "./MetadataController";
import {
  answerStaysInBatch,
  groupLookupSearches,
  identificationBatches,
  releaseEdits,
  searchPayload,
  type LookupRow,
  type LookupSearch,
} from "./lookupModel";

// The artwork, rename and online lookup tools of the tag editor. They work
// on the files selected in the editor's table and never write tags
// themselves: a chosen match becomes cell edits the person then reviews.

export interface ToolDialogs {
  pickArtFile(): Promise<string | null>;
  pickArtFolder(): Promise<string | null>;
}

export interface ReleaseMatch {
  releaseId: string;
  title: string;
  artist: string;
  albumArtist?: string;
  year?: string | number;
  trackCount: number;
}

export interface LookupResult {
  id: string;
  files: string[];
  query: string;
  matches: ReleaseMatch[];
  status: string;
}

export interface IdentificationRow {
  inputFile: string;
  status: string;
  title?: string;
  artist?: string;
  detail?: string;
}

const STOPPED = "Lookup cancelled. Completed matches are retained.";

function countOf(rows: readonly { status: string }[], status: string): number {
  return rows.filter((row) => row.status === status).length;
}

export class MetadataTools {
  private readonly listeners = new Set<() => void>();
  private run = 0;
  private selectionKey = "";
  private nextId = 0;

  busy: "art" | "rename" | "lookup" | null = null;
  searches: LookupResult[] = [];
  identified: IdentificationRow[] = [];
  status: string | null = null;
  queued = false;
  openMatches: LookupResult | null = null;

  constructor(
    private readonly editor: MetadataController,
    private readonly dialogs: ToolDialogs,
    // The person's own AcoustID key and MusicBrainz user agent, read when a
    // lookup starts so a change in the settings counts at once.
    private readonly credentials: () => AudioMetadataSettings = () => loadAudioMetadataSettings(),
  ) {
    this.selectionKey = editor.lookupSelectionKey();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /** A new selection (or session) stops a running lookup and clears what it found. */
  noteSelection(): void {
    const key = this.editor.lookupSelectionKey();
    if (key === this.selectionKey) return;
    this.selectionKey = key;
    this.run += 1;
    if (this.busy === "lookup") this.busy = null;
    this.searches = [];
    this.identified = [];
    this.status = null;
    this.queued = false;
    this.openMatches = null;
    this.changed();
  }

  // Artwork

  async embedArt(): Promise<void> {
    const files = this.editor.getLoadedSelectedFiles();
    if (this.refuse(files.length === 0 ? "Select rows first." : null)) return;
    const art = await this.dialogs.pickArtFile().catch((error: unknown) => {
      this.editor.setError(userErrorMessage(error, "metadata-art-embed"));
      return null;
    });
    if (!art) return;
    await this.busyWith("art", "metadata-art-embed", async (client) => {
      const answer = await client.embedArt<{ rows: { status: string }[] }>({ files, artFile: art });
      const ok = countOf(answer.rows, "completed");
      this.editor.setMessage(`Embedded art (${ok} ok, ${answer.rows.length - ok} failed).`);
    });
  }

  async extractArt(): Promise<void> {
    const files = this.editor.getLoadedSelectedFiles();
    if (this.refuse(files.length === 0 ? "Select rows first." : null)) return;
    const folder = await this.dialogs.pickArtFolder().catch((error: unknown) => {
      this.editor.setError(userErrorMessage(error, "metadata-art-extract"));
      return null;
    });
    if (!folder) return;
    await this.busyWith("art", "metadata-art-extract", async (client) => {
      const answer = await client.extractArt<{ rows: { status: string; keptExisting: boolean }[] }>({ files, outputFolder: folder });
      const renamed = answer.rows.filter((row) => row.keptExisting).length;
      let text = `Extracted art (${countOf(answer.rows, "completed")}/${answer.rows.length}).`;
      if (renamed > 0) text += ` ${renamed} saved under a new name because a file with that name already exists; existing files were not changed.`;
      this.editor.setMessage(text);
    });
  }

  // Rename

  async renameFromTags(template: string, dryRun: boolean): Promise<void> {
    const rows = this.editor.getLoadedSelectedRows();
    if (this.refuse(rows.length === 0 ? "Select at least one row." : null)) return;
    await this.busyWith("rename", "metadata-rename-from-tags", async (client) => {
      const answer = await client.renameFromTags<{ rows: { status: string }[] }>({ rows, template, dryRun });
      const counts = `${countOf(answer.rows, "completed")} ok, ${countOf(answer.rows, "skipped")} skipped, ${countOf(answer.rows, "failed")} failed.`;
      this.editor.setMessage(dryRun ? `Rename preview: ${counts}` : `Rename complete: ${counts}`);
      // The session follows the new names; the table reads them again.
      if (!dryRun) await this.editor.reloadRows();
    });
  }

  // Online lookup

  async searchByText(query: string, artist: string, release: string): Promise<void> {
    if (this.busy) return;
    const [q, a, r] = [query.trim(), artist.trim(), release.trim()];
    if (!q && !a && !r) {
      this.editor.setError("Enter an artist, album or search query.");
      return;
    }
    const run = this.startLookup();
    if (run === undefined) return;
    try {
      const rows = await this.editor.loadSelectedLookupRows(() => run !== this.run);
      if (run !== this.run) return;
      if (typeof rows === "string") return this.editor.setError(rows);
      const search: LookupSearch = q
        ? { key: q.toLowerCase(), files: rows.map((row) => row.inputFile), query: q, artist: "", release: "" }
        : { key: `${a} ${r}`.toLowerCase(), files: rows.map((row) => row.inputFile), query: [a, r].filter(Boolean).join(" "), artist: a, release: r };
      const client = this.editor.moduleClient();
      if (!client) return this.editor.setError(DESKTOP_APP_REQUIRED_MESSAGE);
      const { musicBrainzUserAgent } = this.credentials();
      const payload = q ? { query: q, limit: 10, allowOnline: true } : { artist: a, release: r, limit: 10, allowOnline: true };
      const answer = await client.lookupMusicBrainz<{ matches: ReleaseMatch[] }>({
        ...payload,
        ...(musicBrainzUserAgent ? { userAgent: musicBrainzUserAgent } : {}),
      });
      if (run !== this.run) return;
      this.searches = [...this.searches, this.result(search, answer.matches)];
      this.editor.setMessage(`Found ${answer.matches.length} release(s).`);
    } catch (error) {
      if (run === this.run) this.editor.setError(userErrorMessage(error, "metadata-lookup-mb"));
    } finally {
      this.endLookup(run);
    }
  }

  async lookUpSelected(): Promise<void> {
    if (this.busy) return;
    if (this.editor.selectedCount === 0) return this.editor.setError("Select at least one file to look up.");
    const run = this.startLookup();
    if (run === undefined) return;
    try {
      const rows = await this.loadRows(run);
      if (!rows) return;
      const grouped = groupLookupSearches(rows);
      if (typeof grouped === "string") return this.editor.setError(grouped);
      const client = this.editor.moduleClient();
      if (!client) return this.editor.setError(DESKTOP_APP_REQUIRED_MESSAGE);
      const { musicBrainzUserAgent } = this.credentials();
      let done = 0;
      for (const search of grouped) {
        let result: LookupResult;
        try {
          const answer = await client.lookupMusicBrainz<{ matches: ReleaseMatch[] }>({
            ...searchPayload(search),
            ...(musicBrainzUserAgent ? { userAgent: musicBrainzUserAgent } : {}),
          });
          result = this.result(search, answer.matches);
        } catch (error) {
          result = { ...this.result(search, []), status: userErrorMessage(error, "metadata-lookup-mb") };
        }
        if (run !== this.run) return;
        done += 1;
        this.searches = [...this.searches, result];
        this.editor.setMessage(`Looked up ${done} of ${grouped.length} searches for ${rows.length} selected files.`);
        this.changed();
      }
    } finally {
      this.endLookup(run);
    }
  }

  async identifySelected(): Promise<void> {
    if (this.busy) return;
    if (this.editor.selectedCount === 0) return this.editor.setError("Select at least one file to identify.");
    const run = this.startLookup();
    if (run === undefined) return;
    try {
      const rows = await this.loadRows(run);
      if (!rows) return;
      const client = this.editor.moduleClient();
      if (!client) return this.editor.setError(DESKTOP_APP_REQUIRED_MESSAGE);
      const { acoustIdApiKey, musicBrainzUserAgent } = this.credentials();
      for (const batch of identificationBatches(rows.map((row) => row.inputFile))) {
        const answer = await client.fingerprintAcoustId<{ rows: IdentificationRow[] }>({
          files: batch,
          allowOnline: true,
          ...(acoustIdApiKey ? { apiKey: acoustIdApiKey } : {}),
          ...(musicBrainzUserAgent ? { userAgent: musicBrainzUserAgent } : {}),
        });
        if (run !== this.run) return;
        if (!answerStaysInBatch(batch, answer.rows)) {
          this.editor.setError("Audio identification returned a file outside the selection. No matches were queued.");
          return;
        }
        this.identified = [...this.identified, ...answer.rows];
        this.changed();
      }
      this.editor.setMessage(`Identified ${countOf(this.identified, "matched")} file(s).`);
    } catch (error) {
      if (run === this.run) this.editor.setError(userErrorMessage(error, "metadata-lookup-acoustid"));
    } finally {
      this.endLookup(run);
    }
  }

  cancelLookup(): void {
    if (this.busy !== "lookup") return;
    this.run += 1;
    this.busy = null;
    this.editor.setMessage(STOPPED);
    this.changed();
  }

  showMatches(result: LookupResult | null): void {
    this.openMatches = result;
    this.changed();
  }

  queueRelease(result: LookupResult, match: ReleaseMatch): void {
    const edits = releaseEdits(match);
    this.editor.queueEdits(Object.fromEntries(result.files.map((file) => [file, edits])));
    this.afterQueue(result.files.length);
  }

  queueIdentification(row: IdentificationRow): void {
    const edits: Record<string, string> = {};
    if (row.title) edits.title = row.title;
    if (row.artist) edits.artist = row.artist;
    this.editor.queueEdits({ [row.inputFile]: edits });
    this.afterQueue(1);
  }

  private afterQueue(files: number): void {
    this.openMatches = null;
    this.queued = true;
    // Queued edits are a change of the editor, not of the selection.
    this.selectionKey = this.editor.lookupSelectionKey();
    this.editor.setMessage(`Queued tag changes for ${files} selected file(s). Review changes before saving; nothing has been written.`);
    this.changed();
  }

  private result(search: LookupSearch, matches: ReleaseMatch[]): LookupResult {
    this.nextId += 1;
    return {
      id: `search-${this.nextId}`,
      files: search.files,
      query: search.query,
      matches,
      status: matches.length > 0 ? `${matches.length} matches` : "No matches. Edit the text search or try audio identification.",
    };
  }

  private async loadRows(run: number): Promise<LookupRow[] | null> {
    let rows: Awaited<ReturnType<MetadataController["loadSelectedLookupRows"]>>;
    try {
      rows = await this.editor.loadSelectedLookupRows(() => run !== this.run);
    } catch (error) {
      if (run === this.run) this.editor.setError(userErrorMessage(error, "metadata-lookup-mb"));
      return null;
    }
    if (run !== this.run) return null;
    if (typeof rows === "string") {
      this.editor.setError(rows);
      return null;
    }
    return rows;
  }

  private startLookup(): number | undefined {
    if (!this.editor.moduleClient()) {
      this.editor.setError(DESKTOP_APP_REQUIRED_MESSAGE);
      return undefined;
    }
    this.selectionKey = this.editor.lookupSelectionKey();
    this.busy = "lookup";
    this.run += 1;
    this.changed();
    return this.run;
  }

  private endLookup(run: number): void {
    if (run !== this.run) return;
    this.busy = null;
    this.changed();
  }

  private refuse(reason: string | null): boolean {
    if (reason) {
      this.editor.setError(reason);
      return true;
    }
    if (!this.editor.moduleClient()) {
      this.editor.setError(DESKTOP_APP_REQUIRED_MESSAGE);
      return true;
    }
    return false;
  }

  private async busyWith(kind: "art" | "rename", tag: string, work: (client: NonNullable<ReturnType<MetadataController["moduleClient"]>>) => Promise<void>): Promise<void> {
    const client = this.editor.moduleClient();
    if (!client || this.busy) return;
    this.busy = kind;
    this.changed();
    try {
      await work(client);
    } catch (error) {
      this.editor.setError(userErrorMessage(error, tag));
    } finally {
      this.busy = null;
      this.changed();
    }
  }
}
