import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { SoundfontEntry } from "../model/midi";
import { MidiOptionsPanel, type MidiOptionsPanelProps } from "./MidiOptionsPanel";

const KITS: SoundfontEntry[] = [
  { id: "bundled:gm.sf2", path: "/usr/share/sounds/sf2/gm.sf2", name: "gm", source: "bundled", sizeBytes: 148_398_302 },
  { id: "user:piano.sf2", path: "/home/a/piano.sf2", name: "piano", source: "user", sizeBytes: 900 },
];

function renderPanel(patch: Partial<MidiOptionsPanelProps> = {}) {
  const props: MidiOptionsPanelProps = {
    soundfonts: KITS,
    soundfontError: null,
    selectedSoundfontId: "bundled:gm.sf2",
    onSelectSoundfont: vi.fn(),
    gain: 0.5,
    onGainChange: vi.fn(),
    ...patch,
  };
  render(<MidiOptionsPanel {...props} />);
  return props;
}

async function open() {
  await userEvent.setup().click(screen.getByRole("button", { name: /MIDI rendering/ }));
}

describe("MIDI options panel", () => {
  it("starts collapsed under its heading and opens to the kit and gain", async () => {
    renderPanel();
    expect(screen.getByText("Soundfont and gain for .mid files")).toBeTruthy();
    expect(screen.queryByRole("slider", { name: "MIDI gain" })).toBeNull();
    await open();
    expect(screen.getByRole("combobox", { name: "Soundfont kit" }).textContent).toContain("gm");
    expect(screen.getByRole("combobox", { name: "Soundfont kit" }).textContent).toContain("bundled · 141.5 MB");
    const gain = screen.getByRole<HTMLInputElement>("slider", { name: "MIDI gain" });
    expect([gain.min, gain.max, gain.step, gain.value]).toEqual(["0", "10", "0.1", "0.5"]);
    expect(screen.getByText("0.5")).toBeTruthy();
    expect(screen.getByText("Gain").getAttribute("title")).toBe(
      "Master volume for the synth pass before encoding. 0.5 is a safe default; raise if the render is quiet, lower if it clips.",
    );
    expect(screen.getByText("Soundfont kit").getAttribute("title")).toBe(
      "MIDI files are sheet music, not audio. A soundfont (.sf2) is the instrument kit used to play them - different kits sound different.",
    );
  });

  it("offers every kit with its source and size and reports the one picked", async () => {
    const props = renderPanel({ selectedSoundfontId: null });
    await open();
    const trigger = screen.getByRole("combobox", { name: "Soundfont kit" });
    expect(trigger.textContent).toContain("Pick a soundfont kit");
    await userEvent.setup().click(trigger);
    const option = await screen.findByRole("option", { name: /piano/ });
    expect(option.textContent).toContain("user · 900 B");
    await userEvent.setup().click(option);
    expect(props.onSelectSoundfont).toHaveBeenCalledWith("user:piano.sf2");
  });

  it("passes the slider's gain on", async () => {
    const props = renderPanel({ gain: 2.3 });
    await open();
    expect(screen.getByText("2.3")).toBeTruthy();
    fireEvent.change(screen.getByRole("slider", { name: "MIDI gain" }), { target: { value: "4.2" } });
    expect(props.onGainChange).toHaveBeenCalledWith(4.2);
  });

  it("asks for the kits again on each opening, so a failed listing or a kit installed since is caught up", async () => {
    const props = renderPanel({ soundfontError: "Sidecar request timed out", onOpen: vi.fn() });
    await open();
    expect(props.onOpen).toHaveBeenCalledTimes(1);
    await open();
    expect(props.onOpen).toHaveBeenCalledTimes(1);
    await open();
    expect(props.onOpen).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["a listing error", { soundfontError: "The audio module stopped." }, "Couldn't list soundfonts: The audio module stopped."],
    [
      "no kit",
      { soundfonts: [] },
      "No soundfonts found. Install a .sf2 kit into the Norvo-Suite soundfonts folder to enable MIDI conversion.",
    ],
  ] as const)("says so instead of a selector on %s", async (_name, patch, text) => {
    renderPanel(patch);
    await open();
    expect(screen.queryByRole("combobox", { name: "Soundfont kit" })).toBeNull();
    expect(screen.getByText((_content, element) => element?.tagName === "P" && element.textContent === text)).toBeTruthy();
  });
});
