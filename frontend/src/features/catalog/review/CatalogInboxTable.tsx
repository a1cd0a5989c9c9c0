import type { ColumnDef } from "@tanstack/react-table";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { DataTable } from "../../../components/DataTable";
import { PathText } from "../../../components/PathText";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardPanel } from "../../../components/ui/card";
import { userErrorMessage } from "../../sidecar";
import type { CatalogReviewApi } from "./reviewApi";
import { driveLetters, inboxToolbarText, kindLabel, tabForKind, type CatalogInboxItem, type ReviewTab } from "./reviewModel";

export const INBOX_PAGE_SIZE = 500;

export interface CatalogInboxTableProps {
  api: Pick<CatalogReviewApi, "catalogListInbox">;
  kinds: readonly string[];
  outliers: boolean;
  scanPaths: readonly string[];
  onOpenTab: (tab: ReviewTab) => void;
  /** Present when the audio module is: hands the keepers' paths to its convert wizard. */
  onConvertKeepers?: (paths: string[], note: string) => void;
  /** Bumped by the screen to reload from the first page. */
  reloadToken: number;
}

export function CatalogInboxTable({ api, kinds, outliers, scanPaths, onOpenTab, onConvertKeepers, reloadToken }: CatalogInboxTableProps) {
  const [items, setItems] = useState<CatalogInboxItem[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState<"first" | "more" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [drive, setDrive] = useState("");
  const inFlight = useRef(false);
  const generation = useRef(0);
  const kindsKey = kinds.join(",");

  const load = useCallback(
    async (offset: number) => {
      if (inFlight.current) return;
      inFlight.current = true;
      const mine = generation.current;
      setLoading(offset === 0 ? "first" : "more");
      try {
        const reply = await api.catalogListInbox({
          status: "open",
          kinds: kindsKey.split(","),
          ...(outliers ? { proposedActions: ["review"] } : {}),
          ...(drive ? { rootFilter: drive } : {}),
          limit: INBOX_PAGE_SIZE,
          offset,
        });
        if (mine !== generation.current) return;
        setItems((current) => (offset === 0 ? reply.items : [...current, ...reply.items]));
        setTotal(reply.total);
        setError(null);
      } catch (failure) {
        if (mine !== generation.current) return;
        setError(userErrorMessage(failure, "cleanup-inbox"));
        if (offset === 0) {
          setItems([]);
          setTotal(0);
        }
      } finally {
        inFlight.current = false;
        if (mine === generation.current) setLoading(null);
      }
    },
    [api, kindsKey, outliers, drive],
  );

  useEffect(() => {
    generation.current += 1;
    inFlight.current = false;
    void load(0);
  }, [load, reloadToken]);

  const drives = useMemo(() => driveLetters([...scanPaths, ...items.map((item) => item.sourcePath)]), [scanPaths, items]);
  const keepers = items.filter((item) => item.kind === "keeper").map((item) => item.sourcePath);

  const columns = useMemo<ColumnDef<CatalogInboxItem, unknown>[]>(
    () => [
      { id: "kind", header: "Kind", accessorFn: (item) => kindLabel(item.kind) },
      { id: "path", header: "Path", accessorKey: "sourcePath", cell: ({ row }) => <PathText path={row.original.sourcePath} /> },
      {
        id: "action",
        header: "Action",
        accessorKey: "proposedAction",
        cell: ({ row }) => (
          <span className="flex items-center gap-1">
            {row.original.proposedAction}
            {row.original.proposedAction === "review" && <Badge variant="warning">outlier</Badge>}
          </span>
        ),
      },
      { id: "risk", header: "Risk", accessorKey: "riskLevel" },
      { id: "score", header: "Score", accessorFn: (item) => (typeof item.keepScore === "number" ? item.keepScore.toFixed(1) : "-") },
      {
        id: "reason",
        header: "Reason",
        accessorKey: "reason",
        cell: ({ row }) => (
          <div className="grid">
            <span>{row.original.reason}</span>
            {row.original.destinationPath && <span className="ph-no-capture text-xs text-muted-foreground">{`→ ${row.original.destinationPath}`}</span>}
          </div>
        ),
      },
      {
        id: "open",
        header: "Open",
        cell: ({ row }) => {
          const tab = tabForKind(row.original.kind);
          return tab ? (
            <Button size="xs" variant="ghost" onClick={() => onOpenTab(tab)}>
              Open
            </Button>
          ) : null;
        },
      },
    ],
    [onOpenTab],
  );

  return (
    <div className="grid gap-2" data-slot="catalog-inbox">
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span className="flex-1">{inboxToolbarText(total, outliers, loading)}</span>
        {drives.length >= 2 && (
          <label className="flex items-center gap-1">
            Drive / root
            <select className="h-8 rounded-md border bg-background px-2" value={drive} onChange={(event) => setDrive(event.target.value)}>
              <option value="">All roots</option>
              {drives.map((letter) => (
                <option key={letter} value={letter}>
                  {letter}
                </option>
              ))}
            </select>
          </label>
        )}
        <Button size="sm" variant="outline" onClick={() => {
          generation.current += 1;
          inFlight.current = false;
          void load(0);
        }}>
          Refresh
        </Button>
        {onConvertKeepers && (
          <Button
            size="sm"
            variant="outline"
            disabled={keepers.length === 0}
            onClick={() => onConvertKeepers(keepers, `${keepers.length} keeper(s) loaded from Norvo Catalog inbox.`)}
          >
            {`Convert keepers (${keepers.length})`}
          </Button>
        )}
      </div>
      {error && (
        <Card>
          <CardPanel>
            <pre className="whitespace-pre-wrap text-sm text-destructive">{error}</pre>
          </CardPanel>
        </Card>
      )}
      {loading === "first" && items.length === 0 ? (
        <p className="text-sm text-muted-foreground">Loading inbox…</p>
      ) : (
        <DataTable
          columns={columns}
          data={items}
          getRowId={(item) => item.id}
          emptyMessage="No open inbox items match these filters."
          enableGlobalFilter={items.length > 100}
          globalFilterPlaceholder="Search inbox items…"
          virtualizationThreshold={50}
          tableMetaSuffix={items.length < total ? ` · ${items.length} of ${total} loaded` : undefined}
          onScrollNearEnd={() => {
            if (items.length < total) void load(items.length);
          }}
        />
      )}
    </div>
  );
}
