import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SourceEntry } from "../../../lib/paths";
import { LocaleProvider } from "../../i18n";
import { SourceStep, type SourceStepProps } from "./SourceStep";

// Every tenth entry is a folder whose scan found three files.
function entries(n: number): SourceEntry[] {
  return Array.from({ length: n }, (_, i) =>
    i % 10 === 0 ? { kind: "folder", path: `/music/album${i}`, displayName: `album${i}` } : { kind: "file", path: `/music/track${i}.wav`, displayName: `track${i}.wav` },
  );
}

function renderStep(list: SourceEntry[], overrides: Partial<SourceStepProps> = {}) {
  const folders = list.filter((entry) => entry.kind === "folder");
  const props: SourceStepProps = {
    sourceEntries: list,
    sourcePickerNote: "",
    folderScans: Object.fromEntries(folders.map((f) => [f.path, { state: "ready", count: 3 }])),
    folderDiscoveredFiles: Object.fromEntries(folders.map((f) => [f.path, [1, 2, 3].map((k) => `${f.path}/${k}.wav`)])),
    onPickFiles: () => {},
    onPickFolder: () => {},
    onRemove: () => {},
    isSourceFileIncluded: () => true,
    setSourceFilesIncluded: () => {},
    ...overrides,
  };
  return render(
    <LocaleProvider>
      <SourceStep {...props} />
    </LocaleProvider>,
  );
}

// The entry rows only, not the file lists nested in expanded folders.
const sourceRows = () => Array.from(screen.getByRole("list", { name: "Sources" }).children) as HTMLElement[];

describe("source list size", () => {
  // jsdom lays nothing out; the long list's scroll box is given its on-screen
  // height so the windowing has a viewport to fill.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.slot === "virtual-source-list" ? 384 : 0;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it("draws all 200 entries with expandable folders, and only a window of 201 with folders kept to one line", () => {
    const first = renderStep(entries(200));
    expect(sourceRows()).toHaveLength(200);
    expect(screen.getByRole("button", { name: "Hide files in album0" })).toBeInTheDocument();
    expect(screen.getAllByText("Remove from conversion")).toHaveLength(60);
    first.unmount();

    renderStep(entries(201));
    const rows = sourceRows();
    // 12 rows fill the 384 px box; 10 more are drawn below it.
    expect(rows).toHaveLength(22);
    expect(rows[0]).toHaveAttribute("aria-setsize", "201");
    expect(rows[0]).toHaveAttribute("aria-posinset", "1");
    expect(within(rows[0]!).getByText("3 files")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /files in album/ })).toBeNull();
    expect(screen.queryByText("Remove from conversion")).toBeNull();
  });

  it("follows the scroll position through 5,000 entries and removes an entry by its own button", () => {
    const onRemove = vi.fn();
    renderStep(entries(5000), { onRemove });
    fireEvent.click(screen.getByRole("button", { name: "Remove track1.wav" }));
    expect(onRemove).toHaveBeenCalledWith("/music/track1.wav");
    expect(screen.queryByRole("button", { name: "Remove track4999.wav" })).toBeNull();

    const box = document.querySelector<HTMLElement>('[data-slot="virtual-source-list"]')!;
    act(() => {
      box.scrollTop = 32 * 4990;
      fireEvent.scroll(box);
    });
    expect(screen.getByRole("button", { name: "Remove track4999.wav" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Remove track1.wav" })).toBeNull();
  });
});
