import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecars } from "../../../test/fakeSidecars";
import { AudioSidecarProvider, useAudioSidecar, type AudioSidecarContextValue } from "../audio/AudioSidecarProvider";
import { LockedAudioSidecarHost } from "../audio/LockedAudioSidecarHost";
import { createSidecarClient, resetSidecarClientsForTests } from "../createSidecarClient";
import { MockAudioSidecarHost } from "./MockAudioSidecarHost";

// Mock mode is a developer build outside the desktop shell; each test says
// which build it is, and installing the fake bridge makes it the desktop.
const build = vi.hoisted(() => ({ dev: false }));
vi.mock("../../../platform/buildInfo", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../platform/buildInfo")>()),
  get isDevBuild() {
    return build.dev;
  },
}));

afterEach(() => {
  build.dev = false;
  resetSidecarClientsForTests();
});

function providedAudioHost(): AudioSidecarContextValue {
  let seen: AudioSidecarContextValue | undefined;
  function Probe() {
    seen = useAudioSidecar();
    return null;
  }
  render(
    <AudioSidecarProvider>
      <Probe />
    </AudioSidecarProvider>,
  );
  return seen!;
}

const options = { moduleId: "pictures" as const, binaryName: "norvo-picture-sidecar", protocolVersion: 1 };

describe("mock mode", () => {
  it("gives a developer's browser mock clients and the mock audio host, spawning nothing", async () => {
    build.dev = true;
    const client = createSidecarClient(options);
    await expect(client.send("get_capabilities")).resolves.toMatchObject({ appName: "Norvo Picture (mock)" });
    const audio = providedAudioHost();
    expect(audio.client).toBeInstanceOf(MockAudioSidecarHost);
    expect(audio.isDesktop).toBe(false);
  });

  it("leaves a build without developer tools in a browser with no module at all", () => {
    const audio = providedAudioHost();
    expect(audio.client).toBeNull();
  });

  it.each([
    { dev: true, mockCd: "1" },
    { dev: false, mockCd: undefined },
  ])("talks to the real modules on the desktop (developer build: $dev), only a developer build offering the stand-in CD and logging commands", async ({ dev, mockCd }) => {
    build.dev = dev;
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    const sidecars = installFakeSidecars();
    const audio = providedAudioHost();
    expect(audio.client).toBeInstanceOf(LockedAudioSidecarHost);
    expect(audio.client).not.toBeInstanceOf(MockAudioSidecarHost);
    createSidecarClient(options);
    await vi.waitFor(() => expect(sidecars.of("norvo-picture-sidecar")).toHaveLength(1));

    void audio.client!.listJobs().catch(() => {});
    const child = await vi.waitFor(() => {
      const [started] = sidecars.of("norvo-audio-sidecar");
      expect(started?.stdin.length).toBeGreaterThan(0);
      return started!;
    });
    expect(child.env.NORVO_MOCK_CD).toBe(mockCd);
    const lines = debug.mock.calls.map((call) => String(call[0]));
    expect(lines.includes("[sidecar:audio] command list_jobs (request-1)")).toBe(dev);
    expect(lines.some((line) => line.startsWith("[sidecar:audio] starting with UV_THREADPOOL_SIZE="))).toBe(dev);
    await audio.client!.shutdown().catch(() => {});
  });
});
