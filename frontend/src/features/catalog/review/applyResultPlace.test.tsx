import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { PresetLibraryClient } from "../../presets";
import { LoudnessTab, type LoudnessTabProps } from "./LoudnessTab";
import type { LoudnessMeasurement } from "./reviewModel";

const measured: LoudnessMeasurement = { path: "/music/Тон.flac", integratedLufs: -30, loudnessRangeLu: 2, truePeakDbtp: -20 };
const presets: PresetLibraryClient = {
  listPresets: async () => [],
  savePreset: async (saved) => saved,
  exportPreset: async () => true,
  importPresetFile: async () => null,
};

describe("an apply's result card", () => {
  // The tab empties once its files are levelled and fills again when an undo
  // reopens them; a card remounted on the way dropped the undo's answer.
  it("keeps an undo's answer while the list empties and fills again around it", async () => {
    let finishUndo: (reply: unknown) => void = () => {};
    const api = {
      applyLoudness: vi.fn(async () => ({ ok: 1, failed: 0, skipped: 0, undoJournalPath: "/data/journals/loudness.json", results: [{ path: measured.path, ok: true }] })),
      catalogMarkApplied: vi.fn(async () => ({})),
      revertApplyJournal: vi.fn(() => new Promise((resolve) => (finishUndo = resolve))),
      onEvent: vi.fn(() => () => {}),
    } as unknown as LoudnessTabProps["api"];
    const props = { scanResult: null, api, onApplied: () => {}, presetClient: presets };
    const view = render(<LoudnessTab measurements={[measured]} {...props} />);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Apply to 1" })));
    view.rerender(<LoudnessTab measurements={[]} {...props} />);
    fireEvent.click(await screen.findByRole("button", { name: "Undo changes" }));
    view.rerender(<LoudnessTab measurements={[measured]} {...props} />);
    await act(async () => finishUndo({ reverted: 1, failed: 0, skipped: 0, remaining: 0, errors: [] }));

    expect(await screen.findByText("Undid 1 change")).toBeInTheDocument();
  });
});
