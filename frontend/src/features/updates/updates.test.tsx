import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { subscribeShellNotices, type ShellNotice } from "../../lib/notices";
import { memoryStore } from "../../platform/storage";
import type { Update } from "../../platform/updater";
import { checkForUpdate, type UpdateCheckDeps, type UpdateCheckResult } from "./checkForUpdate";
import { isChannelUnpublished, updateErrorClass } from "./failure";
import { runStartupUpdateCheck, STARTUP_CHECK_SESSION_KEY } from "./startupCheck";
import { UpdatesCard } from "./UpdatesCard";

describe("update failure classifier", () => {
  it.each<[string, unknown, boolean]>([
    ["a 404 status", { status: 404, message: "boom" }, true],
    ["a 404 statusCode", { statusCode: 404 }, true],
    ["a 404 status_code after a non-number status", { status: "x", status_code: 404 }, true],
    ["the host's answer for a missing feed", "could not fetch the update feed: the server answered with status 404", true],
    ["404 inside a longer number", "request 14040 failed", false],
    ["an unreadable feed", "Could not fetch a valid release JSON from the update feed", true],
    ["release not found", new Error("Release not found"), true],
    ["missing latest.json", "missing latest.json", true],
    ["an empty latest.json", "latest.json is empty", true],
    ["no such latest.json", "no such file: latest.json", true],
    ["plain not found", { message: "Not Found" }, true],
    ["no update available", "No update available", true],
    ["no updates available", "no updates available for this channel", true],
    ["a 500 status", { status: 500, message: "not found" }, false],
    ["a 403 status", { status: 403, message: "release not found" }, false],
    ["a 401 status", { status: 401 }, false],
    ["a 502 word beside not found", "not found (502 Bad Gateway)", false],
    ["a bad signature", "signature verification failed: release not found", false],
    ["a minisign key problem", "minisign key not found", false],
    ["a public key problem", "pubkey not found", false],
    ["an authentication failure", "Authentication required: not found", false],
    ["a missing platform", "the platform `linux-x86_64` was not found on the response `platforms` object", false],
    ["a file missing in the archive", "Norvo-Suite not found in the archive", false],
    ["a network failure", "network unreachable: release not found", false],
    ["offline", "offline: latest.json missing", false],
    ["a time-out", "request timed out (404?)", false],
    ["a refused connection", "ECONNREFUSED 404", false],
    ["an unknown host", "getaddrinfo ENOTFOUND norvo.app", false],
    ["a DNS failure", "dns lookup: not found", false],
    ["another failure", "disk full", false],
  ])("%s", (_name, error, unpublished) => {
    expect(isChannelUnpublished(error)).toBe(unpublished);
  });

  it.each([
    ["could not fetch the update feed: the server answered with status 500", "network"],
    ["Network is unreachable", "network"],
    ["connect ECONNRESET", "network"],
    ["the request timed out", "network"],
    ["HTTP error", "http"],
    ["the server answered with status 503", "http"],
    ["403 Forbidden", "http"],
    ["signature verification failed", "unknown"],
    ["", "unknown"],
  ])("sends %j with the error class %s", (message, errorClass) => {
    expect(updateErrorClass(message)).toBe(errorClass);
  });
});

function fakeUpdate(fields: Partial<Update> = {}): Update {
  return {
    version: " 1.0.1 ",
    currentVersion: "1.0.0",
    date: "2026-01-02T03:04:05Z",
    body: "  Fixes.\n",
    rawJson: {},
    download: vi.fn(async () => {}),
    install: vi.fn(async () => {}),
    downloadAndInstall: vi.fn(async () => {}),
    ...fields,
  };
}

function deps(check: () => Promise<Update | null>, desktop = true) {
  const reported: string[] = [];
  const value: UpdateCheckDeps = { isDesktopApp: () => desktop, check, reportFailure: (errorClass) => reported.push(errorClass) };
  return { value, reported };
}

describe("checkForUpdate", () => {
  it("is unavailable outside the desktop app without asking anyone", async () => {
    const check = vi.fn(async () => null);
    expect(await checkForUpdate(deps(check, false).value)).toEqual({ status: "unavailable" });
    expect(check).not.toHaveBeenCalled();
  });

  it("reports up to date when the feed offers nothing newer", async () => {
    expect(await checkForUpdate(deps(async () => null).value)).toEqual({ status: "up_to_date" });
  });

  it("describes an available update with a trimmed version and notes and the parsed date, and installs through the plugin", async () => {
    const update = fakeUpdate();
    const result = await checkForUpdate(deps(async () => update).value);
    expect(result.status).toBe("available");
    if (result.status !== "available") return;
    expect(result.update).toMatchObject({ version: "1.0.1", notes: "Fixes.", releaseDateMs: Date.UTC(2026, 0, 2, 3, 4, 5) });
    await result.update.install();
    expect(update.downloadAndInstall).toHaveBeenCalledTimes(1);
  });

  it("names a blank version unknown and leaves out blank notes and unreadable dates", async () => {
    const result = await checkForUpdate(deps(async () => fakeUpdate({ version: "  ", body: " ", date: "soon" })).value);
    expect(result.status === "available" && result.update).toMatchObject({ version: "unknown", releaseDateMs: null });
    expect(result.status === "available" && "notes" in result.update).toBe(false);
  });

  it("reads a 404 feed as an unpublished channel and sends no analytics", async () => {
    const { value, reported } = deps(async () => Promise.reject("could not fetch the update feed: the server answered with status 404"));
    expect(await checkForUpdate(value)).toEqual({ status: "channel_unpublished" });
    expect(reported).toEqual([]);
  });

  it.each<[unknown, string, string]>([
    [new Error("  signature mismatch  "), "signature mismatch", "unknown"],
    ["could not fetch the update feed: connection timed out", "could not fetch the update feed: connection timed out", "network"],
    [{ message: "the server answered with status 500" }, "the server answered with status 500", "http"],
    [{ code: 7 }, "Could not check for updates.", "unknown"],
    [new Error("   "), "Could not check for updates.", "unknown"],
  ])("turns the failure %j into its message and one analytics class", async (error, message, errorClass) => {
    const { value, reported } = deps(async () => Promise.reject(error));
    expect(await checkForUpdate(value)).toEqual({ status: "error", message });
    expect(reported).toEqual([errorClass]);
  });
});

describe("start-up update check", () => {
  const available: UpdateCheckResult = { status: "available", update: { version: "1.0.1", releaseDateMs: null, install: async () => {} } };

  it.each<[string, UpdateCheckResult, string | null, string[]]>([
    ["an available update", available, "1", ["Version 1.0.1 is available. Open Settings to install."]],
    ["up to date", { status: "up_to_date" }, "1", []],
    ["an unpublished channel", { status: "channel_unpublished" }, "1", []],
    ["a failed check", { status: "error", message: "offline" }, null, []],
    ["outside the desktop app", { status: "unavailable" }, null, []],
  ])("after %s stores %j and posts %j", async (_name, result, stored, notices) => {
    const storage = memoryStore();
    const posted: string[] = [];
    await runStartupUpdateCheck({ check: async () => result, storage: () => storage, notify: (m) => posted.push(m) });
    expect(storage.getItem(STARTUP_CHECK_SESSION_KEY)).toBe(stored);
    expect(posted).toEqual(notices);
  });

  it("does nothing once a check has succeeded in this session, and tries again after a failure", async () => {
    const storage = memoryStore();
    const check = vi.fn(async (): Promise<UpdateCheckResult> => ({ status: "error", message: "offline" }));
    const run = () => runStartupUpdateCheck({ check, storage: () => storage, notify: () => {} });
    await run();
    check.mockResolvedValue({ status: "up_to_date" });
    await run();
    await run();
    expect(check).toHaveBeenCalledTimes(2);
  });

  it("shares a check already under way instead of starting a second", async () => {
    let finish!: (result: UpdateCheckResult) => void;
    const check = vi.fn(() => new Promise<UpdateCheckResult>((resolve) => (finish = resolve)));
    const posted: string[] = [];
    const options = { check, storage: () => memoryStore(), notify: (m: string) => posted.push(m) };
    const first = runStartupUpdateCheck(options);
    const second = runStartupUpdateCheck(options);
    finish(available);
    await Promise.all([first, second]);
    expect(check).toHaveBeenCalledTimes(1);
    expect(posted).toHaveLength(1);
  });

  it("posts its notice as a warning from Updates", async () => {
    const notices: ShellNotice[] = [];
    const stop = subscribeShellNotices((notice) => notices.push(notice));
    await runStartupUpdateCheck({ check: async () => available, storage: () => memoryStore() });
    stop();
    expect(notices).toMatchObject([{ level: "warning", source: "Updates", message: "Version 1.0.1 is available. Open Settings to install." }]);
  });
});

describe("updates card", () => {
  function card(check: () => Promise<UpdateCheckResult>) {
    render(<UpdatesCard check={check} />);
    return screen.getByRole("button", { name: "Check for updates" });
  }

  it.each<[UpdateCheckResult, string]>([
    [{ status: "unavailable" }, "Update checks are only available in the desktop app."],
    [{ status: "channel_unpublished" }, "The update channel is not published yet."],
    [{ status: "up_to_date" }, "You are on the latest version."],
    [{ status: "error", message: "the server answered with status 500" }, "the server answered with status 500"],
  ])("shows the status of %j", async (result, text) => {
    fireEvent.click(card(async () => result));
    expect(await screen.findByRole("status")).toHaveTextContent(text);
    expect(screen.queryByRole("button", { name: /^Install/ })).toBeNull();
  });

  it("reads Checking… while a check runs, then offers the update with its notes and installs it", async () => {
    let finish!: (result: UpdateCheckResult) => void;
    const install = vi.fn(async () => {});
    fireEvent.click(card(() => new Promise((resolve) => (finish = resolve))));
    expect(screen.getByRole("button", { name: "Checking…" })).toBeDisabled();
    await act(async () => finish({ status: "available", update: { version: "1.0.1", notes: "Fixes.", releaseDateMs: null, install } }));
    expect(screen.getByRole("status")).toHaveTextContent("Version 1.0.1 is available.");
    expect(screen.getByText("Fixes.")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Install 1.0.1" }));
    expect(await screen.findByText("Version 1.0.1 installed. Restart the app to finish updating.")).toBeInTheDocument();
    expect(install).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("button", { name: /^Install/ })).toBeNull();
    expect(screen.queryByText("Fixes.")).toBeNull();
  });

  it("shows a failed install as the status and as an error notice from Updates, keeping the update offered", async () => {
    const notices: ShellNotice[] = [];
    const stop = subscribeShellNotices((notice) => notices.push(notice));
    const install = vi.fn(() => Promise.reject("the update's signature does not match the downloaded file"));
    fireEvent.click(card(async () => ({ status: "available", update: { version: "2.0.0", releaseDateMs: null, install } })));
    fireEvent.click(await screen.findByRole("button", { name: "Install 2.0.0" }));
    expect(await screen.findByText("the update's signature does not match the downloaded file")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Install 2.0.0" })).toBeEnabled();
    install.mockRejectedValueOnce({});
    fireEvent.click(screen.getByRole("button", { name: "Install 2.0.0" }));
    expect(await screen.findByText("Could not install the update.")).toBeInTheDocument();
    stop();
    expect(notices.map((n) => [n.level, n.source, n.message])).toEqual([
      ["error", "Updates", "the update's signature does not match the downloaded file"],
      ["error", "Updates", "Could not install the update."],
    ]);
  });
});
