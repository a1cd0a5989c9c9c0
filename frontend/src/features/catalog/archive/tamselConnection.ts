// The archive connection: opening the saved connection once per run, pairing
// this computer by a device code, disconnecting, and the album list. The
// Cloud archive screen and the Save files screen each hold one connection;
// both take the same shared opening, so the module gets its session once.
import { invoke, isDesktopApp } from "../../../platform/bridge";
import { openExternalUrl } from "../../../platform/openExternalUrl";
import { localStore, type KeyValueStorage } from "../../../platform/storage";
import { catalogSidecarApi, errorText, type CatalogReply, type CatalogSidecarApi } from "../../sidecar";
import { ALBUM_TITLE_MAX, PAIRING_POLL_MS, type TamselAccount, type TamselAlbum, type TamselCredential, type TamselPairing } from "./archiveModel";

export const CONNECTION_TEXT = {
  openFailed: "The saved Tamsel connection could not be opened. Check the internet connection, then try again.",
  revoked: "This computer was disconnected from Tamsel. Connect it again to continue.",
  expired: "The pairing code expired before it was approved. Start again to get a new code.",
  keyring:
    "Connected for now, but this computer could not save the connection in its system keyring, so you will need to connect again after Norvo Suite restarts. On Linux, make sure a keyring such as GNOME Keyring or KWallet is running.",
  notTold: "This computer forgot its Tamsel connection, but Tamsel could not be told. Remove this computer under Devices in Tamsel.",
  noAnswer: "Tamsel did not respond.",
  unavailable: "The Tamsel archive service is not available in this build.",
} as const;

export const STORED_SERVER_URL = "norvo.tamsel.serverUrl";
export const STORED_ALBUM_ID = "norvo.tamsel.albumId";

export type TamselApi = Pick<
  CatalogSidecarApi,
  | "setTamselSession"
  | "getTamselAccount"
  | "startTamselPairing"
  | "pollTamselPairing"
  | "cancelTamselPairing"
  | "disconnectTamsel"
  | "listTamselAlbums"
  | "createTamselAlbum"
>;

/** The host's keyring commands; in a plain browser there is nothing saved and nothing to save. */
export interface CredentialStore {
  get(): Promise<TamselCredential | null>;
  set(credential: TamselCredential): Promise<void>;
  remove(): Promise<void>;
}

export const hostCredentials: CredentialStore = {
  get: async () => (isDesktopApp() ? ((await invoke<TamselCredential | null>("tamsel_credential_get")) ?? null) : null),
  set: async (credential) => {
    if (isDesktopApp()) await invoke("tamsel_credential_set", { credential });
  },
  remove: async () => {
    if (isDesktopApp()) await invoke("tamsel_credential_delete");
  },
};

export type ConnectionState =
  | { status: "checking" }
  | { status: "disconnected"; message?: string }
  | ({ status: "pairing"; userCode: string; verifyUrl: string; retrying?: boolean } & Record<string, unknown>)
  | { status: "connected"; serverUrl: string; email: string | null; message?: string };

export type ConnectionBadge = "connecting" | "ready" | "disconnected";

export function connectionBadge(state: ConnectionState): ConnectionBadge {
  if (state.status === "checking" || state.status === "pairing") return "connecting";
  return state.status === "connected" ? "ready" : "disconnected";
}

export function actionMessage(error: unknown): string {
  const text = errorText(error).trim();
  return text === "" ? CONNECTION_TEXT.noAnswer : text;
}

async function openSaved(api: TamselApi, credentials: CredentialStore): Promise<ConnectionState> {
  try {
    const credential = await credentials.get();
    if (!credential) return { status: "disconnected" };
    await api.setTamselSession({ credential });
    const account = await api.getTamselAccount<TamselAccount>({});
    if (account.connected) {
      return { status: "connected", serverUrl: account.serverUrl || credential.serverUrl, email: account.email || null };
    }
    if (account.revoked) {
      await credentials.remove();
      return { status: "disconnected", message: CONNECTION_TEXT.revoked };
    }
    return { status: "disconnected" };
  } catch {
    return { status: "disconnected", message: CONNECTION_TEXT.openFailed };
  }
}

/**
 * The opening of the saved connection: it runs once, and every later caller
 * gets the same outcome until a pairing or a disconnect replaces it.
 */
export class TamselOpening {
  private outcome: Promise<ConnectionState> | null = null;
  /** Set once the module has said that this build has no archive service. */
  unavailable = false;

  constructor(
    private readonly api: TamselApi,
    private readonly credentials: CredentialStore,
  ) {}

  open(): Promise<ConnectionState> {
    this.outcome ??= openSaved(this.api, this.credentials);
    return this.outcome;
  }

  replace(state: ConnectionState): void {
    this.outcome = Promise.resolve(state);
  }
}

/** The opening this run of the application shares between its screens. */
export const sharedTamselOpening = new TamselOpening(catalogSidecarApi, hostCredentials);

/** Opens the saved archive connection (once per run); the Save files screen awaits it before a save starts. */
export function openSavedTamselConnection(): Promise<ConnectionState> {
  return sharedTamselOpening.open();
}

export interface TamselConnectionDeps {
  api: TamselApi;
  credentials: CredentialStore;
  opening: TamselOpening;
  openUrl(url: string): void;
  storage: KeyValueStorage;
}

export const liveConnectionDeps: TamselConnectionDeps = {
  api: catalogSidecarApi,
  credentials: hostCredentials,
  opening: sharedTamselOpening,
  openUrl: (url) => void openExternalUrl(url),
  storage: localStore(),
};

function readStored(storage: KeyValueStorage, key: string): string {
  try {
    return storage.getItem(key) ?? "";
  } catch {
    return "";
  }
}

function writeStored(storage: KeyValueStorage, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // The stored choice is a convenience; the screen goes on without it.
  }
}

/** One screen's view of the archive connection, its albums and its error line. */
export class TamselConnection {
  state: ConnectionState = { status: "checking" };
  /** The albums once loaded; null before the first list arrives. */
  albums: TamselAlbum[] | null = null;
  albumId: string;
  /** The error line for actions that failed. */
  error: string | null = null;
  busy = false;

  private readonly listeners = new Set<() => void>();
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private polling = false;
  private generation = 0;
  private attached = false;

  constructor(private readonly deps: TamselConnectionDeps) {
    this.albumId = readStored(deps.storage, STORED_ALBUM_ID);
  }

  get storedAddress(): string {
    return readStored(this.deps.storage, STORED_SERVER_URL);
  }

  get album(): TamselAlbum | null {
    return this.albums?.find((album) => album.id === this.albumId) ?? null;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }

  /** Takes the shared opening's outcome; the returned function stops the pairing poll. */
  attach(): () => void {
    this.attached = true;
    const mine = this.generation;
    void this.deps.opening.open().then((state) => {
      if (this.attached && mine === this.generation) this.become(state);
    });
    return () => {
      this.attached = false;
      this.generation += 1;
      this.stopPolling();
    };
  }

  private become(state: ConnectionState): void {
    this.state = state;
    if (state.status !== "pairing") this.stopPolling();
    this.changed();
    if (state.status === "connected") void this.loadAlbums();
  }

  async loadAlbums(): Promise<void> {
    try {
      const { albums } = await this.deps.api.listTamselAlbums<{ albums: TamselAlbum[] }>({});
      if (this.state.status !== "connected") return;
      this.albums = albums;
      this.changed();
    } catch (failure) {
      // The list stays as it was.
      this.noteUnavailable(errorText(failure));
    }
  }

  chooseAlbum(id: string): void {
    this.albumId = id;
    writeStored(this.deps.storage, STORED_ALBUM_ID, id);
    this.changed();
  }

  async createAlbum(name: string): Promise<boolean> {
    const title = name.trim().slice(0, ALBUM_TITLE_MAX);
    if (title === "") return false;
    return this.run(async () => {
      const album = await this.deps.api.createTamselAlbum<TamselAlbum>({ title });
      await this.loadAlbums();
      this.chooseAlbum(album.id);
    });
  }

  /** Runs an action; a failure goes to the error line. Returns whether it succeeded. */
  private async run(action: () => Promise<void>): Promise<boolean> {
    this.error = null;
    this.busy = true;
    this.changed();
    try {
      await action();
      return true;
    } catch (failure) {
      this.error = actionMessage(failure);
      this.noteUnavailable(this.error);
      return false;
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  /** Whether the module has answered that this build has no archive service. */
  get unavailable(): boolean {
    return this.deps.opening.unavailable;
  }

  noteUnavailable(message: string): void {
    if (message.trim() === CONNECTION_TEXT.unavailable) this.deps.opening.unavailable = true;
  }

  showError(message: string | null): void {
    this.error = message;
    this.changed();
  }

  startPairing(address: string): Promise<boolean> {
    return this.run(async () => {
      writeStored(this.deps.storage, STORED_SERVER_URL, address.trim());
      const answer = await this.deps.api.startTamselPairing<CatalogReply<"tamsel_start_pairing">>({ serverUrl: address });
      if (answer.status !== "pending") throw new Error(CONNECTION_TEXT.noAnswer);
      this.generation += 1;
      this.become({ ...answer, status: "pairing" });
      if (this.state.status === "pairing" && this.state.verifyUrl) this.deps.openUrl(this.state.verifyUrl);
      this.startPolling();
    });
  }

  openVerifyPage(): void {
    if (this.state.status === "pairing" && this.state.verifyUrl) this.deps.openUrl(this.state.verifyUrl);
  }

  private startPolling(): void {
    this.stopPolling();
    this.pollTimer = setInterval(() => void this.poll(), PAIRING_POLL_MS);
  }

  private stopPolling(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  /** One pairing poll; skipped while the previous one has not returned. */
  async poll(): Promise<void> {
    if (this.polling || this.state.status !== "pairing") return;
    this.polling = true;
    const mine = this.generation;
    try {
      let answer: TamselPairing;
      try {
        answer = await this.deps.api.pollTamselPairing<TamselPairing>({});
      } catch (failure) {
        if (mine !== this.generation) return;
        const reason = errorText(failure).trim() || CONNECTION_TEXT.noAnswer;
        this.become({ status: "disconnected", message: `Pairing stopped: ${reason} Start again to get a new code.` });
        return;
      }
      if (mine !== this.generation) return;
      if (answer.status === "pending") {
        this.become({ ...this.state, ...answer, status: "pairing" });
      } else if ("credential" in answer) {
        await this.approved(answer, mine);
      } else {
        // "expired" or "idle": the code is no longer waiting for approval.
        this.become({ status: "disconnected", message: CONNECTION_TEXT.expired });
      }
    } finally {
      this.polling = false;
    }
  }

  private async approved(answer: Extract<TamselPairing, { credential: unknown }>, mine: number): Promise<void> {
    this.stopPolling();
    const credential = answer.credential;
    let warning: string | undefined;
    try {
      await this.deps.credentials.set(credential);
    } catch {
      warning = CONNECTION_TEXT.keyring;
    }
    let email: string | null = null;
    try {
      const account = await this.deps.api.getTamselAccount<TamselAccount>({});
      email = account.email || null;
    } catch {
      // The account's e-mail is only shown; the connection stands without it.
    }
    const state: ConnectionState = { status: "connected", serverUrl: credential.serverUrl, email, ...(warning ? { message: warning } : {}) };
    this.deps.opening.replace(state);
    if (mine === this.generation) this.become(state);
  }

  cancelPairing(): Promise<boolean> {
    this.generation += 1;
    this.stopPolling();
    return this.run(async () => {
      try {
        await this.deps.api.cancelTamselPairing({});
      } finally {
        this.become({ status: "disconnected" });
      }
    });
  }

  disconnect(): Promise<boolean> {
    return this.run(async () => {
      let revoked = false;
      try {
        const answer = await this.deps.api.disconnectTamsel<{ revoked?: boolean }>({});
        revoked = answer?.revoked === true;
      } catch {
        // Forgetting the connection here goes on; the message says Tamsel was not told.
      }
      await this.deps.credentials.remove();
      const state: ConnectionState = revoked ? { status: "disconnected" } : { status: "disconnected", message: CONNECTION_TEXT.notTold };
      this.deps.opening.replace(state);
      this.generation += 1;
      this.albums = null;
      this.become(state);
    });
  }
}
