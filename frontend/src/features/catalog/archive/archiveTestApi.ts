// A stand-in catalog process and keyring for the archive tests, and records
// shaped as the module answers them. Every answer is held to the module's
// contract before the screen sees it.
import { contractAnswerer, type CatalogCall } from "../../../test/catalogContract";
import { memoryStore, type KeyValueStorage } from "../../../platform/storage";
import { catalogMethodName, CATALOG_COMMANDS } from "../../sidecar";
import type { ArchiveApi, ArchiveDeps } from "./archiveController";
import type { LocalArchiveItem, TamselCredential, TamselOriginal, TamselPull } from "./archiveModel";
import { TamselOpening, type CredentialStore } from "./tamselConnection";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each reply reads its own payload
export type Reply = unknown | ((payload: any) => unknown);

/** Answers a screen with nothing under way gets. */
const QUIET: Record<string, Reply> = {
  tamsel_set_session: {},
  tamsel_get_account: { connected: false, serverUrl: null, email: null, revoked: false },
  tamsel_list_albums: { albums: [] },
  tamsel_cancel_pairing: { cancelled: true },
  catalog_list_save_transfers: { jobs: [], total: 0 },
  catalog_list_preserve_items: { items: [], total: 0, counts: { preserved: 0, skipped: 0, undecided: 0 } },
};

export function fakeArchiveApi(replies: Record<string, Reply>) {
  const calls: CatalogCall[] = [];
  const all = { ...QUIET, ...replies };
  const api: Record<string, unknown> = {};
  const send = contractAnswerer(all, calls);
  for (const command of CATALOG_COMMANDS) {
    api[catalogMethodName(command)] = (payload: unknown) => send(command, payload);
  }
  const sent = (command: string) => calls.filter((call) => call.command === command).map((call) => call.payload);
  return { api: api as unknown as ArchiveApi, calls, sent };
}

/** A keyring holding `saved`; each operation can be made to fail. */
export interface FakeKeyring {
  saved: TamselCredential | null;
  removed: number;
  store: CredentialStore;
}

/** A keyring holding `saved`; each operation can be made to fail. */
export function fakeKeyring(saved: TamselCredential | null, fail: { get?: boolean; set?: boolean; remove?: boolean } = {}): FakeKeyring {
  const keyring: FakeKeyring = {
    saved,
    removed: 0,
    store: {
      get: () => (fail.get ? Promise.reject(new Error("CREDENTIAL_STORE_UNAVAILABLE")) : Promise.resolve(keyring.saved)),
      set: (credential) => {
        if (fail.set) return Promise.reject(new Error("CREDENTIAL_STORE_UNAVAILABLE"));
        keyring.saved = credential;
        return Promise.resolve();
      },
      remove: () => {
        if (fail.remove) return Promise.reject(new Error("The keyring could not be reached."));
        keyring.removed += 1;
        keyring.saved = null;
        return Promise.resolve();
      },
    },
  };
  return keyring;
}

export interface ArchiveSetUp {
  replies?: Record<string, Reply>;
  credential?: TamselCredential | null;
  keyringFails?: { get?: boolean; set?: boolean; remove?: boolean };
  stored?: Record<string, string>;
  storage?: KeyValueStorage;
  folders?: Array<string | null>;
}

export function archiveDeps({ replies = {}, credential = null, keyringFails, stored = {}, storage, folders = [] }: ArchiveSetUp = {}) {
  const fake = fakeArchiveApi(replies);
  const keyring = fakeKeyring(credential, keyringFails);
  const opening = new TamselOpening(fake.api, keyring.store);
  const opened: string[] = [];
  const asked: string[] = [];
  const store = storage ?? memoryStore(stored);
  const deps: ArchiveDeps = {
    api: fake.api,
    credentials: keyring.store,
    opening,
    openUrl: (url) => opened.push(url),
    storage: store,
    chooseFolder: async (choice) => {
      asked.push(choice.memoryKey);
      return folders.shift() ?? null;
    },
  };
  return { ...fake, deps, keyring, opening, opened, asked, storage: store };
}

export const CREDENTIAL: TamselCredential = { serverUrl: "https://archive.example.test", token: "secret-token", deviceId: "device-1" };

export const CONNECTED_ACCOUNT = { connected: true, serverUrl: "https://archive.example.test", email: "owner@example.test", revoked: false };

export function originalRecord(id: string, change: Partial<TamselOriginal> = {}): TamselOriginal {
  return { id, name: `${id}.jpg`, folderPath: "Trips/2019", sizeBytes: 2_048, status: "ready", ...change };
}

export function pullRecord(change: Partial<TamselPull> = {}): TamselPull {
  return { id: "pull-1", status: "running", verified: 0, total: 3, destinationRoot: "/restore", waiting: 0, failed: 0, ...change };
}

export function localItem(id: string, change: Partial<LocalArchiveItem> = {}): LocalArchiveItem {
  return { id: `/photos/${id}`, name: id, path: `/photos/${id}`, preserveStatus: "preserved", online: true, sizeBytes: 1_536, ...change };
}
