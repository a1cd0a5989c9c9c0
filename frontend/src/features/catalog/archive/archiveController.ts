// What the Cloud archive screen does: the archived originals of the chosen
// album, the upload line from the newest save jobs, a restore (pull) and its
// follow-up, and the local list of preserved files with its facets and search.
// The connection itself, with pairing and albums, is a TamselConnection.
import type { CatalogSidecarApi } from "../../sidecar";
import { errorText } from "../../sidecar";
import type { SaveTransfer } from "../model/save";
import type { FolderChoice } from "../save/saveScreen";
import {
  facetOf,
  LOCAL_PAGE_SIZE,
  LOCAL_SEARCH_DELAY_MS,
  PULL_FOLLOW_MS,
  pullIsMoving,
  pullCanResume,
  UPLOAD_IDLE_MS,
  UPLOAD_RUNNING_MS,
  uploadLine,
  type FacetId,
  type LocalArchiveItem,
  type TamselOriginal,
  type TamselPull,
} from "./archiveModel";
import { actionMessage, TamselConnection, type TamselApi, type TamselConnectionDeps } from "./tamselConnection";

export const ARCHIVE_TEXT = {
  chooseAlbum: "Choose the album to bring files back from.",
  folderUnavailable: "That folder is unavailable. Choose another one.",
  localFailed: "The local archive could not be loaded.",
} as const;

export const RESTORE_FOLDER: FolderChoice = {
  memoryKey: "catalog.tamsel.restore-folder",
  title: "Choose an empty folder for the files from Tamsel",
};

export type ArchiveApi = TamselApi &
  Pick<
    CatalogSidecarApi,
    | "listTamselOriginals"
    | "startTamselPull"
    | "getTamselPull"
    | "pauseTamselPull"
    | "resumeTamselPull"
    | "inspectSaveFolder"
    | "listSaveTransfers"
    | "catalogListPreserveItems"
  >;

export interface ArchiveDeps extends TamselConnectionDeps {
  api: ArchiveApi;
  /** One folder, or null when the dialog was cancelled. */
  chooseFolder(choice: FolderChoice): Promise<string | null>;
}

export type ArchiveDialog = "connect" | "review" | "restore" | null;

export interface LocalArchive {
  facet: FacetId;
  search: string;
  items: LocalArchiveItem[];
  total: number;
  /** Preserved files of every type, to tell "nothing preserved" from "nothing of this type". */
  preserved: number;
  loading: boolean;
  loaded: boolean;
  error: string | null;
  selected: ReadonlySet<string>;
}

interface PreservePage {
  items: LocalArchiveItem[];
  total: number;
  counts: { preserved: number };
}

export class CloudArchiveController {
  readonly connection: TamselConnection;
  originals: TamselOriginal[] = [];
  cloudSelected: ReadonlySet<string> = new Set();
  /** The card's message for a failed originals list; it stands above the connection's own message. */
  notice: string | null = null;
  upload: string | null = null;
  pull: TamselPull | null = null;
  dialog: ArchiveDialog = null;
  local: LocalArchive = {
    facet: "all",
    search: "",
    items: [],
    total: 0,
    preserved: 0,
    loading: false,
    loaded: false,
    error: null,
    selected: new Set(),
  };

  private readonly listeners = new Set<() => void>();
  private uploadTimer: ReturnType<typeof setTimeout> | null = null;
  private uploadRequest = 0;
  private uploadsFollowed = false;
  private pullTimer: ReturnType<typeof setTimeout> | null = null;
  private searchTimer: ReturnType<typeof setTimeout> | null = null;
  private localRequest = 0;
  private originalsKey = "";
  private originalsRequest = 0;
  private restoring = false;
  private attached = false;

  constructor(private readonly deps: ArchiveDeps) {
    this.connection = new TamselConnection(deps);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }

  get connected(): boolean {
    return this.connection.state.status === "connected";
  }

  get activeUploads(): number {
    return this.upload?.startsWith("Uploading") ? 1 : 0;
  }

  attach(): () => void {
    this.attached = true;
    const offConnection = this.connection.subscribe(() => this.connectionChanged());
    const detachConnection = this.connection.attach();
    void this.loadLocal(0);
    const pull = this.pull;
    if (pull && pullIsMoving(pull)) this.pullTimer = setTimeout(() => void this.followPull(pull.id), PULL_FOLLOW_MS);
    return () => {
      this.attached = false;
      offConnection();
      detachConnection();
      for (const timer of [this.uploadTimer, this.pullTimer, this.searchTimer]) if (timer !== null) clearTimeout(timer);
      this.uploadTimer = this.pullTimer = this.searchTimer = null;
      // Attached again, the screen starts its polls and lists afresh.
      this.uploadsFollowed = false;
      this.originalsKey = "";
      this.uploadRequest += 1;
      this.localRequest += 1;
      this.originalsRequest += 1;
    };
  }

  private connectionChanged(): void {
    if (!this.attached) return;
    if (this.connected) {
      if (!this.uploadsFollowed) {
        this.uploadsFollowed = true;
        void this.pollUploads();
      }
    } else {
      if (this.uploadTimer !== null) clearTimeout(this.uploadTimer);
      this.uploadTimer = null;
      this.uploadsFollowed = false;
      this.uploadRequest += 1;
      this.upload = null;
      if (this.originals.length > 0 || this.cloudSelected.size > 0) {
        this.originals = [];
        this.cloudSelected = new Set();
      }
      this.originalsKey = "";
    }
    this.refreshOriginals();
    this.changed();
  }

  // ---- archived originals ------------------------------------------------

  /** Lists the album's originals when the album or the pull's verified count has changed. */
  private refreshOriginals(): void {
    const albumId = this.connection.albumId;
    if (!this.connected || albumId === "") return;
    const key = `${albumId}\n${this.pull?.verified ?? ""}`;
    if (key === this.originalsKey) return;
    const albumChanged = !this.originalsKey.startsWith(`${albumId}\n`);
    this.originalsKey = key;
    if (albumChanged) {
      this.originals = [];
      this.cloudSelected = new Set();
    }
    void this.loadOriginals(albumId);
  }

  private async loadOriginals(albumId: string): Promise<void> {
    const mine = ++this.originalsRequest;
    try {
      const { originals } = await this.deps.api.listTamselOriginals<{ originals: TamselOriginal[] }>({ collectionId: albumId });
      if (mine !== this.originalsRequest) return;
      this.originals = originals;
      const ids = new Set(originals.map((original) => original.id));
      this.cloudSelected = new Set([...this.cloudSelected].filter((id) => ids.has(id)));
      this.notice = null;
    } catch (failure) {
      if (mine !== this.originalsRequest) return;
      this.notice = actionMessage(failure);
    }
    this.changed();
  }

  chooseAlbum(id: string): void {
    this.connection.chooseAlbum(id);
  }

  toggleCloud(id: string): void {
    const next = new Set(this.cloudSelected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    this.cloudSelected = next;
    this.changed();
  }

  toggleAllCloud(): void {
    const all = this.originals.length > 0 && this.originals.every((original) => this.cloudSelected.has(original.id));
    this.cloudSelected = all ? new Set() : new Set(this.originals.map((original) => original.id));
    this.changed();
  }

  get selectedOriginals(): TamselOriginal[] {
    return this.originals.filter((original) => this.cloudSelected.has(original.id));
  }

  // ---- uploads -------------------------------------------------------------

  /** Reads the 20 newest save jobs; again 2,000 ms later while an upload runs, otherwise after 10,000 ms. */
  async pollUploads(): Promise<void> {
    this.uploadTimer = null;
    const mine = ++this.uploadRequest;
    let delay = UPLOAD_IDLE_MS;
    try {
      const { jobs } = await this.deps.api.listSaveTransfers<{ jobs: SaveTransfer[] }>({ offset: 0, limit: 20 });
      if (mine !== this.uploadRequest || !this.connected) return;
      this.upload = uploadLine(jobs);
      if (this.activeUploads > 0) delay = UPLOAD_RUNNING_MS;
      this.changed();
    } catch {
      if (mine !== this.uploadRequest || !this.connected) return;
    }
    this.uploadTimer = setTimeout(() => void this.pollUploads(), delay);
  }

  // ---- restore -------------------------------------------------------------

  /** "Choose a folder for <n> file(s)": picks the folder, checks it and starts the pull. */
  async restore(): Promise<void> {
    if (this.restoring) return;
    this.restoring = true;
    try {
      const albumId = this.connection.albumId;
      if (albumId === "" || !this.connection.album) {
        this.connection.showError(ARCHIVE_TEXT.chooseAlbum);
        return;
      }
      const path = await this.deps.chooseFolder(RESTORE_FOLDER);
      if (!path) return;
      const folder = await this.deps.api.inspectSaveFolder<{ availability: string; directoryIdentity?: string | null }>({ path });
      if (folder.availability !== "available" || !folder.directoryIdentity) {
        this.connection.showError(ARCHIVE_TEXT.folderUnavailable);
        return;
      }
      const pull = await this.deps.api.startTamselPull<TamselPull>({
        collectionId: albumId,
        originalIds: this.selectedOriginals.map((original) => original.id),
        destinationPath: path,
        directoryIdentity: folder.directoryIdentity,
      });
      this.connection.showError(null);
      this.dialog = null;
      this.takePull(pull);
    } catch (failure) {
      this.connection.showError(actionMessage(failure));
    } finally {
      this.restoring = false;
    }
  }

  /** Makes the pull current, and fetches it again 2,000 ms later while it runs or waits. */
  private takePull(pull: TamselPull): void {
    if (!this.attached) return;
    if (this.pullTimer !== null) clearTimeout(this.pullTimer);
    this.pullTimer = null;
    this.pull = pull;
    if (pullIsMoving(pull)) this.pullTimer = setTimeout(() => void this.followPull(pull.id), PULL_FOLLOW_MS);
    this.refreshOriginals();
    this.changed();
  }

  private async followPull(id: string): Promise<void> {
    this.pullTimer = null;
    try {
      this.takePull(await this.deps.api.getTamselPull<TamselPull>({ id }));
    } catch (failure) {
      if (!this.attached || this.pull?.id !== id) return;
      this.connection.showError(actionMessage(failure));
      this.pullTimer = setTimeout(() => void this.followPull(id), PULL_FOLLOW_MS);
    }
  }

  async pausePull(): Promise<void> {
    const pull = this.pull;
    if (!pullIsMoving(pull)) return;
    try {
      await this.deps.api.pauseTamselPull({ id: pull!.id });
      this.takePull(await this.deps.api.getTamselPull<TamselPull>({ id: pull!.id }));
    } catch (failure) {
      this.connection.showError(actionMessage(failure));
    }
  }

  async resumePull(): Promise<void> {
    const pull = this.pull;
    if (!pullCanResume(pull)) return;
    try {
      this.takePull(await this.deps.api.resumeTamselPull<TamselPull>({ id: pull!.id }));
    } catch (failure) {
      this.connection.showError(actionMessage(failure));
    }
  }

  // ---- dialogs -------------------------------------------------------------

  openDialog(dialog: ArchiveDialog): void {
    this.dialog = dialog;
    this.changed();
  }

  async connect(address: string): Promise<void> {
    this.dialog = null;
    this.changed();
    await this.connection.startPairing(address);
  }

  // ---- the local archive ---------------------------------------------------

  private patchLocal(change: Partial<LocalArchive>): void {
    this.local = { ...this.local, ...change };
    this.changed();
  }

  /** Loads a page of preserved files: offset 0 replaces the list and clears the selection, later pages append. */
  async loadLocal(offset: number): Promise<void> {
    const mine = offset === 0 ? ++this.localRequest : this.localRequest;
    const { facet, search } = this.local;
    const text = search.trim();
    const extensions = facetOf(facet).extensions;
    this.patchLocal({ loading: true });
    try {
      const page = await this.deps.api.catalogListPreserveItems<PreservePage>({
        status: "preserved",
        ...(text !== "" ? { search: text } : {}),
        ...(extensions.length > 0 ? { extensions: [...extensions] } : {}),
        limit: LOCAL_PAGE_SIZE,
        offset,
      });
      if (mine !== this.localRequest) return;
      this.patchLocal({
        items: offset === 0 ? page.items : [...this.local.items, ...page.items],
        total: page.total,
        preserved: page.counts.preserved,
        selected: offset === 0 ? new Set() : this.local.selected,
        loading: false,
        loaded: true,
        error: null,
      });
    } catch (failure) {
      if (mine !== this.localRequest) return;
      this.patchLocal({ loading: false, error: errorText(failure).trim() || ARCHIVE_TEXT.localFailed });
    }
  }

  private reloadLocal(): void {
    if (this.searchTimer !== null) clearTimeout(this.searchTimer);
    this.searchTimer = null;
    if (this.local.search.trim() === "") {
      void this.loadLocal(0);
      return;
    }
    // Typing waits until the keys rest; an answer for older text is dropped by the request count.
    this.localRequest += 1;
    this.searchTimer = setTimeout(() => {
      this.searchTimer = null;
      void this.loadLocal(0);
    }, LOCAL_SEARCH_DELAY_MS);
  }

  setFacet(facet: FacetId): void {
    if (facet === this.local.facet) return;
    this.patchLocal({ facet });
    this.reloadLocal();
  }

  setSearch(search: string): void {
    this.patchLocal({ search });
    this.reloadLocal();
  }

  toggleLocal(id: string): void {
    const next = new Set(this.local.selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    this.patchLocal({ selected: next });
  }

  toggleAllLocal(): void {
    const items = this.local.items;
    const all = items.length > 0 && items.every((item) => this.local.selected.has(item.id));
    this.patchLocal({ selected: all ? new Set() : new Set(items.map((item) => item.id)) });
  }

  get selectedLocal(): LocalArchiveItem[] {
    return this.local.items.filter((item) => this.local.selected.has(item.id));
  }
}
