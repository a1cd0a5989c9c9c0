import { Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { SettingsSectionCard } from "../../../components/PageHeader";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";
import { userErrorMessage, type AudioSidecarHost } from "../../sidecar";
import type { AudioConvertSettings } from "../model/convertSettings";
import { presetSettingsToSave, presetSummary, readSavedPresetList, type SavedConvertPreset, type SavedPresetList } from "./savedPresets";

const DESCRIPTION =
  "Save global defaults for existing-file choices, duplicate handling, and CPU usage. For complete output presets and portable files, use Presets in Convert or the tool setup. Applying these defaults updates Settings and any open Convert window.";

export function SavedPresetsCard({
  client,
  convertSettings,
  onApply,
}: {
  client: AudioSidecarHost | null;
  convertSettings: AudioConvertSettings;
  onApply: (preset: SavedConvertPreset) => void;
}) {
  const [list, setList] = useState<SavedPresetList>({ presets: [] });
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");

  const reload = useCallback(async () => {
    if (!client) return;
    try {
      setList(readSavedPresetList(await client.listSavedPresets({})));
    } catch (caught) {
      setError(userErrorMessage(caught, "audio-presets"));
    }
  }, [client]);

  useEffect(() => {
    void reload();
  }, [reload]);

  if (!client) {
    return (
      <SettingsSectionCard aria-label="Saved convert presets" title="Saved convert presets" description={DESCRIPTION}>
        <p className="text-sm text-muted-foreground">Saved presets require the desktop app and a running audio sidecar.</p>
      </SettingsSectionCard>
    );
  }

  const save = async () => {
    const trimmed = name.trim();
    setStatus("");
    setError("");
    if (trimmed === "") {
      setError("Enter a name for this preset.");
      return;
    }
    setBusy(true);
    try {
      await client.savePreset({ name: trimmed, outputFormat: "mp3", settings: presetSettingsToSave(convertSettings) });
      setName("");
      setStatus(`Saved “${trimmed}”.`);
      await reload();
    } catch (caught) {
      setError(userErrorMessage(caught, "audio-presets"));
    } finally {
      setBusy(false);
    }
  };

  const remove = async (preset: SavedConvertPreset) => {
    setStatus("");
    setError("");
    setBusy(true);
    try {
      await client.deletePreset({ id: preset.id });
      await reload();
      setStatus("Preset deleted.");
    } catch (caught) {
      setError(userErrorMessage(caught, "audio-presets"));
    } finally {
      setBusy(false);
    }
  };

  const apply = (preset: SavedConvertPreset) => {
    setError("");
    onApply(preset);
    setStatus(`Applied “${preset.name}”. Open Convert to use the output format.`);
  };

  return (
    <SettingsSectionCard aria-label="Saved convert presets" title="Saved convert presets" description={DESCRIPTION}>
      <div className="grid gap-4">
        {list.presets.length === 0 ? (
          <p className="text-sm text-muted-foreground">No saved presets yet.</p>
        ) : (
          <ul className="grid gap-2" aria-label="Saved presets">
            {list.presets.map((preset) => (
              <li key={preset.id} className="flex items-center gap-3 rounded-md border p-2">
                <div className="grid min-w-0 flex-1">
                  <span className="truncate text-sm font-medium">{preset.name}</span>
                  <span className="text-xs text-muted-foreground">{presetSummary(preset)}</span>
                </div>
                <Button variant="outline" size="sm" disabled={busy} onClick={() => apply(preset)}>
                  Apply
                </Button>
                <Button variant="ghost" size="icon-sm" disabled={busy} aria-label={`Delete preset ${preset.name}`} onClick={() => void remove(preset)}>
                  <Trash2 />
                </Button>
              </li>
            ))}
          </ul>
        )}
        {list.storagePath && <p className="text-xs text-muted-foreground ph-no-capture">Stored at {list.storagePath}</p>}
        <div className="grid gap-1 text-sm">
          <label htmlFor="audio-preset-name" className="font-medium">
            Save current Convert defaults as
          </label>
          <div className="flex gap-2">
            <Input
              id="audio-preset-name"
              value={name}
              maxLength={200}
              placeholder="e.g. Archive FLAC, Phone MP3"
              onChange={(event) => setName(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter" && !busy && name !== "") void save();
              }}
            />
            <Button disabled={busy || name === ""} onClick={() => void save()}>
              Save preset
            </Button>
          </div>
          <p className="text-xs text-muted-foreground">
            Saves existing-file choices, duplicate handling, validation, CPU usage, and the default save folder. Output format is saved as MP3 unless you apply from a preset that used another format.
          </p>
        </div>
        {status && (
          <p role="status" className="text-sm">
            {status}
          </p>
        )}
        {error && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
      </div>
    </SettingsSectionCard>
  );
}
