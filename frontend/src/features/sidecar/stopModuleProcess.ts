import type { ChildProcess as SidecarChild } from "../../platform/shell";
import { envelopeLine } from "./protocol";

/** How long a module process gets to stop its runs and remove their unfinished files before it is killed. */
export const MODULE_STOP_GRACE_MS = 2_000;

/**
 * Stops a module process the way that leaves no unfinished output behind:
 * the process is asked to stop (it ends its runs, removes their partial files
 * and exits), and killed only when it has not ended within the grace period
 * or cannot be asked. Resolves once the process has ended or the kill was
 * sent; a failed kill rejects.
 */
export async function stopModuleProcess(
  child: Pick<SidecarChild, "write" | "kill">,
  ended: Promise<unknown>,
  graceMs = MODULE_STOP_GRACE_MS,
): Promise<void> {
  const asked = await child.write(envelopeLine({ type: "shutdown" })).then(
    () => true,
    () => false,
  );
  if (asked) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const outcome = await Promise.race([
      ended.then(() => "ended" as const),
      new Promise<"late">((resolve) => {
        timer = setTimeout(() => resolve("late"), graceMs);
      }),
    ]);
    clearTimeout(timer);
    if (outcome === "ended") return;
  }
  await child.kill();
}
