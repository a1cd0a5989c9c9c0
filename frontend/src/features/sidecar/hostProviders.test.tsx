import { act, render, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecars, settle, type FakeSidecars } from "../../test/fakeSidecars";
import { AudioSidecarProvider, useAudioSidecar } from "./audio/AudioSidecarProvider";
import { LockedAudioSidecarHost } from "./audio/LockedAudioSidecarHost";
import { catalogSidecarApi, onCatalogSidecarEvent } from "./catalog";
import { resetSidecarClientsForTests } from "./createSidecarClient";
import { publishSidecarFatalNotice } from "./fatalNotices";
import { pushShellNotice } from "../../lib/notices";
import { SidecarHostProvider, useSidecarHost } from "./SidecarHostProvider";

let sidecars: FakeSidecars;

beforeEach(() => {
  sidecars = installFakeSidecars();
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => resetSidecarClientsForTests());

describe("SidecarHostProvider", () => {
  it("keeps the last eight of each list and dismisses by arrival time", () => {
    const wrapper = ({ children }: { children: ReactNode }) => <SidecarHostProvider>{children}</SidecarHostProvider>;
    const { result } = renderHook(() => useSidecarHost(), { wrapper });
    act(() => {
      for (let i = 1; i <= 9; i += 1) publishSidecarFatalNotice({ moduleId: "video", message: `fatal ${i}`, receivedAt: i });
      pushShellNotice({ level: "info", source: "audio", message: "hello" });
    });
    expect(result.current.fatalErrors.map((n) => n.message)).toEqual(
      ["fatal 2", "fatal 3", "fatal 4", "fatal 5", "fatal 6", "fatal 7", "fatal 8", "fatal 9"],
    );
    act(() => result.current.dismissFatal(5));
    expect(result.current.fatalErrors.map((n) => n.receivedAt)).toEqual([2, 3, 4, 6, 7, 8, 9]);
    const notice = result.current.notifications[0]!;
    expect(notice.message).toBe("hello");
    act(() => result.current.dismissNotification(notice.receivedAt));
    expect(result.current.notifications).toEqual([]);
  });

  it("fails outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useSidecarHost())).toThrow("useSidecarHost: missing SidecarHostProvider");
  });
});

describe("AudioSidecarProvider", () => {
  it("gives one locked host on the desktop and shuts it down when it goes away", async () => {
    let seen: unknown;
    function Probe() {
      seen = useAudioSidecar();
      return null;
    }
    const view = render(
      <AudioSidecarProvider>
        <Probe />
      </AudioSidecarProvider>,
    );
    const { client, isDesktop } = seen as { client: LockedAudioSidecarHost; isDesktop: boolean };
    expect(isDesktop).toBe(true);
    expect(client).toBeInstanceOf(LockedAudioSidecarHost);
    void client.preflight().catch(() => {});
    await settle();
    view.unmount();
    await settle();
    expect(sidecars.last("norvo-audio-sidecar").stopped()).toBe(true);
    expect(sidecars.last("norvo-audio-sidecar").ended).toBe(true);
  });

  it("gives no host outside the desktop app", () => {
    delete window.__WEBSHELL__;
    const { result } = renderHook(() => useAudioSidecar(), {
      wrapper: ({ children }: { children: ReactNode }) => <AudioSidecarProvider>{children}</AudioSidecarProvider>,
    });
    expect(result.current).toEqual({ client: null, isDesktop: false });
  });
});

describe("catalogSidecarApi", () => {
  it("sends each method's command through the catalog process, with empty objects where defined", async () => {
    const calls = [
      catalogSidecarApi.getTamselAccount(),
      catalogSidecarApi.findSaveDuplicates({ inventoryId: "i" }),
      catalogSidecarApi.catalogListRoots(),
      catalogSidecarApi.pictureModelStatus(),
    ];
    for (const call of calls) call.catch(() => {});
    const events: unknown[] = [];
    onCatalogSidecarEvent("scan-progress", (payload) => events.push(payload));
    await settle();
    const child = sidecars.last("norvo-organize-sidecar");
    child.ready();
    await settle();
    expect(child.commands().map(({ command, payload }) => ({ command, payload }))).toEqual([
      { command: "tamsel_get_account" },
      { command: "catalog_find_save_duplicates", payload: { inventoryId: "i" } },
      { command: "catalog_list_roots" },
      { command: "picture_model_status", payload: {} },
    ]);
    child.emit({ type: "event", event: "scan-progress", payload: { files: 3 } });
    expect(events).toEqual([{ files: 3 }]);
    expect(Object.keys(catalogSidecarApi)).toHaveLength(81);
  });
});
