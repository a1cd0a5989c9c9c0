import { describe, expect, it } from "vitest";
import { ModuleLockQueue, type ModuleSidecarClient } from "../../sidecar";
import { createPictureSidecarApi } from "./pictureSidecarApi";

function fakeClient() {
  const sent: { command: string; payload: unknown; lockHolder?: string }[] = [];
  let queue: ModuleLockQueue | undefined;
  const client: ModuleSidecarClient = {
    ready: Promise.resolve(),
    send: <T,>(command: string, payload?: unknown) => {
      sent.push({ command, payload, lockHolder: queue?.holder("pictures")?.owner });
      return Promise.resolve({ ok: command } as T);
    },
    on: () => () => {},
    shutdown: () => Promise.resolve(),
  };
  return { client, sent, watch: (q: ModuleLockQueue) => (queue = q) };
}

describe("the picture module API", () => {
  it("marks compress plans as keeping each picture's own format", async () => {
    const { client, sent } = fakeClient();
    const api = createPictureSidecarApi(() => client, new ModuleLockQueue());
    await api.planConversions({ outputDir: "/out" }, "compress");
    await api.planConversions({ outputDir: "/out" }, "convert");
    expect(sent.map((s) => s.payload)).toEqual([{ outputDir: "/out", sameAsInput: true }, { outputDir: "/out" }]);
  });

  it.each([
    ["no holder: takes the lock itself, then gives it back", undefined, "wizard", false],
    ["the wizard holds it: sends at once", "wizard", "wizard", true],
    ["a file-manager job holds it: sends at once", "explorer", "explorer", true],
  ] as const)("runs a conversion when %s", async (_, holder, seenHolder, stillHeld) => {
    const { client, sent, watch } = fakeClient();
    const queue = new ModuleLockQueue();
    watch(queue);
    if (holder) await queue.acquire("pictures", holder, "Picture Convert");
    await createPictureSidecarApi(() => client, queue).convertImages({ plan: {} });
    expect(sent[0]).toMatchObject({ command: "convert_images", lockHolder: seenHolder });
    expect(queue.isHeld("pictures")).toBe(stillHeld);
  });

  it.each([
    ["watchdog", "Watchdog Photos", "Cannot control Watchdog Photos from Picture Convert."],
    ["compress", "Compress", "Cannot control Compress from Picture Convert."],
  ] as const)("refuses to control a run a %s holds, sending nothing", async (owner, label, message) => {
    const { client, sent } = fakeClient();
    const queue = new ModuleLockQueue();
    await queue.acquire("pictures", owner, label);
    const api = createPictureSidecarApi(() => client, queue);
    await expect(api.cancelConversion({ reason: "user-cancel" })).rejects.toThrow(message);
    await expect(api.pauseConversion()).rejects.toThrow(message);
    await expect(api.resumeConversion()).rejects.toThrow(message);
    expect(sent).toEqual([]);
  });

  it("sends pause and resume with an empty payload", async () => {
    const { client, sent } = fakeClient();
    const api = createPictureSidecarApi(() => client, new ModuleLockQueue());
    await api.pauseConversion();
    await api.resumeConversion();
    expect(sent).toEqual([
      { command: "pause_conversion", payload: {}, lockHolder: undefined },
      { command: "resume_conversion", payload: {}, lockHolder: undefined },
    ]);
  });
});
