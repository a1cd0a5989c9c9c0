import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { archiveDeps, CONNECTED_ACCOUNT, CREDENTIAL, type ArchiveSetUp } from "./archiveTestApi";
import { CONNECTION_TEXT, connectionBadge, STORED_ALBUM_ID, STORED_SERVER_URL, TamselConnection } from "./tamselConnection";

function connect(setUp: ArchiveSetUp = {}) {
  const h = archiveDeps(setUp);
  const connection = new TamselConnection(h.deps);
  const detach = connection.attach();
  return { ...h, connection, detach };
}

const PENDING = { status: "pending", userCode: "ABCD-1234", verifyUrl: "https://archive.example.test/device", expiresAt: 1_000 };
const POLL_PENDING = { status: "pending", userCode: "ABCD-1234", verifyUrl: "https://archive.example.test/device", retrying: false };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("opening the saved connection", () => {
  it.each([
    ["no saved credential", {}, { status: "disconnected" }, 0],
    [
      "a connected account",
      { credential: CREDENTIAL, replies: { tamsel_get_account: CONNECTED_ACCOUNT } },
      { status: "connected", serverUrl: "https://archive.example.test", email: "owner@example.test" },
      0,
    ],
    [
      "an account without address or e-mail",
      { credential: CREDENTIAL, replies: { tamsel_get_account: { connected: true, serverUrl: null, email: null, revoked: false } } },
      { status: "connected", serverUrl: CREDENTIAL.serverUrl, email: null },
      0,
    ],
    ["an account that is simply not connected", { credential: CREDENTIAL }, { status: "disconnected" }, 0],
    [
      "a revoked account",
      { credential: CREDENTIAL, replies: { tamsel_get_account: { connected: false, serverUrl: null, email: null, revoked: true } } },
      { status: "disconnected", message: CONNECTION_TEXT.revoked },
      1,
    ],
    ["a keyring that cannot be read", { credential: CREDENTIAL, keyringFails: { get: true } }, { status: "disconnected", message: CONNECTION_TEXT.openFailed }, 0],
    [
      "a session the module refuses",
      { credential: CREDENTIAL, replies: { tamsel_set_session: new Error("The catalog module stopped.") } },
      { status: "disconnected", message: CONNECTION_TEXT.openFailed },
      0,
    ],
    [
      "an account that cannot be read",
      { credential: CREDENTIAL, replies: { tamsel_get_account: new Error("Could not reach the service.") } },
      { status: "disconnected", message: CONNECTION_TEXT.openFailed },
      0,
    ],
  ])("with %s", async (_name, setUp, state, deletions) => {
    const h = connect(setUp);
    expect(h.connection.state).toEqual({ status: "checking" });
    expect(connectionBadge(h.connection.state)).toBe("connecting");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.connection.state).toEqual(state);
    expect(h.keyring.removed).toBe(deletions);
    // Only a revocation forgets the credential; a failure to open keeps it for the next try.
    expect(h.keyring.saved).toEqual(deletions > 0 || !(setUp as ArchiveSetUp).credential ? null : CREDENTIAL);
    h.detach();
  });

  it("hands the credential to the module once per run, whichever screen asks", async () => {
    const h = connect({ credential: CREDENTIAL, replies: { tamsel_get_account: CONNECTED_ACCOUNT, tamsel_list_albums: { albums: [{ id: "a1", title: "Trips" }] } } });
    const second = new TamselConnection(h.deps);
    const detachSecond = second.attach();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent("tamsel_set_session")).toEqual([{ credential: CREDENTIAL }]);
    expect(second.state.status).toBe("connected");
    // Each screen loads the albums once it is connected.
    expect(second.albums).toEqual([{ id: "a1", title: "Trips" }]);
    expect(h.sent("tamsel_list_albums")).toHaveLength(2);
    h.detach();
    detachSecond();
  });
});

describe("pairing", () => {
  async function pairing(replies: ArchiveSetUp["replies"], setUp: ArchiveSetUp = {}) {
    const h = connect({ ...setUp, replies: { tamsel_start_pairing: PENDING, ...replies } });
    await vi.advanceTimersByTimeAsync(0);
    await h.connection.startPairing("  https://archive.example.test  ");
    return h;
  }

  it("shows the code, opens the page, stores the trimmed address and polls every 3 s without overlapping", async () => {
    const answers: Array<(value: unknown) => void> = [];
    const h = await pairing({ tamsel_poll_pairing: () => new Promise((resolve) => answers.push(resolve)) });
    expect(h.sent("tamsel_start_pairing")).toEqual([{ serverUrl: "  https://archive.example.test  " }]);
    expect(h.storage.getItem(STORED_SERVER_URL)).toBe("https://archive.example.test");
    expect(h.connection.state).toMatchObject({ status: "pairing", userCode: "ABCD-1234", verifyUrl: PENDING.verifyUrl });
    expect(h.opened).toEqual([PENDING.verifyUrl]);
    await vi.advanceTimersByTimeAsync(2_999);
    expect(h.sent("tamsel_poll_pairing")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.sent("tamsel_poll_pairing")).toHaveLength(1);
    // The first poll has not returned: the next two ticks are skipped.
    await vi.advanceTimersByTimeAsync(6_000);
    expect(h.sent("tamsel_poll_pairing")).toHaveLength(1);
    answers[0]!({ ...POLL_PENDING, userCode: "WXYZ-9876", retrying: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.connection.state).toMatchObject({ status: "pairing", userCode: "WXYZ-9876", retrying: true });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.sent("tamsel_poll_pairing")).toHaveLength(2);
    h.connection.openVerifyPage();
    expect(h.opened).toHaveLength(2);
    h.detach();
  });

  it.each([
    ["expired", { status: "expired" }, CONNECTION_TEXT.expired],
    ["idle", { status: "idle" }, CONNECTION_TEXT.expired],
    ["a failed poll", new Error("The service answered 502."), "Pairing stopped: The service answered 502. Start again to get a new code."],
  ])("ends as disconnected when the poll answers %s, and stops polling", async (_name, answer, message) => {
    const h = await pairing({ tamsel_poll_pairing: answer });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.connection.state).toEqual({ status: "disconnected", message });
    await vi.advanceTimersByTimeAsync(9_000);
    expect(h.sent("tamsel_poll_pairing")).toHaveLength(1);
    h.detach();
  });

  it("saves the approved credential, reads the e-mail and becomes the run's shared outcome", async () => {
    const h = await pairing({
      tamsel_poll_pairing: { status: "approved", credential: CREDENTIAL },
      tamsel_get_account: CONNECTED_ACCOUNT,
      tamsel_list_albums: { albums: [{ id: "a1", title: "Trips" }] },
    });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.keyring.saved).toEqual(CREDENTIAL);
    expect(h.connection.state).toEqual({ status: "connected", serverUrl: CREDENTIAL.serverUrl, email: "owner@example.test" });
    expect(h.connection.albums).toEqual([{ id: "a1", title: "Trips" }]);
    expect(await h.opening.open()).toEqual(h.connection.state);
    h.detach();
  });

  it("stays connected for this run with the keyring warning when the credential cannot be saved, and is disconnected after a restart", async () => {
    const h = await pairing(
      { tamsel_poll_pairing: { status: "approved", credential: CREDENTIAL }, tamsel_get_account: new Error("slow") },
      { keyringFails: { set: true } },
    );
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.connection.state).toEqual({ status: "connected", serverUrl: CREDENTIAL.serverUrl, email: null, message: CONNECTION_TEXT.keyring });
    h.detach();
    // The next run of the application finds nothing in the keyring.
    const restarted = connect({ credential: h.keyring.saved });
    await vi.advanceTimersByTimeAsync(0);
    expect(restarted.connection.state).toEqual({ status: "disconnected" });
    restarted.detach();
  });

  it("cancels: the module is told, polling stops and a late answer is ignored", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const h = await pairing({ tamsel_poll_pairing: () => new Promise((resolve) => (answer = resolve)) });
    await vi.advanceTimersByTimeAsync(3_000);
    await h.connection.cancelPairing();
    expect(h.sent("tamsel_cancel_pairing")).toEqual([{}]);
    expect(h.connection.state).toEqual({ status: "disconnected" });
    answer({ status: "approved", credential: CREDENTIAL });
    await vi.advanceTimersByTimeAsync(6_000);
    expect(h.connection.state).toEqual({ status: "disconnected" });
    expect(h.sent("tamsel_poll_pairing")).toHaveLength(1);
    h.detach();
  });

  it("shows the module's refusal in the error line and keeps the state", async () => {
    const h = await pairing({ tamsel_start_pairing: new Error(CONNECTION_TEXT.unavailable) });
    expect(h.connection.state).toEqual({ status: "disconnected" });
    expect(h.connection.error).toBe(CONNECTION_TEXT.unavailable);
    expect(h.connection.unavailable).toBe(true);
    h.detach();
  });
});

describe("disconnecting", () => {
  async function connected(replies: ArchiveSetUp["replies"], keyringFails: ArchiveSetUp["keyringFails"] = {}) {
    const h = connect({
      credential: CREDENTIAL,
      keyringFails,
      replies: { tamsel_get_account: CONNECTED_ACCOUNT, tamsel_list_albums: { albums: [{ id: "a1", title: "Trips" }] }, ...replies },
    });
    await vi.advanceTimersByTimeAsync(0);
    await h.connection.disconnect();
    return h;
  }

  it.each([
    ["confirms", { revoked: true }, { status: "disconnected" }],
    ["cannot confirm", { revoked: false }, { status: "disconnected", message: CONNECTION_TEXT.notTold }],
    ["fails", new Error("offline"), { status: "disconnected", message: CONNECTION_TEXT.notTold }],
  ])("forgets the credential and the albums when the service %s", async (_name, answer, state) => {
    const h = await connected({ tamsel_disconnect: answer });
    expect(h.keyring.saved).toBeNull();
    expect(h.connection.state).toEqual(state);
    expect(h.connection.albums).toBeNull();
    expect(await h.opening.open()).toEqual(state);
    h.detach();
  });

  it("does not complete on screen when the keyring cannot forget the credential", async () => {
    const h = await connected({ tamsel_disconnect: { revoked: true } }, { remove: true });
    expect(h.connection.state.status).toBe("connected");
    expect(h.connection.error).toBe("The keyring could not be reached.");
    h.detach();
  });
});

describe("albums", () => {
  it("restores the stored album, and a created one is trimmed, cut to 200 characters, reloaded and chosen", async () => {
    let albums = [{ id: "a1", title: "Trips" }];
    const h = connect({
      credential: CREDENTIAL,
      stored: { [STORED_ALBUM_ID]: "a1" },
      replies: {
        tamsel_get_account: CONNECTED_ACCOUNT,
        tamsel_list_albums: () => ({ albums }),
        tamsel_create_album: (payload: { title: string }) => {
          albums = [...albums, { id: "a2", title: payload.title }];
          return { id: "a2", title: payload.title };
        },
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.connection.album).toEqual({ id: "a1", title: "Trips" });
    const long = `  ${"x".repeat(250)}  `;
    expect(await h.connection.createAlbum(long)).toBe(true);
    expect(h.sent("tamsel_create_album")).toEqual([{ title: "x".repeat(200) }]);
    expect(h.connection.album?.id).toBe("a2");
    expect(h.storage.getItem(STORED_ALBUM_ID)).toBe("a2");
    h.detach();
  });

  it("keeps the list when a reload fails, and works without storage", async () => {
    let fail = false;
    const broken = {
      getItem: () => {
        throw new Error("storage disabled");
      },
      setItem: () => {
        throw new Error("storage disabled");
      },
      removeItem: () => undefined,
    };
    const h = connect({
      credential: CREDENTIAL,
      storage: broken,
      replies: { tamsel_get_account: CONNECTED_ACCOUNT, tamsel_list_albums: () => (fail ? new Error("offline") : { albums: [{ id: "a1", title: "Trips" }] }) },
    });
    await vi.advanceTimersByTimeAsync(0);
    fail = true;
    await h.connection.loadAlbums();
    expect(h.connection.albums).toEqual([{ id: "a1", title: "Trips" }]);
    h.connection.chooseAlbum("a1");
    expect(h.connection.album?.title).toBe("Trips");
    h.detach();
  });
});
