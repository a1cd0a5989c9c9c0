import type { ColumnDef, RowSelectionState } from "@tanstack/react-table";
import { useMemo, useState } from "react";
import { DataTable } from "../../../components/DataTable";
import { PathDisplayProvider, PathLinkText } from "../../../components/PathText";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Progress } from "../../../components/ui/controls";
import { Tooltip } from "../../../components/ui/tooltip";
import { PresetControls, type PresetLibraryClient } from "../../presets";
import { LoudnessTargetControls } from "../components/LoudnessTargetControls";
import type { CatalogScanResult } from "../model/discover";
import { readCatalogSettings } from "../model/settings";
import { TabApplyResult } from "./ApplyResultCard";
import { ApplyErrorCard, useLevelApply } from "./findingShared";
import { levelNoteColumn, levelPathColumn } from "./levelColumns";
import {
  ffmpegMissing,
  isMeasured,
  levelText,
  loudnessChoiceFromPreset,
  loudnessChoiceFromSettings,
  loudnessPayload,
  reduceScanByLoudness,
  unmeasuredNotice,
  type LoudnessChoice,
} from "./levelModel";
import type { CatalogReviewApi } from "./reviewApi";
import { journalBaseDirOption, type LoudnessMeasurement } from "./reviewModel";

export const REENCODE_TOOLTIP = "Default writes ReplayGain tags using the target LUFS. Re-encoding rewrites the audio.";
export const REENCODE_WARNING =
  "⚠ Re-encoding rewrites the audio. Loop points may shift slightly; originals are kept beside the file as .bak so you can revert manually.";

function measuredSelection(measurements: readonly LoudnessMeasurement[]): RowSelectionState {
  return Object.fromEntries(measurements.filter(isMeasured).map((measurement) => [measurement.path, true]));
}

export interface LoudnessTabProps {
  measurements: LoudnessMeasurement[];
  scanResult: CatalogScanResult | null;
  api: Pick<CatalogReviewApi, "applyLoudness" | "catalogMarkApplied" | "revertApplyJournal" | "onEvent">;
  onApplied: (reduced: CatalogScanResult | null) => void;
  presetClient?: PresetLibraryClient;
}

export function LoudnessTab({ measurements, scanResult, api, onApplied, presetClient }: LoudnessTabProps) {
  const { busy, outcome, error, progress, run } = useLevelApply(api, "loudness", onApplied);
  const [choice, setChoice] = useState<LoudnessChoice>(() => loudnessChoiceFromSettings(readCatalogSettings()));
  // A new list starts over with every measured file chosen.
  const [selectionState, setSelectionState] = useState(() => ({ measurements, selection: measuredSelection(measurements) }));
  let selection = selectionState.selection;
  if (selectionState.measurements !== measurements) {
    selection = measuredSelection(measurements);
    setSelectionState({ measurements, selection });
  }
  const selected = measurements.filter((measurement) => isMeasured(measurement) && selection[measurement.path]).map((measurement) => measurement.path);
  const anyMeasured = measurements.some(isMeasured);
  const missingFfmpeg = ffmpegMissing(measurements);
  const unmeasured = missingFfmpeg ? null : unmeasuredNotice(measurements);

  const columns = useMemo<ColumnDef<LoudnessMeasurement, unknown>[]>(
    () => [
      levelPathColumn(),
      { id: "integrated", header: "Integrated", accessorFn: (m) => m.integratedLufs ?? -Infinity, cell: ({ row }) => levelText(row.original.integratedLufs, "LUFS") },
      { id: "lra", header: "LRA", accessorFn: (m) => m.loudnessRangeLu ?? -Infinity, cell: ({ row }) => levelText(row.original.loudnessRangeLu, "LU") },
      { id: "peak", header: "True peak", accessorFn: (m) => m.truePeakDbtp ?? -Infinity, cell: ({ row }) => levelText(row.original.truePeakDbtp, "dBTP") },
      levelNoteColumn(),
    ],
    [],
  );
  const shownPaths = useMemo(() => measurements.map((measurement) => measurement.path), [measurements]);

  const apply = () => {
    if (selected.length === 0) return;
    const settings = readCatalogSettings();
    void run({
      send: () => api.applyLoudness({ ...loudnessPayload(choice, selected), ...journalBaseDirOption(settings) }),
      reduce: (done) => reduceScanByLoudness(scanResult, done),
    });
  };

  const result = outcome && <TabApplyResult key="apply-result" outcome={outcome} error={error} api={api} onUndone={() => onApplied(null)} />;
  const errorCard = result ?? (error && <ApplyErrorCard key="apply-error" error={error} />);

  if (measurements.length === 0) {
    return (
      <div className="grid gap-3" data-slot="loudness-tab">
        <p className="text-sm text-muted-foreground">No audio files measured. Enable Measure loudness in Discover, then scan again.</p>
        {errorCard}
      </div>
    );
  }
  return (
    <div className="grid gap-3" data-slot="loudness-tab">
      <PresetControls
        operation="cleanup.loudness"
        settings={{ target: choice.target, targetLufs: choice.targetLufs, reencode: choice.reencode }}
        onApply={(settings) => setChoice((current) => loudnessChoiceFromPreset(current, settings))}
        disabled={busy}
        {...(presetClient ? { client: presetClient } : {})}
      />
      <Card>
        <CardPanel className="grid gap-3 text-sm">
          <div className="flex flex-wrap items-center gap-4">
            <fieldset disabled={busy} className="flex flex-wrap items-center gap-2">
              <span className="font-medium">Target</span>
              <LoudnessTargetControls
                size="sm"
                target={choice.target}
                targetLufs={choice.targetLufs}
                onTargetChange={(target, lufs) => setChoice((current) => ({ ...current, target, targetLufs: lufs }))}
                onTargetLufsChange={(lufs) => setChoice((current) => ({ ...current, targetLufs: lufs }))}
              />
            </fieldset>
            <Tooltip content={REENCODE_TOOLTIP}>
              <label className="flex items-center gap-2">
                <input
                  type="checkbox"
                  role="switch"
                  checked={choice.reencode}
                  disabled={busy}
                  onChange={(event) => {
                    const reencode = event.target.checked;
                    setChoice((current) => ({ ...current, reencode }));
                  }}
                />
                Re-encode (destructive)
              </label>
            </Tooltip>
            <Button size="sm" disabled={busy || selected.length === 0 || !anyMeasured} onClick={apply}>
              {busy ? "Applying…" : `Apply to ${selected.length}`}
            </Button>
          </div>
          {choice.reencode && <p className="text-warning">{REENCODE_WARNING}</p>}
        </CardPanel>
      </Card>
      {busy && progress && (
        <Card data-slot="loudness-progress">
          <CardHeader>
            <CardTitle>Applying loudness</CardTitle>
          </CardHeader>
          <CardPanel className="grid gap-2 text-sm">
            <span className="tabular-nums">{`${progress.completed}/${progress.total}`}</span>
            {progress.currentPath && <PathLinkText path={progress.currentPath} />}
            <Progress value={progress.total > 0 ? Math.round((progress.completed / progress.total) * 100) : 0} />
          </CardPanel>
        </Card>
      )}
      {missingFfmpeg ? (
        <Alert variant="warning">
          <AlertTitle>ffmpeg was not found</AlertTitle>
          <AlertDescription>ffmpeg was not found, so no audio could be measured. Reinstalling Norvo Suite should restore it, then re-scan.</AlertDescription>
        </Alert>
      ) : (
        unmeasured && (
          <Alert variant="warning">
            <AlertTitle>{unmeasured}</AlertTitle>
            <AlertDescription>See the Note column for per-file errors.</AlertDescription>
          </Alert>
        )
      )}
      {errorCard}
      <PathDisplayProvider paths={shownPaths}>
        <DataTable
          columns={columns}
          data={measurements}
          getRowId={(measurement) => measurement.path}
          enableRowSelection={(row) => isMeasured(row.original)}
          rowSelection={selection}
          onRowSelectionChange={(change) =>
            setSelectionState((state) => ({ ...state, selection: typeof change === "function" ? change(state.selection) : change }))
          }
          enableGlobalFilter
          globalFilterPlaceholder="Search measured files…"
          emptyMessage="No audio files measured."
        />
      </PathDisplayProvider>
    </div>
  );
}
