import { describe, expect, it } from "vitest";
import { matchRetryRows, resultsToRetry, type RetryResult } from "./retryMatching";
import { noWorkDiagnostic } from "./noWorkDiagnostic";

interface Row {
  id: string;
  inputFile: string;
  outputFile: string;
  runnable?: boolean;
}

const rows: Row[] = [
  { id: "a-webp", inputFile: "C:/In/A.png", outputFile: "c:/out/a.webp" },
  { id: "a-jpeg", inputFile: "C:/In/A.png", outputFile: "c:/out/a.jpg" },
  { id: "b-webp", inputFile: "/in/b.png", outputFile: "/out/b.webp" },
  { id: "b-jpeg", inputFile: "/in/b.png", outputFile: "/out/b.jpg" },
  { id: "c-skip", inputFile: "/in/c.png", outputFile: "/out/c.webp", runnable: false },
];
const match = (results: RetryResult[]) => matchRetryRows(results, rows, (row) => ({ ...row, runnable: row.runnable !== false })).map((row) => row.id);

describe("retry matching", () => {
  it.each<[string, RetryResult[], string[]]>([
    ["an output spelled with backslashes and capitals finds its row", [{ input: "C:\\In\\A.png", output: "C:\\Out\\A.webp", status: "failed" }], ["a-webp"]],
    ["an output with blanks around it still matches", [{ input: "/in/b.png", output: "  /out/b.jpg ", status: "failed" }], ["b-jpeg"]],
    ["a result without an output retries every format of its input", [{ input: "/IN/B.png", status: "failed" }], ["b-webp", "b-jpeg"]],
    ["an empty output counts as none", [{ input: "/in/b.png", output: "", status: "failed" }], ["b-webp", "b-jpeg"]],
    ["rows come back once and in plan order", [{ input: "/in/b.png", output: "/out/b.jpg", status: "failed" }, { input: "/in/b.png", status: "failed" }, { input: "c:/in/a.png", output: "c:/out/a.webp", status: "failed" }], ["a-webp", "b-webp", "b-jpeg"]],
    ["a row the run would not convert is never retried", [{ input: "/in/c.png", status: "failed" }], []],
    ["a result from another batch matches nothing", [{ input: "/elsewhere/x.png", output: "/elsewhere/x.webp", status: "failed" }], []],
    ["no results match nothing", [], []],
  ])("%s", (_, results, expected) => {
    expect(match(results)).toEqual(expected);
  });

  it("takes up the failed results, or every one that did not complete", () => {
    const results = [
      { input: "1", status: "completed" },
      { input: "2", status: "failed" },
      { input: "3", status: "skipped" },
    ];
    expect(resultsToRetry(results, "failed").map((item) => item.input)).toEqual(["2"]);
    expect(resultsToRetry(results, "not-completed").map((item) => item.input)).toEqual(["2", "3"]);
  });
});

describe("no-work diagnostic", () => {
  const sent = { mode: "inline-rows" as const, rows: 3, runnableRows: 2, inputs: 2 };

  it.each([
    ["a completed file", { completed: 1, failed: 0, skipped: 0 }],
    ["a failed file", { completed: 0, failed: 1, skipped: 0 }],
    ["a skipped file", { completed: 0, failed: 0, skipped: 1 }],
  ])("stays silent when the answer reports %s", (_, answer) => {
    expect(noWorkDiagnostic(answer, sent, ["webp"], "/out")).toBeNull();
  });

  it.each([
    ["zero counts", { completed: 0, failed: 0, skipped: 0, results: [{}] }, 1],
    ["missing counts", {}, 0],
    ["no answer at all", null, 0],
  ])("names what was sent and what came back for %s", (_, answer, results) => {
    const text = noWorkDiagnostic(answer, sent, ["webp", "jpeg"], "/out") ?? "";
    expect(text.startsWith("The converter reported no work at all. Diagnostic: ")).toBe(true);
    expect(JSON.parse(text.slice(text.indexOf("{")))).toEqual({ sent, outputFormats: ["webp", "jpeg"], outputDir: "/out", got: { completed: 0, failed: 0, skipped: 0, results } });
  });
});
