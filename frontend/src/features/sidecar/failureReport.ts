import { reportAnalyticsExceptionOnce } from "../analytics";
import type { ModuleId } from "./protocol";

export type SidecarFailureKind = "exit" | "spawn" | "fatal_envelope";

export interface SidecarFailureContext {
  moduleId: ModuleId;
  kind: SidecarFailureKind;
  exitCode?: number | null;
  signal?: number | null;
}

/**
 * The report's message is built from the kind of failure only: standard error
 * and error texts may name the user's files, so they never leave the machine.
 */
export function sidecarFailureMessage(context: SidecarFailureContext): string {
  if (context.kind === "spawn") return "Sidecar process exited (spawn failed)";
  if (typeof context.exitCode === "number") return `Sidecar process exited (exit code ${context.exitCode})`;
  if (typeof context.signal === "number") return `Sidecar process exited (signal ${context.signal})`;
  return `Sidecar process exited (${context.kind})`;
}

export function sidecarFailureProperties(context: SidecarFailureContext): Record<string, unknown> {
  const properties: Record<string, unknown> = {
    source: "sidecar_failure",
    module_id: context.moduleId,
    failure_kind: context.kind,
  };
  if (typeof context.exitCode === "number") properties.exit_code = context.exitCode;
  if (typeof context.signal === "number") properties.signal = context.signal;
  return properties;
}

/** Sends an analytics exception for a module-process failure; never fails. */
export function reportSidecarFailure(_error: unknown, context: SidecarFailureContext): void {
  try {
    // The analytics client itself is loaded only when a report is really sent.
    void Promise.resolve(
      reportAnalyticsExceptionOnce(new Error(sidecarFailureMessage(context)), sidecarFailureProperties(context)),
    ).catch(() => {});
  } catch {
    // Reporting must never add a failure of its own.
  }
}
