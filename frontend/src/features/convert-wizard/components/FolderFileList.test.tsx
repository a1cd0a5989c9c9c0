import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FolderFileList, pathInFolder } from "./FolderFileList";

const FOLDER = "/music/album";
const files = (n: number) => Array.from({ length: n }, (_, i) => `${FOLDER}/disc${i % 2}/track${i}.wav`);

/** The list with its own set of excluded files, as a wizard's flow would keep it. */
function Harness({ list, excluded = [] }: { list: string[]; excluded?: string[] }) {
  const [out, setOut] = useState(() => new Set(excluded));
  return (
    <FolderFileList
      folder={FOLDER}
      files={list}
      isIncluded={(path) => !out.has(path)}
      setIncluded={(paths, included) =>
        setOut((current) => {
          const next = new Set(current);
          for (const path of paths) {
            if (included) next.delete(path);
            else next.add(path);
          }
          return next;
        })
      }
      toolbar
      searchInput
    />
  );
}

const rows = () => screen.getAllByRole("listitem");
const counts = () => screen.getByText(/shown ·/).textContent;

describe("folder file list", () => {
  // jsdom lays nothing out; the long list's scroll box gets its on-screen height.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.slot === "virtual-folder-file-list" ? 320 : 0;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it("draws 150 files in full and a window of 151, with taller rows for full paths", () => {
    const first = render(<Harness list={files(150)} />);
    expect(rows()).toHaveLength(150);
    first.unmount();

    render(<Harness list={files(151)} />);
    // Ten 32 px rows fill the 320 px box; twelve more are drawn below it.
    expect(rows()).toHaveLength(22);
    expect(rows()[0]).toHaveAttribute("aria-setsize", "151");
    expect(rows()[0]).toHaveStyle({ height: "32px" });
    expect(rows()[0]).toHaveTextContent("disc0/track0.wav");

    fireEvent.click(screen.getByRole("button", { name: "Full paths" }));
    // Eight 44 px rows reach into the box.
    expect(rows()).toHaveLength(20);
    expect(rows()[1]).toHaveStyle({ height: "44px", top: "44px" });
    expect(rows()[0]).toHaveTextContent(`${FOLDER}/disc0/track0.wav`);
  });

  it("reaches the last of 3,000 files by scrolling, numbered by its place in the list", () => {
    render(<Harness list={files(3000)} />);
    expect(screen.queryByText("disc1/track2999.wav")).toBeNull();
    const box = document.querySelector<HTMLElement>('[data-slot="virtual-folder-file-list"]')!;
    act(() => {
      box.scrollTop = 32 * 2990;
      fireEvent.scroll(box);
    });
    const last = screen.getByText("disc1/track2999.wav").closest("li")!;
    expect(last).toHaveAttribute("aria-posinset", "3000");
    expect(last).toHaveTextContent("3000");
    expect(screen.queryByText("disc0/track0.wav")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Remove disc1/track2999.wav" }));
    expect(screen.getByRole("button", { name: "Restore disc1/track2999.wav" })).toHaveTextContent("Restore to conversion");
    expect(counts()).toBe("3,000 shown · 2,999 selected · 1 unselected");
  });

  it("selects and clears only the files the search and filter show", () => {
    render(<Harness list={files(400)} excluded={[`${FOLDER}/disc0/track0.wav`]} />);
    fireEvent.change(screen.getByPlaceholderText("Search files..."), { target: { value: "DISC1/TRACK1" } });
    // track1, track11 … track19 and track101 … track199: the odd numbers starting with 1.
    expect(counts()).toBe("56 shown · 56 selected");
    expect(document.querySelector('[data-slot="virtual-folder-file-list"]')).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(counts()).toBe("56 shown · 0 selected · 56 unselected");

    fireEvent.change(screen.getByPlaceholderText("Search files..."), { target: { value: "" } });
    fireEvent.change(screen.getByTitle("Choose which files to show"), { target: { value: "unselected" } });
    expect(counts()).toBe("57 shown · 0 selected · 57 unselected");
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(screen.getByText("No files match the current search or filter.")).toBeInTheDocument();
    fireEvent.change(screen.getByTitle("Choose which files to show"), { target: { value: "all" } });
    expect(counts()).toBe("400 shown · 400 selected");
  });

  it.each([
    ["/music/album", "/music/album/a/b.wav", "a/b.wav"],
    ["/music/album/", "/music/album/b.wav", "b.wav"],
    ["/music/album", "/music/albums/b.wav", "/music/albums/b.wav"],
    ["/Music/album", "/music/album/b.wav", "/music/album/b.wav"],
    ["C:\\Music", "c:\\music\\disc\\b.wav", "disc\\b.wav"],
    ["/", "/b.wav", "b.wav"],
  ])("shows %s / %s as %s", (folder, path, shown) => {
    expect(pathInFolder(folder, path)).toBe(shown);
  });
});
