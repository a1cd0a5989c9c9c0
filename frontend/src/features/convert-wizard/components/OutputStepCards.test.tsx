import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { OutputStep, type OutputFormatCard } from "./OutputStep";

const CARDS: OutputFormatCard[] = [
  { id: "ogg-general", meta: "OGG", title: "Great for everything", subtitle: "", formats: ["ogg-vorbis"], recommended: true },
  { id: "hardware-mp3", meta: "MP3", title: "Hardware compatibility", subtitle: "", formats: ["mp3"] },
];

function renderStep(props: { mode: "simple" | "advanced"; formats: string[]; compress?: boolean; selection?: "single" | "multi" }) {
  const setOutputFormats = vi.fn();
  render(
    <OutputStep
      mode={props.mode}
      outputPath="/music/out"
      setOutputPath={() => {}}
      outputFormats={props.formats}
      setOutputFormats={setOutputFormats}
      pickOutputFolder={() => {}}
      presets={CARDS}
      presetSelectionMode={props.selection}
      compressQuality={props.compress ? <div>quality</div> : undefined}
    />,
  );
  return setOutputFormats;
}

describe("simple mode output cards", () => {
  it.each([
    ["formats no card stands for become the first card's", { mode: "simple", formats: ["mp3", "flac"] }, [["ogg-vorbis"]]],
    ["no format at all becomes the first card's", { mode: "simple", formats: [] }, [["ogg-vorbis"]]],
    ["a card's formats stay", { mode: "simple", formats: ["mp3"] }, []],
    ["the advanced mode keeps any choice", { mode: "advanced", formats: ["mp3", "flac"] }, []],
    ["compressing keeps the formats", { mode: "simple", formats: ["mp3", "flac"], compress: true }, []],
    ["several-card selection keeps the formats", { mode: "simple", formats: ["mp3", "flac"], selection: "multi" }, []],
  ] as const)("%s", (_name, props, calls) => {
    const setOutputFormats = renderStep({ ...props, formats: [...props.formats] });
    expect(setOutputFormats.mock.calls).toEqual(calls.map((formats) => [formats]));
  });
});
