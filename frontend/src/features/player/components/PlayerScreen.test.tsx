import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../../test/fakeBridge";
import { PlayerScreen } from "./PlayerScreen";

function bridgeWith(dialogAnswers: Array<string[] | null>, folders: Record<string, string[]> = {}): FakeBridge {
  const fake = installFakeBridge();
  fake.on("plugin:dialog|open", () => dialogAnswers.shift() ?? null);
  fake.on("plugin:fs|stat", () => ({ size: 1000 }));
  fake.on("plugin:fs|read_dir", (args) =>
    (folders[String((args as { path?: string } | undefined)?.path)] ?? []).map((name) => ({ name: name.replace(/\/$/, ""), isDirectory: name.endsWith("/"), isFile: !name.endsWith("/"), isSymlink: false })),
  );
  return fake;
}

const noticeSlot = () => document.querySelector<HTMLElement>("[data-slot=player-notice]");
const notice = () => waitFor(() => {
  const slot = noticeSlot();
  if (!slot) throw new Error("no notice yet");
  return slot;
});

describe("the player screen", () => {
  beforeEach(() => window.localStorage.clear());

  it("adds chosen files once each and counts them by kind", async () => {
    bridgeWith([["/m/One.mp3", "/m/one.MP3", "/m/cover.jpg", "/m/film.webm", "/m/readme.txt"], ["/m/ONE.mp3"]]);
    render(<PlayerScreen shown />);
    fireEvent.click(screen.getByRole("button", { name: "Add files" }));
    expect(await notice()).toHaveTextContent("3 files added to your library.");
    expect(screen.getByText("1 audio · 1 video · 1 image")).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Library (3)" })).toBeInTheDocument();
    // The first new item is on the deck.
    expect(screen.getByText("One.mp3", { selector: "[data-slot=now-playing-name]" })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Add files" }));
    await waitFor(() => expect(noticeSlot()).toHaveTextContent("0 files added to your library."));
    expect(screen.getByRole("tab", { name: "Library (3)" })).toBeInTheDocument();
  });

  it("says when nothing chosen is media, and when the picker cannot open", async () => {
    const fake = bridgeWith([["/m/readme.txt"]]);
    render(<PlayerScreen shown />);
    fireEvent.click(screen.getByRole("button", { name: "Add files" }));
    expect(await notice()).toHaveTextContent("No supported audio or video files were found.");
    fake.on("plugin:dialog|open", () => {
      throw "portal unavailable";
    });
    fireEvent.click(screen.getByRole("button", { name: "Add files" }));
    await waitFor(() => expect(noticeSlot()).toHaveTextContent("Could not open the file picker. Try again."));
  });

  it("scans a chosen folder and adds what it found", async () => {
    bridgeWith([["/music"]], { "/music": ["a.flac", "Live/", "notes.txt"], "/music/Live": ["b.ogg", "c.mkv"] });
    render(<PlayerScreen shown />);
    fireEvent.click(screen.getAllByRole("button", { name: "Add folder" })[0]!);
    expect(await notice()).toHaveTextContent("3 files added to your library.");
    expect(screen.getByText("2 audios · 1 video · 0 images")).toBeInTheDocument();
  });

  it("cycles repeat off, all, one and back to off without loop tags", async () => {
    bridgeWith([["/m/a.mp3"]]);
    render(<PlayerScreen shown />);
    fireEvent.click(screen.getByRole("button", { name: "Add files" }));
    await notice();
    for (const [name, label] of [
      ["Repeat off", "Repeat off: play the queue once"],
      ["Repeat all", "Repeat all: repeat the whole queue"],
      ["Repeat one", "Repeat one: replay the current item"],
    ]) {
      const button = screen.getByRole("button", { name });
      expect(button).toHaveAttribute("title", label);
      fireEvent.click(button);
    }
    expect(screen.getByRole("button", { name: "Repeat off" })).toBeInTheDocument();
  });

  it("random play and clearing explain themselves", async () => {
    bridgeWith([["/m/a.mp3", "/m/b.png"]]);
    render(<PlayerScreen shown />);
    fireEvent.click(screen.getByRole("button", { name: "Random" }));
    expect(await notice()).toHaveTextContent("Add media to your library before playing a random item.");
    fireEvent.click(screen.getByRole("button", { name: "Add files" }));
    await waitFor(() => expect(noticeSlot()).toHaveTextContent("2 files added"));
    fireEvent.change(screen.getByRole("textbox", { name: "Search library" }), { target: { value: "zzz" } });
    fireEvent.click(screen.getByRole("button", { name: "Random" }));
    expect(noticeSlot()).toHaveTextContent("No library items match the current filters.");

    fireEvent.click(screen.getByRole("button", { name: "Open library" }));
    fireEvent.click(within(screen.getByRole("region", { name: "Library" })).getByRole("button", { name: "Clear library" }));
    expect(noticeSlot()).toHaveTextContent("Library cleared. Your source files were not changed.");
    expect(screen.getByText("Nothing loaded yet.")).toBeInTheDocument();
    expect(window.localStorage.getItem("norvo-suite::media-library")).toBe("[]");
  });
});
