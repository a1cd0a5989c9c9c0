import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { BlockingThrobberProvider } from "../../../components/BlockingThrobber";
import { ConvertModeSidebarProvider } from "../../convert-wizard";
import { LocaleProvider } from "../../i18n";
import { harness, page, plan, reviewRow, settle, type Harness } from "../controller/testHarness";
import type { AudioConvertWizard } from "../controller/useAudioConvertController";
import { AudioConvertScreen } from "./AudioConvertScreen";

afterEach(() => window.localStorage.clear());

function renderScreen(h: Harness, operation: "convert" | "compress" = "convert") {
  const wizard: AudioConvertWizard = { controller: h.controller, settings: h.settings, updateSettings: () => {}, hasClient: true };
  return render(
    <LocaleProvider>
      <ConvertModeSidebarProvider>
        <BlockingThrobberProvider>
          <AudioConvertScreen operation={operation} navigate={() => {}} wizard={wizard} />
        </BlockingThrobberProvider>
      </ConvertModeSidebarProvider>
    </LocaleProvider>,
  );
}

describe("the Norvo mode one-click road", () => {
  it("opens the Review with the empty file's reason instead of ignoring the press", async () => {
    const h = harness();
    const rows = [reviewRow(1), reviewRow(2, { inputFile: "/music/empty.wav", outputFile: "/out/empty.ogg" })];
    h.client.prepareBatch.mockResolvedValue(
      plan({ rowCount: 2, readyRowCount: 2, findings: [{ severity: "warning", code: "source-empty", message: "empty.wav is empty.", rowId: "r2" }] }),
    );
    h.client.getPreparedBatch.mockResolvedValue(page(rows, false));
    h.store.setMany({
      sourceEntries: rows.map((row) => ({ kind: "file", path: row.inputFile, displayName: row.inputFile.split("/").at(-1) })),
      outputPath: "/out",
      step: "setup-output",
    });
    renderScreen(h);

    fireEvent.click(screen.getByRole("button", { name: "Convert 2 files" }));
    await act(settle);

    expect(h.store.get("step", "")).toBe("review");
    expect(screen.getByText("Review output files")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Drop from batch" })).toBeInTheDocument();
    expect(h.client.runConversion).not.toHaveBeenCalled();
  });

  it("still leaves the Review for the Output step when the person switches to Norvo mode there", async () => {
    window.localStorage.setItem("norvo-suite::convert-mode", "advanced");
    const h = harness();
    h.store.setMany({ step: "review", reviewRows: [reviewRow(1)], runTotalCount: 1 });
    renderScreen(h);
    expect(screen.getByText("Review output files")).toBeInTheDocument();

    fireEvent.click(screen.getAllByRole("button", { name: /Norvo/ })[0]!);
    expect(h.store.get("step", "")).toBe("setup-output");
  });
});
