// Which planned rows a retry sends again. A result names its input and, when
// the module got as far as naming one, its output; both are compared in one
// spelling (trimmed, forward slashes, lower case) so a result reported as
// C:\Out\A.webp finds the row planned as c:/out/a.webp.

export type RetryScope = "failed" | "not-completed";

export interface RetryResult {
  input: string;
  output?: string | null;
  status: string;
}

export interface RetryCandidate {
  inputFile: string;
  outputFile: string;
  /** Only rows the run would convert can be retried. */
  runnable: boolean;
}

export function retryPathKey(path: string): string {
  return path.trim().replace(/\\/g, "/").toLowerCase();
}

/** The results a retry of `scope` takes up: the failed ones, or every one that did not complete. */
export function resultsToRetry<T extends RetryResult>(results: readonly T[], scope: RetryScope): T[] {
  return results.filter((item) => (scope === "failed" ? item.status === "failed" : item.status !== "completed"));
}

/**
 * The runnable rows matched by the results to retry, each once and in plan
 * order: by output for a result that names one, else by input (every
 * runnable row of that input).
 */
export function matchRetryRows<R>(results: readonly RetryResult[], rows: readonly R[], candidate: (row: R) => RetryCandidate): R[] {
  const outputs = new Set<string>();
  const inputs = new Set<string>();
  for (const item of results) {
    const output = typeof item.output === "string" && item.output.trim() !== "" ? item.output : null;
    if (output) outputs.add(retryPathKey(output));
    else if (typeof item.input === "string") inputs.add(retryPathKey(item.input));
  }
  if (outputs.size === 0 && inputs.size === 0) return [];
  return rows.filter((row) => {
    const { inputFile, outputFile, runnable } = candidate(row);
    if (!runnable) return false;
    return outputs.has(retryPathKey(outputFile)) || inputs.has(retryPathKey(inputFile));
  });
}
