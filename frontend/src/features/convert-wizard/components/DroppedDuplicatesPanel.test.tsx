import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { DroppedDuplicatesPanel } from "./DroppedDuplicatesPanel";

const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ kept: `/m/t${i}.flac`, dropped: `/m/t${i}.mp3` }));

describe("dropped duplicates panel", () => {
  it("titles one input and many, and shows its description", () => {
    const { rerender } = render(<DroppedDuplicatesPanel rows={rows(1)} description="Kept the best." />);
    expect(screen.getByText("1 duplicate input removed")).toBeInTheDocument();
    expect(screen.getByText("Kept the best.")).toBeInTheDocument();
    rerender(<DroppedDuplicatesPanel rows={rows(1200)} description="Kept the best." />);
    expect(screen.getByText("1,200 duplicate inputs removed")).toBeInTheDocument();
  });

  it("pages 1,200 rows by 500, offers no filter above 1,000, and starts from 500 when opened again", async () => {
    render(<DroppedDuplicatesPanel rows={rows(1200)} description="d" />);
    await userEvent.click(screen.getByRole("button", { name: "Show list" }));
    expect(screen.queryByPlaceholderText("Filter paths…")).not.toBeInTheDocument();
    expect(screen.getByText("Showing 500 of 1,200 removed duplicates.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Load 500 more" }));
    expect(screen.getByText("Showing 1,000 of 1,200 removed duplicates.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Load 200 more" }));
    expect(screen.queryByText(/removed duplicates\.$/)).not.toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Hide list" }));
    await userEvent.click(screen.getByRole("button", { name: "Show list" }));
    expect(screen.getByText("Showing 500 of 1,200 removed duplicates.")).toBeInTheDocument();
  });

  it("filters up to 1,000 rows by either path and says when nothing matches", async () => {
    render(<DroppedDuplicatesPanel rows={rows(30)} description="d" />);
    await userEvent.click(screen.getByRole("button", { name: "Show list" }));
    const filter = screen.getByPlaceholderText("Filter paths…");
    await userEvent.type(filter, "t12.mp3");
    expect(await screen.findByText("/m/t12.flac")).toBeInTheDocument();
    expect(screen.queryByText("/m/t13.flac")).not.toBeInTheDocument();
    await userEvent.clear(filter);
    await userEvent.type(filter, "nowhere");
    expect(await screen.findByText("No dropped duplicates.")).toBeInTheDocument();
  });
});
