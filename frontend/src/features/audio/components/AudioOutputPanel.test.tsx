import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import type { EncodingByFormat, FormatEncodingSettings } from "../../../lib/audioEncoding";
import { AudioOutputPanel } from "./AudioOutputPanel";

function Harness({ formats, initial }: { formats: string[]; initial: EncodingByFormat }) {
  const [byFormat, setByFormat] = useState<EncodingByFormat>(initial);
  const [loudness, setLoudness] = useState({ profile: "off", target: -14 });
  return (
    <>
      <AudioOutputPanel
        outputFormats={formats}
        onToggleFormat={() => {}}
        encodingByFormat={byFormat}
        outputQuality={6}
        onEncodingChange={(format, settings) => setByFormat((previous) => ({ ...previous, [format]: settings }))}
        channelMode="source"
        onChannelModeChange={() => {}}
        loudness={loudness.profile}
        loudnessTarget={loudness.target}
        onLoudnessChange={(profile, target) => setLoudness({ profile, target })}
        trimSilence="off"
        onTrimSilenceChange={() => {}}
      />
      <output data-testid="state">{JSON.stringify({ byFormat, loudness })}</output>
    </>
  );
}

function stored(format: string): FormatEncodingSettings {
  return (JSON.parse(screen.getByTestId("state").textContent) as { byFormat: Record<string, FormatEncodingSettings> }).byFormat[format]!;
}

const mp3Cbr = (directValue: number): EncodingByFormat => ({ mp3: { rateControl: "cbr", useDirectValue: true, qualityLevel: 6, directValue } });

describe("direct value field", () => {
  it("moves between the allowed bitrates with the arrow keys, its buttons and the wheel", async () => {
    const user = userEvent.setup();
    render(<Harness formats={["mp3"]} initial={mp3Cbr(128)} />);
    const field = screen.getByRole("textbox", { name: "MP3 bitrate" });
    await user.click(screen.getByRole("button", { name: "Increase MP3 bitrate" }));
    expect(stored("mp3").directValue).toBe(160);
    field.focus();
    await user.keyboard("{ArrowUp}");
    expect(stored("mp3").directValue).toBe(192);
    await user.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}");
    expect(stored("mp3").directValue).toBe(112);
    await user.keyboard("{Home}");
    expect(stored("mp3").directValue).toBe(32);
    await user.keyboard("{ArrowDown}");
    expect(stored("mp3").directValue).toBe(32);
    await user.keyboard("{End}");
    expect(stored("mp3").directValue).toBe(320);
    await user.click(screen.getByRole("button", { name: "Decrease MP3 bitrate" }));
    expect(stored("mp3").directValue).toBe(256);
    field.focus();
    await user.hover(field);
    fireEvent.wheel(field, { deltaY: 100 });
    expect(stored("mp3").directValue).toBe(224);
  });

  it("keeps a typed value that the codec refuses and explains it once the field is left", async () => {
    const user = userEvent.setup();
    render(<Harness formats={["mp3"]} initial={mp3Cbr(128)} />);
    const field = screen.getByRole("textbox", { name: "MP3 bitrate" });
    await user.clear(field);
    await user.type(field, "100");
    expect(stored("mp3").directValue).toBe(100);
    expect(screen.queryByText(/is not a valid/)).toBeNull();
    await user.tab();
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(
      screen.getByText("100 is not a valid MP3 CBR bitrate. Allowed: 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 kbps."),
    ).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Increase MP3 bitrate" }));
    expect(stored("mp3").directValue).toBe(112);
    expect(screen.queryByText(/is not a valid/)).toBeNull();
  });

  it("falls back to the format's default when the field is cleared and left, and refuses a level past the range", async () => {
    const user = userEvent.setup();
    render(<Harness formats={["flac"]} initial={{ flac: { rateControl: "vbr", useDirectValue: true, qualityLevel: 6, directValue: 9 } }} />);
    const field = screen.getByRole<HTMLInputElement>("textbox", { name: "FLAC level" });
    await user.clear(field);
    await user.tab();
    expect(field.value).toBe("5");
    expect(screen.queryByText(/valid FLAC/)).toBeNull();
    await user.clear(field);
    await user.type(field, "13");
    await user.tab();
    expect(stored("flac").directValue).toBe(13);
    expect(screen.getByText("13 is not a valid FLAC compression level. Use 0 to 12.")).toBeTruthy();
  });

  it("steps fractional ranges on their grid and disables nudges that would not move", async () => {
    const user = userEvent.setup();
    render(<Harness formats={["ogg-vorbis"]} initial={{ "ogg-vorbis": { rateControl: "vbr", useDirectValue: true, qualityLevel: 6, directValue: -0.9 } }} />);
    const field = screen.getByRole("textbox", { name: "OGG Vorbis value" });
    field.focus();
    await user.keyboard("{ArrowDown}");
    expect(stored("ogg-vorbis").directValue).toBe(-1);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Decrease OGG Vorbis value by 1" }).disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Decrease OGG Vorbis value by 0.1" }).disabled).toBe(true);
    await user.click(screen.getByRole("button", { name: "Increase OGG Vorbis value by 1" }));
    expect(stored("ogg-vorbis").directValue).toBe(0);
    field.focus();
    await user.keyboard("{ArrowUp}");
    expect(stored("ogg-vorbis").directValue).toBe(0.1);
  });

  it("resets a refused value when switching to direct mode and on a change of rate control", async () => {
    const user = userEvent.setup();
    render(<Harness formats={["mp3"]} initial={{ mp3: { rateControl: "cbr", useDirectValue: false, qualityLevel: 6, directValue: 100 } }} />);
    await user.click(screen.getByRole("button", { name: "Bitrate" }));
    expect(stored("mp3")).toMatchObject({ useDirectValue: true, directValue: 128 });
    fireEvent.change(screen.getByRole("combobox", { name: "MP3 rate control" }), { target: { value: "vbr" } });
    expect(stored("mp3")).toMatchObject({ rateControl: "vbr", directValue: 4 });
  });
});

describe("loudness target field", () => {
  it("applies in-range typing at once and clamps what is left outside the range", async () => {
    const user = userEvent.setup();
    render(<Harness formats={["wav"]} initial={{}} />);
    expect(screen.getByText("Selected formats are lossless PCM - no quality settings apply.")).toBeTruthy();
    await user.click(screen.getByRole("switch", { name: "Make levels consistent" }));
    const target = screen.getByRole("textbox", { name: "Target loudness in LUFS" });
    await user.clear(target);
    await user.type(target, "-20");
    const state = () => (JSON.parse(screen.getByTestId("state").textContent) as { loudness: { profile: string; target: number } }).loudness;
    expect(state()).toEqual({ profile: "streaming", target: -20 });
    await user.clear(target);
    await user.type(target, "-80");
    // "-8" on the way to "-80" is a valid target and applies at once.
    expect(state().target).toBe(-8);
    await user.tab();
    expect(state().target).toBe(-70);
    await user.clear(target);
    await user.type(target, "abc");
    await user.tab();
    expect(state().target).toBe(-70);
  });
});
