import { describe, expect, it } from "vitest";
import { webPlacesNote, webResultHeading, webResultSubtitle, webRunLabel, webSavingsLines, type WebOutcomeInput } from "./optimizeWeb";

const outcome = (patch: Partial<WebOutcomeInput>): WebOutcomeInput => ({ completed: 3, failed: 0, notStarted: 0, skipped: 0, dryRun: false, cancelled: false, runtimeError: null, ...patch });

describe("Optimize for Web texts", () => {
  it.each([
    [0, "Optimize for Web"],
    [1, "Optimize 1 image"],
    [1234, "Optimize 1,234 images"],
  ])("labels the button for %d supported images", (count, label) => {
    expect(webRunLabel(count)).toBe(label);
  });

  it("warns only when the sources lie in several places, counting a file by its folder", () => {
    const file = (path: string) => ({ path, kind: "file" as const, displayName: path });
    const folder = (path: string) => ({ path, kind: "folder" as const, displayName: path });
    expect(webPlacesNote([file("/p/a.jpg"), file("/p/b.jpg"), folder("/p")])).toBeNull();
    expect(webPlacesNote([file("/p/a.jpg"), folder("/q"), file("/r/c.png")])).toBe(
      "You added images from 3 places. Everything saves under the first place's optimized folder. Add one folder at a time if you want separate optimized folders.",
    );
  });

  it.each([
    [{ dryRun: true, failed: 2 }, "Dry run complete"],
    [{ cancelled: true, runtimeError: "The conversion was cancelled." }, "Optimization cancelled"],
    [{ runtimeError: "Insufficient disk space on the output volume." }, "Stopped early - out of disk space"],
    [{ runtimeError: "Permission/access denied: /out" }, "Stopped early - permission denied"],
    [{ runtimeError: "The background helper stopped unexpectedly. Restart the app and try again." }, "Stopped - background helper ended"],
    [{ runtimeError: "Something else went wrong." }, "Stopped early"],
    [{ failed: 1 }, "Done - with some issues"],
    [{ completed: 0, skipped: 2 }, "Nothing was optimized"],
    [{}, "All done!"],
  ])("heads the results of %j with %s", (patch, heading) => {
    expect(webResultHeading(outcome(patch))).toBe(heading);
  });

  it("counts the outcome, or says no copy was written", () => {
    expect(webResultSubtitle({ completed: 1200, failed: 2, notStarted: 0, skipped: 3 })).toBe("1,200 optimized · 2 failed · 3 skipped");
    expect(webResultSubtitle({ completed: 0, failed: 0, notStarted: 0, skipped: 0 })).toBe(
      "Finished without writing any optimized copies. If no reason is shown below, this is a bug - please report it.",
    );
  });

  it.each([
    [1000, 500, ["1,000 B → 500 B", "Saved 50%"]],
    [10 * 1024 * 1024, 512 * 1024, ["10.0 MB → 512 KB", "Saved 95%"]],
    [3 * 1024 ** 3, 1024 ** 3, ["3.00 GB → 1.00 GB", "Saved 67%"]],
    [1000, 1020, ["1,000 B → 1,020 B", "Saved 0%"]],
    [0, 0, null],
    [undefined, 10, null],
  ])("shows savings of %s → %s as %j", (totalIn, totalOut, lines) => {
    expect(webSavingsLines(totalIn, totalOut)).toEqual(lines);
  });
});
