import { useState } from "react";
import { PathDisplayProvider, PathLinkText } from "../../../components/PathText";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Input } from "../../../components/ui/controls";
import { userErrorMessage } from "../../sidecar";
import { PresetControls, type PresetLibraryClient } from "../../presets";
import type { CatalogScanResult } from "../model/discover";
import { readCatalogSettings, type RenameTemplate } from "../model/settings";
import { TabApplyResult } from "./ApplyResultCard";
import { ApplyErrorCard, useMounted } from "./findingShared";
import {
  hasWarning,
  outcomeOfRename,
  pageCount,
  pageLabel,
  pageRows,
  reduceScanByRenames,
  renameChoiceFromPreset,
  renameChoiceFromSettings,
  renamedFiles,
  renameItemIds,
  renamePlanPayload,
  renamePlanSummary,
  RENAME_TOKENS,
  rowsToApply,
  type RenameChoice,
  type RenamePlan,
  type RenamePlanRow,
} from "./renameModel";
import { markCatalogApplied, type CatalogReviewApi } from "./reviewApi";
import { journalBaseDirOption, type ApplyOutcome } from "./reviewModel";

export interface RenameTabProps {
  candidates: string[];
  scanResult: CatalogScanResult | null;
  api: Pick<CatalogReviewApi, "planRename" | "applyRename" | "catalogMarkApplied" | "revertApplyJournal" | "revertRenameJournal">;
  onApplied: (reduced: CatalogScanResult | null) => void;
  presetClient?: PresetLibraryClient;
}

function RowStatus({ row }: { row: RenamePlanRow }) {
  if (hasWarning(row)) return <Badge variant="warning">{row.warning}</Badge>;
  if (row.changed) return <Badge variant="success">will rename</Badge>;
  return <span className="text-muted-foreground">no change</span>;
}

function TextField({ label, value, placeholder, disabled, onChange }: { label: string; value: string; placeholder?: string; disabled: boolean; onChange: (value: string) => void }) {
  return (
    <label className="grid gap-1">
      <span className="font-medium">{label}</span>
      <Input value={value} placeholder={placeholder} disabled={disabled} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

function SwitchField({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label className="flex items-center gap-2">
      <input type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
}

export function RenameTab({ candidates, scanResult, api, onApplied, presetClient }: RenameTabProps) {
  const mounted = useMounted();
  const [choice, setChoice] = useState<RenameChoice>(() => renameChoiceFromSettings(readCatalogSettings()));
  const [plan, setPlan] = useState<RenamePlan | null>(null);
  const [page, setPage] = useState(1);
  const [planning, setPlanning] = useState(false);
  const [applying, setApplying] = useState(false);
  const [outcome, setOutcome] = useState<ApplyOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const busy = planning || applying;
  const toApply = plan ? rowsToApply(plan) : [];

  const setTemplate = (change: Partial<RenameTemplate>) => setChoice((current) => ({ ...current, template: { ...current.template, ...change } }));

  const preview = async () => {
    setPlanning(true);
    setError(null);
    try {
      const next = await api.planRename(renamePlanPayload(candidates, choice));
      if (!mounted.current) return;
      setPlan(next);
      setPage(1);
    } catch (failure) {
      if (mounted.current) setError(userErrorMessage(failure, "cleanup-rename-plan"));
    } finally {
      if (mounted.current) setPlanning(false);
    }
  };

  const apply = async () => {
    if (toApply.length === 0) return;
    setApplying(true);
    setError(null);
    try {
      const reply = await api.applyRename({ rows: toApply, ...journalBaseDirOption(readCatalogSettings()) });
      if (!mounted.current) return;
      setOutcome(outcomeOfRename(reply));
      // The plan's names are spent once applied; a new preview starts from the files as they are now.
      setPlan(null);
      const renamed = renamedFiles(reply);
      if (reply.ok > 0) {
        // The items close before the review reloads, or the reload would list them again.
        try {
          await markCatalogApplied(api, renameItemIds(renamed), []);
        } finally {
          onApplied(reduceScanByRenames(scanResult, renamed));
        }
      }
    } catch (failure) {
      if (mounted.current) setError(userErrorMessage(failure, "cleanup-rename-apply"));
    } finally {
      if (mounted.current) setApplying(false);
    }
  };

  const result = outcome && <TabApplyResult key="apply-result" outcome={outcome} error={error} api={api} revert={api.revertRenameJournal} undoLabel="Undo renames" onUndone={() => onApplied(null)} />;
  const errorCard = result ?? (error && <ApplyErrorCard key="apply-error" title="Rename error" error={error} />);

  if (candidates.length === 0) {
    return (
      <div className="grid gap-3" data-slot="rename-tab">
        <p className="text-sm text-muted-foreground">No files in scope.</p>
        {errorCard}
      </div>
    );
  }
  const shown = plan ? pageRows(plan.rows, page) : [];
  const pages = plan ? pageCount(plan.rows.length) : 1;
  const label = plan ? pageLabel(plan.rows.length, page) : null;
  return (
    <div className="grid gap-3" data-slot="rename-tab">
      <PresetControls
        operation="cleanup.rename"
        settings={{ template: choice.template }}
        onApply={(settings) => {
          setChoice((current) => renameChoiceFromPreset(current, settings));
          setPlan(null);
          setOutcome(null);
        }}
        disabled={busy}
        {...(presetClient ? { client: presetClient } : {})}
      />
      <Card>
        <CardHeader>
          <CardTitle>Template</CardTitle>
        </CardHeader>
        <CardPanel className="grid gap-3 text-sm">
          <div className="grid gap-3 md:grid-cols-3">
            <TextField label="Filename" value={choice.template.filenameTemplate} placeholder="{originalName}.{ext}" disabled={busy} onChange={(filenameTemplate) => setTemplate({ filenameTemplate })} />
            <TextField label="Folder (optional)" value={choice.template.folderTemplate} placeholder="{albumArtist}/{album}" disabled={busy} onChange={(folderTemplate) => setTemplate({ folderTemplate })} />
            <TextField
              label="Output root (optional)"
              value={choice.outputRoot}
              placeholder="leave empty for in-place rename"
              disabled={busy}
              onChange={(outputRoot) => setChoice((current) => ({ ...current, outputRoot }))}
            />
          </div>
          <div className="flex flex-wrap gap-4">
            <SwitchField label="ASCII only" checked={choice.template.asciiOnly} disabled={busy} onChange={(asciiOnly) => setTemplate({ asciiOnly })} />
            <SwitchField label="Underscore spaces" checked={choice.template.underscoreSpaces} disabled={busy} onChange={(underscoreSpaces) => setTemplate({ underscoreSpaces })} />
            <SwitchField label="Lowercase" checked={choice.template.lowercase} disabled={busy} onChange={(lowercase) => setTemplate({ lowercase })} />
          </div>
          <div className="grid gap-1">
            <span className="font-medium">Tokens</span>
            <div className="flex flex-wrap gap-1">
              {RENAME_TOKENS.map((token) => (
                <Badge key={token} variant="outline" className="font-mono">{`{${token}}`}</Badge>
              ))}
            </div>
          </div>
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="outline" disabled={busy} onClick={() => void preview()}>
              {planning ? "Planning…" : "Preview rename"}
            </Button>
            {plan && (
              <Button size="sm" disabled={applying || toApply.length === 0} onClick={() => void apply()}>
                {applying ? "Applying…" : `Apply ${toApply.length} rename(s)`}
              </Button>
            )}
          </div>
        </CardPanel>
      </Card>
      {errorCard}
      {plan && (
        <div className="grid gap-2 text-sm" data-slot="rename-plan">
          <p>{renamePlanSummary(plan)}</p>
          <PathDisplayProvider paths={shown.flatMap((row) => [row.inputPath, row.outputPath])}>
            <table className="w-full text-left">
              <thead>
                <tr>
                  <th className="px-2 py-1">From</th>
                  <th className="px-2 py-1">To</th>
                  <th className="px-2 py-1">Status</th>
                </tr>
              </thead>
              <tbody>
                {shown.length === 0 ? (
                  <tr>
                    <td colSpan={3} className="px-2 py-3 text-muted-foreground">
                      No rename rows in plan.
                    </td>
                  </tr>
                ) : (
                  shown.map((row) => (
                    <tr key={row.inputPath} className="border-t">
                      <td className="px-2 py-1">
                        <PathLinkText path={row.inputPath} />
                      </td>
                      <td className="px-2 py-1">{row.changed ? <PathLinkText path={row.outputPath} /> : "(unchanged)"}</td>
                      <td className="px-2 py-1">
                        <RowStatus row={row} />
                      </td>
                    </tr>
                  ))
                )}
              </tbody>
            </table>
          </PathDisplayProvider>
          {label && (
            <div className="flex items-center gap-2">
              <span className="tabular-nums">{label}</span>
              <Button size="xs" variant="outline" disabled={page <= 1} onClick={() => setPage((current) => Math.max(1, current - 1))}>
                Previous
              </Button>
              <Button size="xs" variant="outline" disabled={page >= pages} onClick={() => setPage((current) => Math.min(pages, current + 1))}>
                Next
              </Button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
