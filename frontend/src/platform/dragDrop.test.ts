import { describe, expect, it } from "vitest";
import { DRAG_EVENTS, onDragDropEvent, type DragDropEvent } from "./dragDrop";
import { installFakeBridge } from "../test/fakeBridge";

describe("drag-and-drop client", () => {
  it("turns the shell's drag events into one typed stream with the dropped paths", async () => {
    const fake = installFakeBridge();
    const seen: DragDropEvent[] = [];
    const unlisten = await onDragDropEvent((e) => seen.push(e));
    fake.fire(DRAG_EVENTS.enter, { paths: ["/music/a.flac"], position: { x: 1, y: 2 } });
    fake.fire(DRAG_EVENTS.over, { position: { x: 3, y: 4 } });
    fake.fire(DRAG_EVENTS.drop, { paths: ["/music/a.flac", "/music/album"], position: { x: 5, y: 6 } });
    fake.fire(DRAG_EVENTS.leave, null);
    expect(seen).toEqual([
      { type: "enter", paths: ["/music/a.flac"], position: { x: 1, y: 2 } },
      { type: "over", position: { x: 3, y: 4 } },
      { type: "drop", paths: ["/music/a.flac", "/music/album"], position: { x: 5, y: 6 } },
      { type: "leave" },
    ]);

    await unlisten();
    for (const event of Object.values(DRAG_EVENTS)) expect(fake.listenerCount(event)).toBe(0);
    fake.fire(DRAG_EVENTS.drop, { paths: ["/late"], position: { x: 0, y: 0 } });
    expect(seen).toHaveLength(4);
  });

  it("undoes the registrations made so far when one fails", async () => {
    const fake = installFakeBridge();
    const bridge = window.__WEBSHELL__!;
    let calls = 0;
    const failing = {
      ...bridge,
      event: {
        ...bridge.event,
        listen: (...args: Parameters<typeof bridge.event.listen>) => {
          calls += 1;
          if (calls === 3) return Promise.reject("listener table full");
          return bridge.event.listen(...args);
        },
      },
    };
    window.__WEBSHELL__ = failing;
    await expect(onDragDropEvent(() => {})).rejects.toBe("listener table full");
    for (const event of Object.values(DRAG_EVENTS)) expect(fake.listenerCount(event)).toBe(0);
  });
});
