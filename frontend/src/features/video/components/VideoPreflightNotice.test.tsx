import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { PanelFinding } from "../../convert-wizard";
import { VideoPreflightNotice } from "./VideoPreflightNotice";

function panel(findings: PanelFinding[], overrides: Partial<Parameters<typeof VideoPreflightNotice>[0]> = {}) {
  const onAcknowledgeRowFailures = vi.fn();
  const view = render(
    <VideoPreflightNotice
      findings={findings}
      skippedRowIds={new Set()}
      simpleMode={false}
      reviewEmpty={false}
      pendingConflicts={0}
      isApplyingBulk={false}
      onBulk={() => {}}
      onChangeOutputFolder={() => {}}
      rowFailuresAcknowledged={false}
      onAcknowledgeRowFailures={onAcknowledgeRowFailures}
      {...overrides}
    />,
  );
  return { ...view, onAcknowledgeRowFailures };
}

const reencode: PanelFinding = { severity: "warning", code: "lossy-reencode", message: "a.mkv is re-encoded.", rowId: "r1" };

describe("the video findings panel", () => {
  it.each([
    ["simple mode hides quiet findings", [reencode], { simpleMode: true }, null],
    ["advanced mode titles them", [reencode], {}, "Video will be re-encoded"],
    ["a skipped row's finding is neither shown nor counted", [reencode], { skippedRowIds: new Set(["r1"]) }, null],
    ["the overwrite risk is never shown", [{ severity: "warning", code: "in-place-overwrite-risk", message: "x" }], {}, null],
    ["an unknown code reads with spaces", [{ severity: "info", code: "two-pass-ignored", message: "x" }], {}, "two pass ignored"],
  ] as const)("%s", (_, findings, overrides, title) => {
    const { container } = panel([...findings], overrides);
    if (title === null) expect(container).toBeEmptyDOMElement();
    else expect(screen.getByText(title)).toBeInTheDocument();
  });

  it("counts files that will fail and offers to go on anyway", () => {
    const missing = (rowId: string): PanelFinding => ({ severity: "warning", code: "source-missing", message: `${rowId} is gone.`, rowId });
    const { onAcknowledgeRowFailures } = panel([missing("r1"), missing("r2")]);
    expect(screen.getByText("2 files will fail during conversion")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Show which files" }));
    expect(screen.getByText("r2 is gone.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Convert anyway" }));
    expect(onAcknowledgeRowFailures).toHaveBeenCalledTimes(1);
  });

  it("stays away while the Review is empty, even with a blocker", () => {
    const { container } = panel([{ severity: "blocker", code: "ffmpeg-not-found", message: "ffmpeg not found" }], { reviewEmpty: true });
    expect(container).toBeEmptyDOMElement();
  });
});
