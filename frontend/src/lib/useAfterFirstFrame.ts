import { useEffect, useState } from "react";
import { scheduleFrame } from "./frames";

/**
 * False while a view's first frame is drawn, true from the task after it.
 * A large view shows its secondary parts only once this is true, so the
 * switch to it is drawn over two frames rather than in one long one, and
 * the page keeps answering in between. A hidden page gets it at once.
 */
export function useAfterFirstFrame(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => scheduleFrame(() => setDrawn(true), { hiddenMs: 0, fallbackMs: 100 }), []);
  return drawn;
}
