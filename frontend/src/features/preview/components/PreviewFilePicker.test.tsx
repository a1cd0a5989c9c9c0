import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PREVIEW_FILTER_FROM, PreviewFilePicker } from "./PreviewFilePicker";

function files(count: number): string[] {
  return Array.from({ length: count }, (_, index) => `/pics/set ${index % 2 === 0 ? "Beach" : "city"}/photo-${String(index).padStart(3, "0")}.jpg`);
}

function Harness({ list, onPick = () => {} }: { list: string[]; onPick?: (path: string) => void }) {
  const [value, setValue] = useState<string | null>(null);
  return (
    <PreviewFilePicker
      files={list}
      value={value}
      onValueChange={(path) => {
        setValue(path);
        onPick(path);
      }}
    />
  );
}

describe("the preview file picker", () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.slot === "preview-file-list" ? 256 : 0;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it("lists file names with the full path as tooltip, and choosing one closes the list", () => {
    const onPick = vi.fn();
    render(<Harness list={files(3)} onPick={onPick} />);
    const button = screen.getByRole("button", { name: "Preview file" });
    expect(button).toHaveTextContent("Choose a file");
    fireEvent.click(button);
    expect(screen.queryByLabelText("Filter preview files")).toBeNull();
    const option = screen.getByRole("option", { name: "photo-001.jpg" });
    expect(option).toHaveAttribute("title", "/pics/set city/photo-001.jpg");
    fireEvent.click(option);
    expect(onPick).toHaveBeenCalledWith("/pics/set city/photo-001.jpg");
    expect(button).toHaveTextContent("photo-001.jpg");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it(`from ${PREVIEW_FILTER_FROM} files filters by file name and draws only the rows in view`, () => {
    render(<Harness list={files(1000)} />);
    fireEvent.click(screen.getByRole("button", { name: "Preview file" }));
    expect(screen.getAllByRole("option").length).toBeLessThan(40);
    const filter = screen.getByLabelText("Filter preview files");
    expect(filter).toHaveFocus();
    // The folder name does not count: only the file's own name is matched.
    fireEvent.change(filter, { target: { value: "BEACH" } });
    expect(screen.getByText("No matching files")).toBeInTheDocument();
    fireEvent.change(filter, { target: { value: "PHOTO-99" } });
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(Array.from({ length: 10 }, (_, index) => `photo-${990 + index}.jpg`));
    fireEvent.keyDown(filter, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Preview files" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Preview file" }));
    expect(screen.getByLabelText("Filter preview files")).toHaveValue("");
  });

  it("closes on a press outside", () => {
    render(
      <div>
        <Harness list={files(3)} />
        <p>elsewhere</p>
      </div>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Preview file" }));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    fireEvent.pointerDown(screen.getByText("elsewhere"));
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
