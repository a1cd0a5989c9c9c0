import type { TerminatedPayload as Termination } from "../../platform/shell";

const STDERR_QUOTE_LIMIT = 2000;

/** "exit code <n>", "signal <s>" or "unknown termination". */
export function describeTermination(termination: Termination | null | undefined): string {
  if (typeof termination?.code === "number") return `exit code ${termination.code}`;
  if (typeof termination?.signal === "number") return `signal ${termination.signal}`;
  return "unknown termination";
}

/** The text of a process end, quoting the end of its standard error when there is any. */
export function sidecarExitError(termination: Termination | null | undefined, stderrText: string): string {
  let text = `Sidecar process exited (${describeTermination(termination)})`;
  const tail = stderrText.trim();
  if (tail !== "") text += ` stderr: ${tail.slice(-STDERR_QUOTE_LIMIT)}`;
  return text;
}

/** An exit that was not asked for and did not report success; a signal always counts. */
export function isUnexpectedExit(termination: Termination | null | undefined): boolean {
  return termination?.code !== 0;
}
