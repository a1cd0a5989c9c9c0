// Work that must finish before the main window goes: a feature that holds
// something outside the page (a paired connection, a running remote job)
// registers its stop here, and the close sequence waits for every step.

type CloseStep = () => Promise<void>;

const steps = new Set<CloseStep>();

/** Adds a step; the returned function removes it again. */
export function registerCloseStep(step: CloseStep): () => void {
  steps.add(step);
  return () => {
    steps.delete(step);
  };
}

/** Runs every registered step side by side; resolves when all have settled, failures included. */
export async function runCloseSteps(): Promise<void> {
  await Promise.all(
    [...steps].map(async (step) => {
      try {
        await step();
      } catch (error) {
        console.warn("[shell] a close step failed", error);
      }
    }),
  );
}
