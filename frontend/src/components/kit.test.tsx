import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { acceptsFile, FileDropZone, filterPickedFiles } from "./FileDropZone";
import { LogoTitle, splitLogoTitle } from "./PageHeader";
import { PathDisplayProvider, PathLink, PathText } from "./PathText";
import { installFakeBridge } from "../test/fakeBridge";
import { SelectButton } from "./ui/select";
import { translate } from "../features/i18n";

const english = (key: string, params?: Record<string, string | number | undefined>) => translate("en", key, params);

describe("FileDropZone", () => {
  const f = (name: string, type = "") => ({ name, type });

  it.each([
    [f("a.MP3", "audio/mpeg"), [".mp3"], true],
    [f("a.flac", "audio/flac"), ["audio/*"], true],
    [f("a.png", "image/png"), ["audio/*", ".wav"], false],
    [f("a.png", "image/png"), [], true],
    [f("photo.JPEG"), [".jpeg"], true],
  ])("acceptsFile(%j, %j) is %s", (file, accepted, expected) => {
    expect(acceptsFile(file, accepted)).toBe(expected);
  });

  it("keeps accepted picks up to the limit", () => {
    expect(filterPickedFiles([f("1.wav"), f("2.png"), f("3.wav"), f("4.wav")], [".wav"], 2).map((x) => x.name)).toEqual(["1.wav", "3.wav"]);
  });

  it("describes the accepted formats or all types with the limit", () => {
    const { rerender } = render(<FileDropZone t={english} acceptedFileTypes={[".mp3", ".flac"]} maxFiles={20} />);
    expect(screen.getByText("2 supported formats")).toBeInTheDocument();
    expect(screen.getByText("FLAC")).toBeInTheDocument();
    expect(screen.getByText("Up to 20 files")).toBeInTheDocument();
    rerender(<FileDropZone t={english} maxFiles={3} />);
    expect(screen.getByText("All file types supported (max 3 files)")).toBeInTheDocument();
    rerender(<FileDropZone t={english} maxFiles={1} />);
    expect(screen.getByText("Drop a file here")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Select file" })).toBeInTheDocument();
  });

  it("passes picked files through the filter and clears the input; opens through onOpen when given", () => {
    const onFilesSelected = vi.fn();
    const { rerender } = render(<FileDropZone t={english} acceptedFileTypes={[".wav"]} onFilesSelected={onFilesSelected} />);
    const input = screen.getByTestId<HTMLInputElement>("file-drop-input");
    const files = [new File(["x"], "a.wav", { type: "audio/wav" }), new File(["x"], "b.png", { type: "image/png" })];
    Object.defineProperty(input, "files", { value: files, configurable: true });
    fireEvent.change(input);
    expect(onFilesSelected.mock.calls[0]![0].map((file: File) => file.name)).toEqual(["a.wav"]);
    const onOpen = vi.fn();
    rerender(<FileDropZone t={english} onOpen={onOpen} />);
    fireEvent.keyDown(screen.getByText("Drop files here").parentElement!, { key: "Enter" });
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it("lists the first five selected files and offers the rest", () => {
    const files = Array.from({ length: 7 }, (_, i) => ({ name: `f${i}.wav` }));
    const onRemoveFile = vi.fn();
    render(<FileDropZone t={english} files={files} onRemoveFile={onRemoveFile} />);
    expect(screen.getByText("7 files selected")).toBeInTheDocument();
    expect(screen.queryByText("f5.wav")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show 2 more files..." }));
    expect(screen.getByText("f6.wav")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Remove f6.wav" }));
    expect(onRemoveFile).toHaveBeenCalledWith(6);
  });
});

describe("paths on screen", () => {
  it("shows paths relative to their common folder with the full path as tooltip", () => {
    const paths = ["/music/a/1.flac", "/music/a/sub/2.flac"];
    render(
      <PathDisplayProvider paths={paths}>
        <PathText path={paths[1]!} />
      </PathDisplayProvider>,
    );
    expect(screen.getByTitle("/music/a/sub/2.flac")).toHaveTextContent(/^sub\/2\.flac$/);
    // The name is an element of its own, so a narrow cell cuts the folder first.
    expect(screen.getByText("2.flac")).toBeInTheDocument();
    expect(screen.getByText("sub/")).toHaveClass("truncate");
  });

  it("reveals a file's folder through the opener without passing the click on", () => {
    const fake = installFakeBridge().on("plugin:opener|open_path", () => null);
    const parentClick = vi.fn();
    render(
      <div onClick={parentClick}>
        <PathLink path="/music/a/1.flac" />
        <PathLink path="/music/b" kind="folder" />
      </div>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Reveal /music/a/1.flac in folder" }));
    fireEvent.click(screen.getByRole("button", { name: "Open folder /music/b" }));
    expect(parentClick).not.toHaveBeenCalled();
    return vi.waitFor(() => expect(fake.calls.map((c) => c.args)).toEqual([{ path: "/music/a" }, { path: "/music/b" }]));
  });
});

describe("LogoTitle", () => {
  it.each([
    ["Norvo Audio", { family: "Norvo", rest: "Audio" }],
    ["norvo   suite tools", { family: "norvo", rest: "suite tools" }],
    ["Settings", null],
    ["Norvo", null],
  ])("splits %j", (text, expected) => expect(splitLogoTitle(text)).toEqual(expected));

  it("draws the family word apart", () => {
    render(<LogoTitle as="h1">Norvo Catalog</LogoTitle>);
    expect(screen.getByRole("heading")).toHaveTextContent("Norvo Catalog");
    expect(screen.getByText("Norvo").tagName).toBe("SPAN");
  });
});

describe("SelectButton", () => {
  it("is a plain button in the select's look that shows a cut-off choice whole on hover", () => {
    const onClick = vi.fn();
    const long = `${"very long file name ".repeat(10)}.wav`;
    render(<SelectButton onClick={onClick}>{long}</SelectButton>);
    const button = screen.getByRole("button", { name: long });
    expect(button).toHaveAttribute("data-slot", "select-button");
    expect(button).toHaveAttribute("type", "button");
    expect(button).toHaveAttribute("title", long);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
