import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { BlockingThrobberProvider } from "../../../../components/BlockingThrobber";
import { FlowStore } from "../../../jobs";
import { ModuleLockQueue } from "../../../sidecar";
import { MetadataController, type MetadataClient } from "../../metadata/MetadataController";
import { MetadataTools } from "../../metadata/MetadataTools";
import { fakeModule } from "../../metadata/testClient";
import { MetadataScreen } from "./MetadataScreen";

const none = async () => null;

async function editorOn(tags: Record<string, string>) {
  const fake = fakeModule([{ path: "/m/a.flac", tags }]);
  const store = new FlowStore();
  const controller = new MetadataController({
    store,
    getClient: () => fake as unknown as MetadataClient,
    dialogs: { pickFiles: async () => [], pickFolder: none, pickOutputFolder: none, saveTagList: none, openTagList: none },
    lockQueue: new ModuleLockQueue(),
  });
  const editor = { controller, tools: new MetadataTools(controller, { pickArtFile: none, pickArtFolder: none }) };
  await controller.loadFromFiles(["/m/a.flac"]);
  const view = render(
    <BlockingThrobberProvider>
      <MetadataScreen editor={editor} />
    </BlockingThrobberProvider>,
  );
  return { controller, store, fake, view };
}

describe("the metadata screen", () => {
  it("tints an edited cell with its old value and counts it as unsaved", async () => {
    const { controller } = await editorOn({ title: "old title" });
    const cell = await screen.findByLabelText("title of /m/a.flac");
    expect(cell).toHaveValue("old title");
    fireEvent.change(cell, { target: { value: "new title" } });
    expect(cell).toHaveAttribute("title", "was: old title");
    expect(cell).toHaveAttribute("data-dirty", "true");
    expect(screen.getByText("1 unsaved")).toBeInTheDocument();
    expect(screen.getByText("1 cell edit. Review before writing.")).toBeInTheDocument();
    // Typing the old text again is no edit at all.
    fireEvent.change(cell, { target: { value: "old title" } });
    expect(cell).not.toHaveAttribute("data-dirty");
    expect(screen.queryByText("1 unsaved")).toBeNull();
    expect(controller.overlay).toEqual({});
  });

  it("names the write by preview-only and holds converted files until a folder is chosen", async () => {
    const { controller, store } = await editorOn({ title: "a" });
    const cell = await screen.findByLabelText("title of /m/a.flac");
    fireEvent.change(cell, { target: { value: "A" } });
    await act(() => controller.prepareReview());
    expect(screen.getByText("Review & write")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Validate 1 file(s)" })).toBeEnabled();
    expect(screen.getByText("Cell edits on 1 selected file(s) · 1 with cell edits. 1 file(s) and 1 tag cell(s) will change. Nothing has been written yet.")).toBeInTheDocument();

    act(() => store.setMany({ dryRun: false, writeMode: "convertPass" }));
    expect(screen.getByRole("button", { name: "Apply changes to 1 file(s)" })).toBeDisabled();
    expect(screen.getByText("Choose an output folder before applying converted files.")).toBeInTheDocument();
    expect(screen.getByText("Not used for converted files. Originals stay in their current folder.")).toBeInTheDocument();
    act(() => store.set("outputFolder", "/out"));
    expect(screen.getByRole("button", { name: "Apply changes to 1 file(s)" })).toBeEnabled();
    expect(screen.getByText("New files use FLAC in the selected folder. Originals are not overwritten.")).toBeInTheDocument();
  });
});
