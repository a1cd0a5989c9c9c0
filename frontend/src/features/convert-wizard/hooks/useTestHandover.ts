import { useEffect, useRef } from "react";
import { isDesktopApp, listen } from "../../../platform/bridge";

// Pages built with the test hooks let an end-to-end test set a wizard's
// sources and output folder through events, where a person would use the
// native dialogs. A page built without them never listens, so nothing but a
// test build can hand a screen paths this way.

const TEST_HOOKS = import.meta.env.VITE_NORVO_TEST_HOOKS === "1";
// The unit tests drive the listener itself; a production build without the
// hooks folds this to false and drops the listener and the event names.
const LISTENER_BUILT = TEST_HOOKS || import.meta.env.MODE === "test";

export const IMPORT_SOURCES_EVENT = "e2e://import-sources";
export const SET_OUTPUT_PATH_EVENT = "e2e://set-output-path";

/** The trimmed, distinct paths of an event's payload; anything that is not a list of texts gives none. */
export function cleanTestPaths(payload: unknown): string[] {
  const list = Array.isArray(payload) ? payload : [];
  return [...new Set(list.filter((item): item is string => typeof item === "string").map((item) => item.trim()).filter(Boolean))];
}

export interface TestHandover {
  importSources?: (paths: string[]) => void;
  setOutputPath?: (path: string) => void;
}

/** Whether this page was built with the test hooks. */
export function testHooksBuilt(): boolean {
  return TEST_HOOKS;
}

export function useTestHandover(handover: TestHandover, enabled = TEST_HOOKS): void {
  const latest = useRef(handover);
  useEffect(() => {
    latest.current = handover;
  });
  useEffect(() => {
    if (!LISTENER_BUILT || !enabled || !isDesktopApp()) return;
    const stops: Promise<() => void | Promise<void>>[] = [];
    if (latest.current.importSources) {
      stops.push(
        listen<unknown>(IMPORT_SOURCES_EVENT, (event) => {
          const paths = cleanTestPaths(event.payload);
          if (paths.length > 0) latest.current.importSources?.(paths);
        }),
      );
    }
    if (latest.current.setOutputPath) {
      stops.push(
        listen<unknown>(SET_OUTPUT_PATH_EVENT, (event) => {
          if (typeof event.payload === "string") latest.current.setOutputPath?.(event.payload);
        }),
      );
    }
    return () => {
      for (const stop of stops) void stop.then((unlisten) => unlisten(), () => {});
    };
  }, [enabled]);
}
