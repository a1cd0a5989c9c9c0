import { currentWindowLabel, listen, type UnlistenFn } from "./bridge";

// Typed client of the shell's file drops. A drop in the page's DOM carries
// file names but no paths inside the suite's window, so the shell watches the
// desktop's drag and reports the real paths of dragged files as events. Only
// drags of local files are reported; the page's own DOM drag events keep
// arriving as usual.

/** In the view's CSS pixels, from its top-left corner. */
export interface DropPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: DropPosition }
  | { type: "over"; position: DropPosition }
  | { type: "drop"; paths: string[]; position: DropPosition }
  | { type: "leave" };

export const DRAG_EVENTS = {
  enter: "webshell://drag-enter",
  over: "webshell://drag-over",
  drop: "webshell://drag-drop",
  leave: "webshell://drag-leave",
} as const;

interface DragPayload {
  paths?: string[];
  position?: DropPosition;
}

/**
 * Calls `handler` for every file drag over this window. Resolves with the
 * function that stops listening; if one registration fails, the others are
 * undone and the failure is passed on.
 */
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  const target = currentWindowLabel();
  const position = (p?: DragPayload) => p?.position ?? { x: 0, y: 0 };
  const registrations: Array<[string, (payload: DragPayload | null) => void]> = [
    [DRAG_EVENTS.enter, (p) => handler({ type: "enter", paths: p?.paths ?? [], position: position(p ?? undefined) })],
    [DRAG_EVENTS.over, (p) => handler({ type: "over", position: position(p ?? undefined) })],
    [DRAG_EVENTS.drop, (p) => handler({ type: "drop", paths: p?.paths ?? [], position: position(p ?? undefined) })],
    [DRAG_EVENTS.leave, () => handler({ type: "leave" })],
  ];
  const unlisteners: UnlistenFn[] = [];
  const unlistenAll = async () => {
    await Promise.all(unlisteners.splice(0).map((unlisten) => unlisten()));
  };
  try {
    for (const [event, deliver] of registrations) {
      unlisteners.push(await listen<DragPayload | null>(event, (e) => deliver(e.payload), { target }));
    }
  } catch (error) {
    await unlistenAll();
    throw error;
  }
  return unlistenAll;
}
