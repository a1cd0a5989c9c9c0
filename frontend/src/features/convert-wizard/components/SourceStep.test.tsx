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

describe("folder expansion and the drop zone", () => {
  const folder = (name: string): SourceEntry => ({ kind: "folder", path: `/music/${name}`, displayName: name });
  const file = (name: string): SourceEntry => ({ kind: "file", path: `/music/${name}`, displayName: name });
  const listOf = (n: number, path = "/music/big") => Array.from({ length: n }, (_, i) => `${path}/${i}.wav`);

  function stepProps(list: SourceEntry[], discovered: Record<string, string[]>, overrides: Partial<SourceStepProps> = {}): SourceStepProps {
    return {
      sourceEntries: list,
      sourcePickerNote: "",
      folderScans: Object.fromEntries(Object.entries(discovered).map(([path, found]) => [path, { state: "ready", count: found.length }])),
      folderDiscoveredFiles: discovered,
      onPickFiles: () => {},
      onPickFolder: () => {},
      onRemove: () => {},
      isSourceFileIncluded: () => true,
      setSourceFilesIncluded: () => {},
      ...overrides,
    };
  }

  function renderProps(props: SourceStepProps) {
    const view = render(
      <LocaleProvider>
        <SourceStep {...props} />
      </LocaleProvider>,
    );
    return {
      rerender: (next: SourceStepProps) =>
        view.rerender(
          <LocaleProvider>
            <SourceStep {...next} />
          </LocaleProvider>,
        ),
    };
  }

  const dropZoneBox = () => document.querySelector<HTMLElement>('[data-slot="file-drop-zone"]')!.parentElement!;

  it.each([
    [500, false, "Hide"],
    [501, false, "Show"],
    [501, true, "Hide"],
  ] as const)("a folder of %s files with toolbar %s opens by itself: %s", (count, toolbar, verb) => {
    renderProps(stepProps([folder("big")], { "/music/big": listOf(count) }, { showFolderToolbar: toolbar }));
    expect(screen.getByRole("button", { name: `${verb} files in big` })).toBeInTheDocument();
  });

  it("opens a folder when its files arrive later, and closes every folder when a file is added", () => {
    const view = renderProps(stepProps([folder("a")], {}));
    expect(screen.queryByRole("button", { name: /files in a/ })).toBeNull();
    view.rerender(stepProps([folder("a")], { "/music/a": listOf(3, "/music/a") }));
    expect(screen.getByRole("button", { name: "Hide files in a" })).toBeInTheDocument();

    // Another folder leaves the open one as it is.
    view.rerender(stepProps([folder("b"), folder("a")], { "/music/a": listOf(3, "/music/a") }));
    expect(screen.getByRole("button", { name: "Hide files in a" })).toBeInTheDocument();

    view.rerender(stepProps([file("x.wav"), folder("b"), folder("a")], { "/music/a": listOf(3, "/music/a") }));
    expect(screen.getByRole("button", { name: "Show files in a" })).toBeInTheDocument();
    expect(screen.queryByText("Remove from conversion")).toBeNull();
  });

  // null: the compact bar, which is never scaled.
  it.each([
    [1, 1],
    [4, 0.8067],
    [10, 0.42],
    [11, null],
  ])("with %s file entries the drop zone is drawn at scale %s", (n, scale) => {
    renderProps(stepProps(Array.from({ length: n }, (_, i) => file(`${i}.wav`)), {}));
    const transform = dropZoneBox().style.transform;
    if (scale === null) expect(transform).toBe("");
    else expect(Number(/^scale\((.*)\)$/.exec(transform)?.[1])).toBeCloseTo(scale, 4);
  });

  it("becomes a bar while a folder is open and regains its size when the folder is closed or removed", () => {
    const discovered = { "/music/a": listOf(3, "/music/a") };
    const view = renderProps(stepProps([folder("a")], discovered));
    expect(dropZoneBox().style.transform).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Hide files in a" }));
    expect(dropZoneBox().style.transform).toBe("scale(1)");
    fireEvent.click(screen.getByRole("button", { name: "Show files in a" }));
    expect(dropZoneBox().style.transform).toBe("");
    view.rerender(stepProps([file("x.wav")], discovered));
    expect(dropZoneBox().style.transform).toBe("scale(1)");
  });
});

describe("folder row status", () => {
  const found = ["/music/f/1.wav", "/music/f/2.wav", "/music/f/3.wav"];
  it.each([
    [{ state: "pending", count: 0 }, found, [], "scanning", null],
    [{ state: "error", count: 0, message: "Access denied" }, [], [], "scan failed", "Access denied"],
    [{ state: "ready", count: 0 }, [], [], "0 files", "No supported files found in this folder."],
    [{ state: "ready", count: 1 }, found.slice(0, 1), [], "1 file", null],
    [{ state: "ready", count: 3 }, found, ["/music/f/2.wav"], "2 of 3 files", null],
    [{ state: "ready", count: 1200 }, found, [], "1,200 files", null],
  ] as const)("scan %o with %s listed and %j left out reads %j", (scan, listed, excluded, text, title) => {
    render(
      <LocaleProvider>
        <SourceStep
          sourceEntries={[{ kind: "folder", path: "/music/f", displayName: "f" }]}
          sourcePickerNote=""
          folderScans={{ "/music/f": { ...scan } }}
          folderDiscoveredFiles={listed.length > 0 ? { "/music/f": [...listed] } : {}}
          onPickFiles={() => {}}
          onPickFolder={() => {}}
          onRemove={() => {}}
          isSourceFileIncluded={(path) => !(excluded as readonly string[]).includes(path)}
          setSourceFilesIncluded={() => {}}
        />
      </LocaleProvider>,
    );
    const status = within(sourceRows()[0]!).getByText(text);
    if (title) expect(status).toHaveAttribute("title", title);
    else expect(status).not.toHaveAttribute("title");
  });
});

describe("row slots", () => {
  it("gives file rows, not folder rows, the play and preview controls", () => {
    renderStep(entries(3), {
      playSlot: (entry) => <button type="button">Play {entry.displayName}</button>,
      previewSlot: (entry) => <button type="button">Preview {entry.displayName}</button>,
    });
    expect(screen.getAllByRole("button", { name: /^(Play|Preview) / }).map((button) => button.textContent)).toEqual([
      "Play track1.wav",
      "Preview track1.wav",
      "Play track2.wav",
      "Preview track2.wav",
    ]);
  });
});

describe("browser drops", () => {
  it("hands files dropped on the zone over as stand-in entries", () => {
    const onDropEntries = vi.fn();
    const { container } = renderStep([], { onDropEntries });
    const zone = container.querySelector('[data-slot="file-drop-zone"] [class*="border-dashed"], [data-slot="file-drop-zone"] > div')!;
    const dropped = new File(["12345"], "drop.wav");
    fireEvent.drop(zone, { dataTransfer: { files: [dropped], items: [{ kind: "file", getAsFile: () => dropped, webkitGetAsEntry: () => ({ isDirectory: false, name: "drop.wav" }) }] } });
    expect(onDropEntries).toHaveBeenCalledWith([{ kind: "file", path: "browser:file:drop.wav:5:0", displayName: "drop.wav", sizeLabel: "5 B" }]);
  });
});
