import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Finding } from "../model/findings";
import { FindingsNotice, type FindingsNoticeProps } from "./FindingsNotice";

function props(overrides: Partial<FindingsNoticeProps>): FindingsNoticeProps {
  return {
    displayed: [],
    anyBlocker: false,
    pendingConflicts: 0,
    rowFailures: 0,
    isApplyingBulk: false,
    onBulk: vi.fn(),
    onChangeOutputFolder: vi.fn(),
    onDropRowFailures: vi.fn(),
    onConvertAnyway: vi.fn(),
    convertAnywayPressed: false,
    ...overrides,
  };
}

const info = (code: string, message = code): Finding => ({ severity: "info", code, message });

describe("findings notice", () => {
  it("stays away with nothing to say, and shows for a blocker that is not listed", () => {
    const { container, rerender } = render(<FindingsNotice {...props({})} />);
    expect(container).toBeEmptyDOMElement();
    rerender(<FindingsNotice {...props({ anyBlocker: true })} />);
    expect(screen.getByText("Before you convert")).toBeInTheDocument();
  });

  it("shows fifty groups, then loads the rest on request", async () => {
    const user = userEvent.setup();
    const displayed = Array.from({ length: 120 }, (_, index) => info(`code-${index}`));
    render(<FindingsNotice {...props({ displayed })} />);
    expect(screen.getByText("120 info across 120 issue groups")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Show all messages" }));
    expect(screen.getAllByRole("listitem").filter((item) => item.querySelector("[aria-expanded]"))).toHaveLength(50);
    expect(screen.getByText("Showing 50 of 120 groups.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Load 70 more groups" }));
    expect(screen.getByText("code 119")).toBeInTheDocument();
    expect(screen.queryByText(/Showing/)).not.toBeInTheDocument();
  });

  it("row failures offer to drop or convert anyway, and showing them opens their groups", async () => {
    const user = userEvent.setup();
    const onConvertAnyway = vi.fn();
    const displayed: Finding[] = [
      { severity: "warning", code: "source-missing", message: "/m/a.wav is gone" },
      { severity: "warning", code: "source-missing", message: "/m/a.wav is gone" },
      info("lossy-to-lossy"),
    ];
    const { rerender } = render(<FindingsNotice {...props({ displayed, rowFailures: 2, onConvertAnyway })} />);
    expect(screen.getByText("2 files will fail during conversion")).toBeInTheDocument();
    expect(screen.getByText("2 warnings · 1 info across 2 issue groups")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Convert anyway" }));
    expect(onConvertAnyway).toHaveBeenCalled();
    rerender(<FindingsNotice {...props({ displayed, rowFailures: 2, onConvertAnyway, convertAnywayPressed: true })} />);
    expect(screen.getByRole("button", { name: "Will convert anyway" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Show which files" }));
    expect(screen.getByText("/m/a.wav is gone")).toBeInTheDocument();
    expect(screen.getByText("2 occurrences", { exact: false })).toBeInTheDocument();
    expect(screen.queryByText("lossy-to-lossy")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Show which files" })).not.toBeInTheDocument();
  });

  it("pending conflicts offer the three bulk decisions, held while one is applied", async () => {
    const user = userEvent.setup();
    const onBulk = vi.fn();
    const { rerender } = render(<FindingsNotice {...props({ pendingConflicts: 1, onBulk })} />);
    expect(screen.getByText("1 output conflict")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Overwrite all" }));
    expect(onBulk).toHaveBeenCalledWith("overwrite");
    rerender(<FindingsNotice {...props({ pendingConflicts: 1, onBulk, isApplyingBulk: true })} />);
    expect(screen.getByRole("button", { name: "Rename all" })).toBeDisabled();
  });

  it("a read-only output folder offers another folder", async () => {
    const user = userEvent.setup();
    const onChangeOutputFolder = vi.fn();
    const displayed: Finding[] = [{ severity: "blocker", code: "output-volume-readonly", message: "read-only" }];
    render(<FindingsNotice {...props({ displayed, anyBlocker: true, onChangeOutputFolder })} />);
    expect(screen.getByText("Output folder is not writable")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Change output folder" }));
    expect(onChangeOutputFolder).toHaveBeenCalled();
    expect(screen.getByText("1 issue to fix across 1 issue group")).toBeInTheDocument();
  });
});
