import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { PresetLibraryClient } from "../model/library";
import type { SavedPreset } from "../model/types";
import { PresetControls } from "./PresetControls";

const clipSettings = { start: 1, end: 5, width: 320, fps: 12, format: "gif" };

function clip(
  id: string,
  name: string,
  settings: Record<string, unknown> = clipSettings,
): SavedPreset {
  return {
    id,
    name,
    description: "",
    revision: 1,
    operation: "video.clip",
    settings,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A preset service in memory: saves upsert by id, like the real one. */
function memoryClient(initial: SavedPreset[] = []) {
  const store = new Map(initial.map((preset) => [preset.id, preset]));
  const client = {
    listPresets: vi.fn(async () => [...store.values()]),
    savePreset: vi.fn(async (preset: SavedPreset) => {
      store.set(preset.id, preset);
      return preset;
    }),
    exportPreset: vi.fn(async () => true),
    importPresetFile: vi.fn(async (): Promise<SavedPreset[] | null> => null),
  } satisfies PresetLibraryClient;
  return { client, store };
}

async function openPanel(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole("button", { name: "Saved presets" }));
}

describe("PresetControls", () => {
  it("retries a failed save under the same id, and a changed one under a new id", async () => {
    const user = userEvent.setup();
    const { client } = memoryClient();
    client.savePreset.mockRejectedValueOnce(
      "Preset service timed out. Check the preset library before retrying a save.",
    );
    const view = render(
      <PresetControls
        operation="video.clip"
        settings={clipSettings}
        onApply={() => undefined}
        client={client}
      />,
    );
    await openPanel(user);
    await user.type(
      screen.getByRole("textbox", { name: "New preset name" }),
      "Short gif",
    );
    await user.click(screen.getByRole("button", { name: "Save preset" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Preset service timed out. Check the preset library before retrying a save.",
    );

    await user.click(screen.getByRole("button", { name: "Save preset" }));
    await screen.findByText("Saved Short gif.");
    const [first, second] = client.savePreset.mock.calls.map(
      ([preset]) => preset,
    );
    expect(second!.id).toBe(first!.id);
    expect(first!.id).toMatch(/^user_[0-9a-f-]{36}$/);
    expect(
      screen.getByRole("combobox", { name: "Choose preset" }),
    ).toHaveDisplayValue("Short gif");
    expect(
      screen.getByRole("textbox", { name: "New preset name" }),
    ).toHaveValue("");

    client.savePreset.mockRejectedValueOnce(
      new Error("Preset service failed."),
    );
    await user.type(
      screen.getByRole("textbox", { name: "New preset name" }),
      "Wide gif",
    );
    await user.click(screen.getByRole("button", { name: "Save preset" }));
    await screen.findByText("Preset service failed.");
    view.rerender(
      <PresetControls
        operation="video.clip"
        settings={{ ...clipSettings, width: 640 }}
        onApply={() => undefined}
        client={client}
      />,
    );
    await user.click(screen.getByRole("button", { name: "Save preset" }));
    await screen.findByText("Saved Wide gif.");
    const [, , third, fourth] = client.savePreset.mock.calls.map(
      ([preset]) => preset,
    );
    expect(fourth!.id).not.toBe(third!.id);
    expect(fourth!.settings.width).toBe(640);
  });

  it("loads after showing both settings, then restores the previous ones", async () => {
    const user = userEvent.setup();
    const { client } = memoryClient([
      clip("user_a", "Loop", { ...clipSettings, fps: 24 }),
      {
        ...clip("user_b", "Other tool"),
        operation: "video.streams",
        settings: { streamIndex: 1 },
      },
    ]);
    const onApply = vi.fn();
    render(
      <PresetControls
        operation="video.clip"
        settings={clipSettings}
        onApply={onApply}
        client={client}
      />,
    );
    await openPanel(user);
    const chooser = screen.getByRole("combobox", { name: "Choose preset" });
    await waitFor(() =>
      expect(within(chooser).getAllByRole("option")).toHaveLength(2),
    );
    expect(within(chooser).queryByText("Other tool")).toBeNull();
    await user.selectOptions(chooser, "user_a");
    await user.click(screen.getByRole("button", { name: "Load preset" }));

    const confirm = screen.getByRole("group", { name: "Load Loop?" });
    expect(
      within(confirm).getByText(
        "This replaces this tool's setup settings. Your files and destination stay selected.",
      ),
    ).toBeInTheDocument();
    expect(
      JSON.parse(
        within(confirm).getByRole<HTMLTextAreaElement>("textbox", {
          name: "Current settings",
        }).value,
      ),
    ).toEqual(clipSettings);
    expect(
      within(confirm).getByRole<HTMLTextAreaElement>("textbox", {
        name: "Preset settings",
      }).value,
    ).toContain('  "fps": 24');
    await user.click(
      within(confirm).getByRole("button", { name: "Apply settings" }),
    );
    expect(onApply).toHaveBeenCalledWith({ ...clipSettings, fps: 24 });
    expect(
      await screen.findByText(
        "Loaded Loop. Review the restored settings before continuing.",
      ),
    ).toBeInTheDocument();

    await user.click(
      screen.getByRole("button", { name: "Restore previous settings" }),
    );
    expect(onApply).toHaveBeenLastCalledWith(clipSettings);
    expect(
      await screen.findByText("Previous settings restored."),
    ).toBeInTheDocument();
    expect(
      screen.queryByRole("button", { name: "Restore previous settings" }),
    ).toBeNull();
  });

  it("shows an apply failure's sentence and keeps no restore point", async () => {
    const user = userEvent.setup();
    const { client } = memoryClient([clip("user_a", "Loop")]);
    const onApply = vi.fn(() => {
      throw new Error("This preset needs a soundfont that is not installed.");
    });
    render(
      <PresetControls
        operation="video.clip"
        settings={clipSettings}
        onApply={onApply}
        client={client}
      />,
    );
    await openPanel(user);
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(2));
    await user.selectOptions(
      screen.getByRole("combobox", { name: "Choose preset" }),
      "user_a",
    );
    await user.click(screen.getByRole("button", { name: "Load preset" }));
    await user.click(screen.getByRole("button", { name: "Apply settings" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "This preset needs a soundfont that is not installed.",
    );
    expect(
      screen.queryByRole("button", { name: "Restore previous settings" }),
    ).toBeNull();
  });

  it("stops an import after 3 of 10 and resumes it under the same ids", async () => {
    const user = userEvent.setup();
    const { client, store } = memoryClient();
    const file = Array.from({ length: 10 }, (_, index) =>
      clip(`file_${index}`, `Clip ${index}`),
    );
    file[9] = {
      ...file[9]!,
      operation: "video.streams",
      settings: { streamIndex: 0 },
    };
    client.importPresetFile.mockResolvedValue(file);
    const gates: ReturnType<typeof deferred<void>>[] = [];
    client.savePreset.mockImplementation(async (preset) => {
      const gate = deferred<void>();
      gates.push(gate);
      await gate.promise;
      store.set(preset.id, preset);
      return preset;
    });
    render(
      <PresetControls
        operation="video.clip"
        settings={clipSettings}
        onApply={() => undefined}
        client={client}
      />,
    );
    await openPanel(user);
    await user.click(
      screen.getByRole("button", { name: "More preset actions" }),
    );
    await user.click(screen.getByRole("button", { name: "Import" }));
    expect(
      await screen.findByText(
        "Import 10 presets as new copies? Existing presets stay unchanged. 1 are for other tools.",
      ),
    ).toBeInTheDocument();
    expect(screen.getAllByText("New saved copy")).toHaveLength(10);

    await user.click(screen.getByRole("button", { name: "Import 10 presets" }));
    for (let index = 0; index < 3; index += 1) {
      await waitFor(() => expect(gates).toHaveLength(index + 1));
      if (index === 2)
        await user.click(screen.getByRole("button", { name: "Stop import" }));
      await act(async () => gates[index]!.resolve());
    }
    expect(
      await screen.findByText(
        "Stopped after 3 of 10 presets. Saved copies remain. Retry resumes with the same IDs.",
      ),
    ).toBeInTheDocument();
    const firstRun = client.savePreset.mock.calls.map(([preset]) => preset.id);
    expect(firstRun).toHaveLength(3);
    expect(firstRun.every((id) => id.startsWith("user_"))).toBe(true);

    client.savePreset.mockImplementation(async (preset) => {
      store.set(preset.id, preset);
      return preset;
    });
    await user.click(screen.getByRole("button", { name: "Import 10 presets" }));
    await waitFor(() =>
      expect(
        screen.queryByRole("group", { name: "Import presets" }),
      ).toBeNull(),
    );
    const secondRun = client.savePreset.mock.calls
      .slice(3)
      .map(([preset]) => preset.id);
    expect(secondRun.slice(0, 3)).toEqual(firstRun);
    expect(store.size).toBe(10);
    expect(
      [...store.values()].every(
        (preset) => preset.revision === 1 && !preset.id.startsWith("file_"),
      ),
    ).toBe(true);
  });

  it("forgets the selection, pending load and staged import when the tool changes", async () => {
    const user = userEvent.setup();
    const { client } = memoryClient([clip("user_a", "Loop")]);
    client.importPresetFile.mockResolvedValue([clip("f", "From file")]);
    const view = render(
      <PresetControls
        operation="video.clip"
        settings={clipSettings}
        onApply={() => undefined}
        client={client}
      />,
    );
    await openPanel(user);
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(2));
    await user.selectOptions(
      screen.getByRole("combobox", { name: "Choose preset" }),
      "user_a",
    );
    await user.click(screen.getByRole("button", { name: "Load preset" }));
    await user.click(
      screen.getByRole("button", { name: "More preset actions" }),
    );
    await user.click(screen.getByRole("button", { name: "Import" }));
    await screen.findByRole("group", { name: "Import presets" });

    view.rerender(
      <PresetControls
        operation="video.streams"
        settings={{ streamIndex: 0 }}
        onApply={() => undefined}
        client={client}
      />,
    );
    expect(screen.queryByRole("group", { name: "Load Loop?" })).toBeNull();
    expect(screen.queryByRole("group", { name: "Import presets" })).toBeNull();
    expect(
      screen.queryByRole("combobox", { name: "Choose preset" }),
    ).toBeNull();
    await openPanel(user);
    expect(
      screen.getByRole("combobox", { name: "Choose preset" }),
    ).toHaveDisplayValue("No saved presets");
  });

  it("uses only the latest list answer", async () => {
    const user = userEvent.setup();
    const first = deferred<SavedPreset[]>();
    const second = deferred<SavedPreset[]>();
    const { client } = memoryClient();
    client.listPresets
      .mockReturnValueOnce(first.promise)
      .mockReturnValueOnce(second.promise);
    render(
      <PresetControls
        operation="video.clip"
        settings={clipSettings}
        onApply={() => undefined}
        client={client}
      />,
    );
    await openPanel(user);
    await user.click(
      screen.getByRole("button", { name: "More preset actions" }),
    );
    await user.click(screen.getByRole("button", { name: "Refresh presets" }));
    await act(async () => second.resolve([clip("new", "Newer")]));
    await act(async () => first.resolve([clip("old", "Older")]));
    const chooser = screen.getByRole("combobox", { name: "Choose preset" });
    expect(within(chooser).queryByText("Older")).toBeNull();
    expect(within(chooser).getByText("Newer")).toBeInTheDocument();
  });

  it("searches above eight presets and lists at most the first 100", async () => {
    const user = userEvent.setup();
    const many = Array.from({ length: 120 }, (_, index) =>
      clip(`p${index}`, index === 110 ? "Sunset loop" : `Clip ${index}`),
    );
    const { client } = memoryClient(many);
    render(
      <PresetControls
        operation="video.clip"
        settings={clipSettings}
        onApply={() => undefined}
        client={client}
      />,
    );
    await openPanel(user);
    const chooser = screen.getByRole("combobox", { name: "Choose preset" });
    await waitFor(() =>
      expect(within(chooser).getAllByRole("option")).toHaveLength(101),
    );
    expect(
      screen.getByText(
        "Showing up to 100 matches. Search by name to find more presets.",
      ),
    ).toBeInTheDocument();
    await user.type(
      screen.getByRole("textbox", { name: "Search presets" }),
      "SUNSET",
    );
    expect(
      within(chooser)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual(["Choose preset", "Sunset loop"]);
  });

  it("shows the host's sentence when listing fails, and nothing else runs meanwhile", async () => {
    const user = userEvent.setup();
    const { client } = memoryClient();
    client.listPresets.mockRejectedValueOnce(
      "Preset service is not installed.",
    );
    render(
      <PresetControls
        operation="video.clip"
        settings={clipSettings}
        onApply={() => undefined}
        client={client}
      />,
    );
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Preset service is not installed.",
    );

    const gate = deferred<boolean>();
    client.exportPreset.mockReturnValueOnce(gate.promise);
    client.listPresets.mockResolvedValue([clip("user_a", "Loop")]);
    await openPanel(user);
    await user.click(
      screen.getByRole("button", { name: "More preset actions" }),
    );
    await user.click(screen.getByRole("button", { name: "Refresh presets" }));
    await user.selectOptions(
      await screen.findByRole("combobox", { name: "Choose preset" }),
      "user_a",
    );
    await user.click(screen.getByRole("button", { name: "Export" }));
    expect(screen.getByRole("button", { name: "Import" })).toBeDisabled();
    expect(
      screen.getByRole("button", { name: "Saved presets" }),
    ).toBeDisabled();
    await act(async () => gate.resolve(true));
    expect(await screen.findByText("Preset exported.")).toBeInTheDocument();
    expect(client.exportPreset).toHaveBeenCalledTimes(1);
  });
});
