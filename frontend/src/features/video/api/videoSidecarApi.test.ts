import { describe, expect, it } from "vitest";
import contract from "../../../../../contracts/video-module.schema.json";
import { ModuleLockQueue } from "../../sidecar";
import { moduleContractTypeScript } from "../../../test/audioContractTypes";
import { createVideoSidecarApi } from "./videoSidecarApi";

function recordingClient() {
  const sent: { command: string; payload: unknown }[] = [];
  const client = {
    ready: Promise.resolve(),
    send: <T,>(command: string, payload: unknown) => {
      sent.push({ command, payload });
      return Promise.resolve({} as T);
    },
    on: () => () => {},
    shutdown: () => Promise.resolve(),
  };
  return { sent, client };
}

describe("the video module API", () => {
  it("gives the TypeScript types the video screens import", async () => {
    const types = await moduleContractTypeScript(contract, {
      file: "video-module.schema.json",
      prefix: "Video",
      test: "src/features/video/api/videoSidecarApi.test.ts",
    });
    await expect(types).toMatchFileSnapshot("./contract.gen.ts");
  });

  it("sends only commands the contract describes", async () => {
    const { sent, client } = recordingClient();
    const api = createVideoSidecarApi(() => client, new ModuleLockQueue());
    await Promise.all([
      api.getCapabilities(), api.scanVideos({}), api.planConversions({}), api.getPreparedPlan({}), api.resolvePreparedPlanConflicts({}),
      api.convertVideos({}), api.cancelConversion(), api.pauseConversion(), api.resumeConversion(), api.previewEncode({ plan: {} }),
      api.cancelPreview(), api.readThumbnail({ path: "/a.mp4", maxSize: 8 }), api.extractThumbnails({}), api.makeClipExport({}), api.extractStreams({}),
    ]);
    const replies = Object.keys(contract.definitions).filter((name) => name.startsWith("reply.")).map((name) => name.slice(6));
    for (const { command } of sent) expect(replies).toContain(command);
  });

  it("rewrites compress plans and previews to keep the source container", async () => {
    const { sent, client } = recordingClient();
    const api = createVideoSidecarApi(() => client, new ModuleLockQueue());
    await api.planConversions({ inputs: [{ path: "/a.mkv", videoStreams: [{ index: 0 }] }] }, "compress");
    expect(sent[0]?.payload).toEqual({ inputs: [{ path: "/a.mkv", videoStreams: [] }], sameAsInput: true });
    const variant = { id: "t", outputContainer: "mp4", videoCodec: { codec: "vp9", qualityValue: 60 } };
    await api.previewEncode({ plan: { input: { path: "/a.webm", container: "webm" }, variants: [variant, { id: "u" }] } }, "compress");
    expect((sent[1]?.payload as { plan: { variants: unknown[] } }).plan.variants).toEqual([
      { id: "t", outputContainer: "webm", videoCodec: { codec: "vp9", qualityValue: 60 } },
    ]);
    await api.previewEncode({ plan: { input: { path: "/a.avi", container: "avi" }, variants: [variant] } }, "compress");
    expect((sent[2]?.payload as { plan: { variants: { videoCodec: { codec: string } }[] } }).plan.variants[0]?.videoCodec.codec).toBe("h264");
    const unchanged = { plan: { input: { path: "/a.xyz", container: "xyz" }, variants: [variant] } };
    await api.previewEncode(unchanged, "compress");
    expect(sent[3]?.payload).toEqual(unchanged);
  });

  it("refuses to control a run a watch folder holds", async () => {
    const { client } = recordingClient();
    const queue = new ModuleLockQueue();
    const release = await queue.acquire("video", "watchdog", "Watchdog Inbox");
    const api = createVideoSidecarApi(() => client, queue);
    await expect(api.pauseConversion()).rejects.toThrow("Cannot control Watchdog Inbox from Video Convert.");
    release();
  });
});
