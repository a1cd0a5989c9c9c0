import type { ColumnDef } from "@tanstack/react-table";
import { useMemo, useState } from "react";
import { DataTable } from "../../../components/DataTable";
import { PathDisplayProvider, PathLinkText } from "../../../components/PathText";
import { Button } from "../../../components/ui/button";
import type { CatalogScanResult } from "../model/discover";
import { readCatalogSettings } from "../model/settings";
import { TabApplyResult } from "./ApplyResultCard";
import { ApplyErrorCard, PreviewCell, useRemovalApply } from "./findingShared";
import {
  whollyAppliedGroups,
  bitrateText,
  DEDUPE_DECISIONS,
  dedupeToolbarText,
  initialGroupChoices,
  prepareDedupeApply,
  reduceScanByGroups,
  type DedupeDecision,
  type GroupChoice,
} from "./findingModel";
import type { CatalogReviewApi } from "./reviewApi";
import { binarySize, holdingFolder, journalBaseDirOption, type DuplicateCluster, type DuplicateMember } from "./reviewModel";

interface MemberRow {
  cluster: DuplicateCluster;
  member: DuplicateMember;
  first: boolean;
}

export interface DuplicatesTabProps {
  clusters: DuplicateCluster[];
  scanResult: CatalogScanResult | null;
  api: Pick<CatalogReviewApi, "applyDedupe" | "catalogMarkApplied" | "revertApplyJournal">;
  confirm: (message: string) => boolean;
  onApplied: (reduced: CatalogScanResult | null) => void;
}

export function DuplicatesTab({ clusters, scanResult, api, confirm, onApplied }: DuplicatesTabProps) {
  const defaultAction = readCatalogSettings().destructiveAction;
  const { busy, outcome, error, setError, run } = useRemovalApply(api, onApplied);
  // Choices start over whenever the groups or the default action change (every apply reloads the groups).
  const [choiceState, setChoiceState] = useState(() => ({ clusters, defaultAction, choices: initialGroupChoices(clusters, defaultAction) }));
  let choices = choiceState.choices;
  if (choiceState.clusters !== clusters || choiceState.defaultAction !== defaultAction) {
    choices = initialGroupChoices(clusters, defaultAction);
    setChoiceState({ clusters, defaultAction, choices });
    setError(null);
  }
  const choose = (id: string, change: Partial<GroupChoice>) =>
    setChoiceState((state) => ({ ...state, choices: { ...state.choices, [id]: { ...state.choices[id]!, ...change } } }));

  const rows = useMemo(
    () => clusters.flatMap((cluster) => cluster.members.map((member, index) => ({ cluster, member, first: index === 0 }))),
    [clusters],
  );

  const columns = useMemo<ColumnDef<MemberRow, unknown>[]>(
    () => [
      {
        id: "decision",
        header: "Decision",
        enableSorting: false,
        cell: ({ row }) =>
          row.original.first ? (
            <select
              aria-label={`Decision for duplicate group ${row.original.cluster.id}`}
              className="h-8 rounded-md border bg-background px-2 text-sm"
              value={choices[row.original.cluster.id]?.decision}
              disabled={busy}
              onChange={(event) => choose(row.original.cluster.id, { decision: event.target.value as DedupeDecision })}
            >
              {DEDUPE_DECISIONS.map((decision) => (
                <option key={decision.value} value={decision.value}>
                  {decision.label}
                </option>
              ))}
            </select>
          ) : null,
      },
      {
        id: "keep",
        header: "Keep",
        enableSorting: false,
        cell: ({ row }) => (
          <input
            type="radio"
            aria-label="Keep this file"
            name={`keep-${row.original.cluster.id}`}
            checked={choices[row.original.cluster.id]?.keepPath === row.original.member.path}
            disabled={busy}
            onChange={() => choose(row.original.cluster.id, { keepPath: row.original.member.path })}
          />
        ),
      },
      { id: "preview", header: "Preview", enableSorting: false, cell: ({ row }) => <PreviewCell path={row.original.member.path} kind={row.original.cluster.kind} /> },
      { id: "path", header: "Path", accessorFn: (row) => row.member.path, cell: ({ row }) => <PathLinkText path={row.original.member.path} /> },
      { id: "strategy", header: "Strategy", accessorFn: (row) => row.cluster.strategy },
      { id: "size", header: "Size", accessorFn: (row) => row.member.sizeBytes, cell: ({ row }) => binarySize(row.original.member.sizeBytes) },
      { id: "bitrate", header: "Bitrate", accessorFn: (row) => bitrateText(row.member.bitrate) },
      { id: "score", header: "Score", accessorFn: (row) => row.member.score, cell: ({ row }) => row.original.member.score.toFixed(2) },
    ],
    // choose only sets state; the cells follow the choices and the busy flag.
    [choices, busy],
  );

  const shownPaths = useMemo(() => rows.map((row) => row.member.path), [rows]);

  const apply = () => {
    const settings = readCatalogSettings();
    const prepared = prepareDedupeApply(clusters, choices, holdingFolder(settings));
    if (prepared.refusal) {
      setError(prepared.refusal);
      return;
    }
    if (!prepared.payload || !prepared.confirmations.every((question) => confirm(question))) return;
    void run({
      send: () => api.applyDedupe({ ...prepared.payload, ...journalBaseDirOption(settings) }),
      reduce: (applied) => reduceScanByGroups(scanResult, whollyAppliedGroups(clusters, choices, applied)),
      markedPaths: prepared.actedPaths,
      context: "cleanup-dedupe-apply",
    });
  };

  const result = outcome && <TabApplyResult key="apply-result" outcome={outcome} error={error} api={api} onUndone={() => onApplied(null)} />;
  if (clusters.length === 0) {
    return (
      <div className="grid gap-3" data-slot="duplicates-tab">
        <p className="text-sm text-muted-foreground">No near-duplicates found.</p>
        {result}
      </div>
    );
  }
  return (
    <div className="grid gap-3" data-slot="duplicates-tab">
      <div className="flex flex-wrap items-center gap-3 text-sm">
        <span className="font-medium">{dedupeToolbarText(clusters)}</span>
        <span className="flex-1 text-muted-foreground">Set each group&apos;s decision in the table.</span>
        <Button size="sm" disabled={busy} onClick={apply}>
          {busy ? "Applying…" : "Apply choices"}
        </Button>
      </div>
      {result ?? (error && <ApplyErrorCard key="apply-error" error={error} />)}
      {/* Paths read from the folder the rows share, so the file names stay in view. */}
      <PathDisplayProvider paths={shownPaths}>
        <DataTable
          columns={columns}
          data={rows}
          getRowId={(row) => `${row.cluster.id}:${row.member.path}`}
          enableGlobalFilter
          globalFilterPlaceholder="Search duplicate files…"
          emptyMessage="No duplicate members."
        />
      </PathDisplayProvider>
    </div>
  );
}
