import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SourceEntry } from "../../../lib/paths";
import { useSameFolderGuard } from "./SameFolderGuard";

function Guarded({ output, entries, proceed, chooseAnother }: { output: string; entries: SourceEntry[]; proceed: () => void; chooseAnother: () => void }) {
  const guard = useSameFolderGuard(chooseAnother);
  return (
    <>
      <button type="button" onClick={() => guard.guardProceed(output, entries, proceed)}>
        Next
      </button>
      {guard.dialog}
    </>
  );
}

const file = (path: string): SourceEntry => ({ kind: "file", path, displayName: path });
const folder = (path: string): SourceEntry => ({ kind: "folder", path, displayName: path });

function setUp(output: string, entries: SourceEntry[]) {
  const proceed = vi.fn();
  const chooseAnother = vi.fn();
  render(<Guarded output={output} entries={entries} proceed={proceed} chooseAnother={chooseAnother} />);
  fireEvent.click(screen.getByRole("button", { name: "Next" }));
  return { proceed, chooseAnother };
}

describe("same-folder guard", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["c:\\music\\", [file("C:\\Music\\song.wav")], true],
    ["/music", [file("/Music/song.wav")], false],
    ["/media/albums/", [folder("/media/albums")], true],
    ["/media", [folder("/media/albums")], false],
    ["  ", [file("/a.wav"), file("b.wav")], false],
  ] as const)("output %j with %j asks first: %s", (output, entries, asks) => {
    const { proceed } = setUp(output, [...entries]);
    expect(proceed).toHaveBeenCalledTimes(asks ? 0 : 1);
    expect(screen.queryByText("Save folder is the source folder") !== null).toBe(asks);
  });

  it("goes on after Use same folder", () => {
    const { proceed, chooseAnother } = setUp("/m", [file("/m/a.wav")]);
    expect(screen.getByRole("dialog")).toHaveTextContent(
      "Converted files will be saved next to your source files. If a file with the converted name already exists, it may be replaced when Overwrite is enabled. A file will never overwrite itself.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Use same folder" }));
    expect(proceed).toHaveBeenCalledTimes(1);
    expect(chooseAnother).not.toHaveBeenCalled();
  });

  it("opens the folder choice once, at the latest 200 ms after Choose another folder", () => {
    vi.useFakeTimers();
    const { proceed, chooseAnother } = setUp("/m", [file("/m/a.wav")]);
    fireEvent.click(screen.getByRole("button", { name: "Choose another folder" }));
    act(() => { vi.advanceTimersByTime(200); });
    expect(chooseAnother).toHaveBeenCalledTimes(1);
    act(() => { vi.advanceTimersByTime(1_000); });
    expect(chooseAnother).toHaveBeenCalledTimes(1);
    expect(proceed).not.toHaveBeenCalled();
  });
});
