import { useSyncExternalStore } from "react";
import { Button } from "../../components/ui/button";
import { MediaPreview, type MediaKind } from "../../features/preview";

// A layer over the window that shows the media preview for one path, so the
// end-to-end tests and benchmarks can try it on any file before a screen
// shows video. Part of test builds only, like the rest of this folder.

export interface HarnessRequest {
  path: string;
  kind: "auto" | MediaKind;
}

let shown: HarnessRequest | null = null;
const listeners = new Set<() => void>();

export function showMediaPreview(request: HarnessRequest | null): void {
  shown = request;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function MediaPreviewHarness() {
  const request = useSyncExternalStore(subscribe, () => shown);
  if (!request) return null;
  return (
    <div role="dialog" aria-label="Media preview harness" className="fixed inset-0 z-[1000] grid place-items-center bg-background/95 p-8">
      <div className="grid w-full max-w-3xl gap-3">
        <div className="flex items-center justify-between gap-2">
          <h2 className="truncate text-sm font-medium">{request.path}</h2>
          <Button size="sm" variant="outline" onClick={() => showMediaPreview(null)}>
            Close
          </Button>
        </div>
        <MediaPreview key={`${request.kind}:${request.path}`} path={request.path} kind={request.kind} />
      </div>
    </div>
  );
}
