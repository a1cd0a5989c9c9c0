import { describe, expect, it } from "vitest";
import { finishedItems, readResumableRun, resumableRun, unfinishedRows } from "./resumedRun";

const row = (input: string, output: string) => ({ input, output });
const unfinished = (rows: ReturnType<typeof row>[], done: Parameters<typeof unfinishedRows>[1]) =>
  unfinishedRows(rows, done, (r) => r.input, (r) => r.output).map((r) => r.output);

describe("the rows a resumed run sends again", () => {
  it.each([
    {
      name: "a finished output stands for its own row only, not its input's other formats",
      rows: [row("/a.png", "/o/a.webp"), row("/a.png", "/o/a.jpg"), row("/b.png", "/o/b.webp")],
      done: [{ input: "/a.png", output: "/o/a.webp", status: "completed" }],
      left: ["/o/a.jpg", "/o/b.webp"],
    },
    {
      name: "a failure without an output stands for its input's one row",
      rows: [row("/a.png", "/o/a.webp"), row("/b.png", "/o/b.webp")],
      done: [{ input: "/a.png", status: "failed" }],
      left: ["/o/b.webp"],
    },
    {
      name: "a failure without an output cannot tell which of several formats it was, so they all go again",
      rows: [row("/a.png", "/o/a.webp"), row("/a.png", "/o/a.jpg")],
      done: [{ input: "/a.png", status: "failed" }],
      left: ["/o/a.webp", "/o/a.jpg"],
    },
  ])("$name", ({ rows, done, left }) => {
    expect(unfinished(rows, done)).toEqual(left);
  });

  it("keeps one item per input and output, the later one winning", () => {
    const merged = finishedItems([{ input: "/a", output: "/o/a", status: "failed" }], [{ input: "/a", output: "/o/a", status: "completed" }, { nothing: true }]);
    expect(merged).toEqual([{ input: "/a", output: "/o/a", status: "completed" }]);
  });

  it("keeps no request too large for the flow's storage, and reads back only a request with rows", () => {
    expect(resumableRun({}, Array.from({ length: 5_000 }, (_, i) => row(`/pictures/holiday/${"x".repeat(40)}${i}.png`, `/out/${i}.webp`)))).toBeNull();
    const kept = resumableRun({ outputDir: "/out" }, [row("/a.png", "/o/a.webp")]);
    expect(readResumableRun(JSON.parse(JSON.stringify(kept)))).toEqual(kept);
    expect(readResumableRun({ plan: {}, rows: [] })).toBeUndefined();
    expect(readResumableRun("run")).toBeUndefined();
  });
});
