import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ColumnDef } from "@tanstack/react-table";
import { DataTable } from "../../../components/DataTable";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";
import { formatCount } from "../../../lib/text";
import {
  presetLibraryClient,
  sentenceOf,
  type PresetLibraryClient,
} from "../model/library";
import {
  deepCopy,
  draftKey,
  draftPreset,
  IMPORT_VIRTUALISE_FROM,
  importProgress,
  importQuestion,
  importStopped,
  newPresetId,
  presetView,
  settingsText,
  stageImport,
} from "../model/panel";
import type {
  PresetOperation,
  PresetSettings,
  SavedPreset,
} from "../model/types";
import { validatePreset } from "../model/validate";

export const DEFAULT_APPLY_NOTICE =
  "This replaces this tool's setup settings. Your files and destination stay selected.";

export interface PresetControlsProps {
  operation: PresetOperation;
  /** The tool's current settings. */
  settings: PresetSettings;
  /** Puts settings into the tool; a thrown sentence is shown. */
  onApply: (settings: PresetSettings) => void | Promise<void>;
  applyNotice?: string;
  disabled?: boolean;
  client?: PresetLibraryClient;
}

class Stopped extends Error {}

function SettingsBlock({ label, value }: { label: string; value: unknown }) {
  return (
    <label className="grid min-w-0 gap-1 text-xs font-medium">
      {label}
      <textarea
        readOnly
        aria-label={label}
        value={settingsText(value)}
        rows={8}
        className="ph-no-capture w-full resize-y rounded-md border bg-muted/40 p-2 font-mono text-[11px] leading-snug"
      />
    </label>
  );
}

/** Saving, loading, restoring and moving the named settings of one tool. */
export function PresetControls({
  operation,
  settings,
  onApply,
  applyNotice = DEFAULT_APPLY_NOTICE,
  disabled = false,
  client = presetLibraryClient,
}: PresetControlsProps) {
  const [presets, setPresets] = useState<SavedPreset[]>([]);
  const [expanded, setExpanded] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [selectedId, setSelectedId] = useState("");
  const [name, setName] = useState("");
  const [pendingLoad, setPendingLoad] = useState<SavedPreset | null>(null);
  const [restorePoint, setRestorePoint] = useState<PresetSettings | null>(null);
  const [staged, setStaged] = useState<SavedPreset[] | null>(null);
  const [reviewedId, setReviewedId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [importing, setImporting] = useState(false);
  const [alert, setAlert] = useState("");
  const [status, setStatus] = useState("");

  const busyRef = useRef(false);
  const listRequest = useRef(0);
  const importRun = useRef(0);
  // A save that failed keeps its preset, so pressing Save again with the
  // same content sends the same id and cannot leave two copies behind.
  const retained = useRef<{ key: string; preset: SavedPreset } | null>(null);

  const refresh = useCallback(async () => {
    const request = ++listRequest.current;
    try {
      const listed = await client.listPresets();
      if (request === listRequest.current) setPresets(listed);
    } catch (error) {
      if (request === listRequest.current)
        setAlert(sentenceOf(error) ?? "Presets unavailable.");
      throw error;
    }
  }, [client]);

  useEffect(() => {
    refresh().catch(() => undefined);
  }, [refresh]);

  // Another tool: nothing chosen, staged or pending carries over.
  const firstOperation = useRef(operation);
  useEffect(() => {
    if (firstOperation.current === operation) return;
    firstOperation.current = operation;
    importRun.current += 1;
    setExpanded(false);
    setMoreOpen(false);
    setSelectedId("");
    setPendingLoad(null);
    setRestorePoint(null);
    setStaged(null);
    setReviewedId(null);
  }, [operation]);

  useEffect(() => {
    if (disabled) importRun.current += 1;
  }, [disabled]);

  const run = useCallback(
    async (action: () => Promise<void>, fallback = "Preset action failed.") => {
      if (busyRef.current || disabled) return;
      busyRef.current = true;
      setBusy(true);
      setAlert("");
      setStatus("");
      try {
        await action();
      } catch (error) {
        if (!(error instanceof Stopped))
          setAlert(sentenceOf(error) ?? fallback);
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [disabled],
  );

  const view = useMemo(
    () => presetView(presets, operation, search),
    [presets, operation, search],
  );
  const selected =
    presets.find(
      (preset) => preset.id === selectedId && preset.operation === operation,
    ) ?? null;
  const off = disabled || busy;

  const save = () =>
    void run(async () => {
      const key = draftKey(draftPreset("x", name.trim(), operation, settings));
      const id =
        retained.current?.key === key
          ? retained.current.preset.id
          : newPresetId();
      const draft = draftPreset(id, name, operation, settings);
      const checked = validatePreset(draft);
      if (!checked.ok) throw new Error(checked.error);
      retained.current = { key, preset: checked.value };
      const stored = await client.savePreset(checked.value);
      retained.current = null;
      await refresh();
      setSelectedId(stored.id);
      setName("");
      setStatus(`Saved ${stored.name}.`);
    });

  const apply = () => {
    const preset = pendingLoad;
    if (!preset || preset.operation !== operation) return;
    void run(async () => {
      const checked = validatePreset(preset);
      if (!checked.ok) throw new Error(checked.error);
      const previous = deepCopy(settings);
      await onApply(deepCopy(checked.value.settings));
      setRestorePoint(previous);
      setPendingLoad(null);
      setStatus(
        `Loaded ${checked.value.name}. Review the restored settings before continuing.`,
      );
    }, "Preset could not be loaded.");
  };

  const restore = () =>
    void run(async () => {
      if (!restorePoint) return;
      await onApply(deepCopy(restorePoint));
      setRestorePoint(null);
      setStatus("Previous settings restored.");
    }, "Settings could not be restored.");

  const exportSelected = () =>
    void run(async () => {
      if (!selected) return;
      if (await client.exportPreset(selected)) setStatus("Preset exported.");
    });

  const chooseImport = () =>
    void run(async () => {
      const loaded = await client.importPresetFile();
      if (!loaded) return;
      setStaged(stageImport(loaded));
      setReviewedId(null);
    });

  const importStaged = () => {
    const list = staged;
    if (!list) return;
    void run(async () => {
      const token = ++importRun.current;
      setImporting(true);
      try {
        let done = 0;
        for (const preset of list) {
          if (token !== importRun.current) break;
          await client.savePreset(preset);
          done += 1;
          setStatus(importProgress(done, list.length));
        }
        if (token !== importRun.current && done < list.length) {
          setStatus(importStopped(done, list.length));
          throw new Stopped();
        }
      } finally {
        setImporting(false);
      }
      setStaged(null);
      setReviewedId(null);
      await refresh();
    });
  };

  const stopImport = () => {
    importRun.current += 1;
  };

  const reviewed = staged?.find((preset) => preset.id === reviewedId) ?? null;
  const importColumns = useMemo<ColumnDef<SavedPreset, unknown>[]>(
    () => [
      {
        id: "name",
        header: "Name",
        accessorFn: (preset) => preset.name,
        cell: ({ row }) => (
          <span className="ph-no-capture">{row.original.name}</span>
        ),
      },
      { id: "tool", header: "Tool", accessorFn: (preset) => preset.operation },
      {
        id: "result",
        header: "Result",
        accessorFn: () => "New saved copy",
        enableGlobalFilter: false,
      },
      {
        id: "settings",
        header: "Settings",
        enableGlobalFilter: false,
        cell: ({ row }) => (
          <Button
            size="xs"
            variant="outline"
            onClick={() => setReviewedId(row.original.id)}
          >
            Review {row.original.name}
          </Button>
        ),
      },
    ],
    [],
  );

  return (
    <section
      aria-label="Presets"
      data-slot="preset-controls"
      className="grid gap-2 rounded-lg border p-3"
    >
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-semibold">Presets</h3>
        <Button
          size="sm"
          variant="outline"
          aria-expanded={expanded}
          disabled={busy}
          onClick={() => setExpanded((open) => !open)}
        >
          Saved presets
        </Button>
        {restorePoint && (
          <Button size="sm" variant="outline" disabled={off} onClick={restore}>
            Restore previous settings
          </Button>
        )}
      </div>

      {expanded && (
        <div className="grid gap-2">
          {view.showSearch && (
            <Input
              aria-label="Search presets"
              placeholder="Search presets"
              value={search}
              disabled={off}
              onChange={(event) => setSearch(event.target.value)}
            />
          )}
          <div className="flex flex-wrap items-center gap-2">
            <select
              aria-label="Choose preset"
              className="ph-no-capture h-8 min-w-48 flex-1 rounded-md border bg-background px-2 text-sm"
              value={selected ? selected.id : ""}
              disabled={off}
              onChange={(event) => setSelectedId(event.target.value)}
            >
              <option value="">
                {view.total === 0 ? "No saved presets" : "Choose preset"}
              </option>
              {view.shown.map((preset) => (
                <option key={preset.id} value={preset.id}>
                  {preset.name}
                </option>
              ))}
            </select>
            <Button
              size="sm"
              disabled={off || !selected}
              onClick={() => setPendingLoad(selected)}
            >
              Load preset
            </Button>
          </div>
          {view.truncated && (
            <p className="text-xs text-muted-foreground">
              Showing up to 100 matches. Search by name to find more presets.
            </p>
          )}
          <div className="flex flex-wrap items-center gap-2">
            <Input
              aria-label="New preset name"
              placeholder="Name your preset"
              maxLength={100}
              value={name}
              disabled={off}
              onChange={(event) => setName(event.target.value)}
              className="ph-no-capture"
            />
            <Button
              size="sm"
              disabled={off || name.trim() === ""}
              onClick={save}
            >
              Save preset
            </Button>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <Button
              size="sm"
              variant="ghost"
              aria-expanded={moreOpen}
              disabled={off}
              onClick={() => setMoreOpen((open) => !open)}
            >
              More preset actions
            </Button>
            {moreOpen && (
              <>
                <Button
                  size="sm"
                  variant="outline"
                  disabled={off || !selected}
                  onClick={exportSelected}
                >
                  Export
                </Button>
                <Button
                  size="sm"
                  variant="outline"
                  disabled={off}
                  onClick={chooseImport}
                >
                  Import
                </Button>
                <Button
                  size="sm"
                  variant="outline"
                  disabled={off}
                  onClick={() => void run(refresh)}
                >
                  Refresh presets
                </Button>
              </>
            )}
          </div>
        </div>
      )}

      {pendingLoad && (
        <div
          role="group"
          aria-label={`Load ${pendingLoad.name}?`}
          className="grid gap-2 rounded-md border bg-muted/30 p-2"
        >
          <p className="ph-no-capture text-sm font-medium">
            Load {pendingLoad.name}?
          </p>
          <p className="text-xs text-muted-foreground">{applyNotice}</p>
          <div className="grid gap-2 sm:grid-cols-2">
            <SettingsBlock label="Current settings" value={settings} />
            <SettingsBlock
              label="Preset settings"
              value={pendingLoad.settings}
            />
          </div>
          <div className="flex gap-2">
            <Button size="sm" disabled={off} onClick={apply}>
              Apply settings
            </Button>
            <Button
              size="sm"
              variant="outline"
              disabled={off}
              onClick={() => setPendingLoad(null)}
            >
              Cancel
            </Button>
          </div>
        </div>
      )}

      {staged && (
        <div
          role="group"
          aria-label="Import presets"
          className="grid gap-2 rounded-md border bg-muted/30 p-2"
        >
          <p className="text-sm">{importQuestion(staged, operation)}</p>
          <DataTable
            columns={importColumns}
            data={staged}
            getRowId={(preset) => preset.id}
            enableGlobalFilter
            globalFilterPlaceholder="Search presets"
            emptyMessage="No presets match your search."
            virtualizationThreshold={IMPORT_VIRTUALISE_FROM - 1}
          />
          {reviewed && (
            <SettingsBlock
              label="Imported preset settings"
              value={reviewed.settings}
            />
          )}
          <div className="flex gap-2">
            <Button size="sm" disabled={off} onClick={importStaged}>
              Import {formatCount(staged.length)} presets
            </Button>
            {importing ? (
              <Button size="sm" variant="outline" onClick={stopImport}>
                Stop import
              </Button>
            ) : (
              <Button
                size="sm"
                variant="outline"
                disabled={off}
                onClick={() => setStaged(null)}
              >
                Cancel
              </Button>
            )}
          </div>
        </div>
      )}

      {alert && (
        <Alert variant="error">
          <AlertDescription>{alert}</AlertDescription>
        </Alert>
      )}
      {status && (
        <p role="status" className="text-xs text-muted-foreground">
          {status}
        </p>
      )}
    </section>
  );
}
