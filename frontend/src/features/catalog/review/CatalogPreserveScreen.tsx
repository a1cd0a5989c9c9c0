import { useCallback, useEffect, useRef, useState } from "react";
import { PageHeader } from "../../../components/PageHeader";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Input } from "../../../components/ui/controls";
import { cn } from "../../../lib/cn";
import { errorText } from "../../sidecar";
import { catalogReviewApi, type CatalogReviewApi, type PreserveCounts, type PreserveItem } from "./reviewApi";

export const PRESERVE_PAGE_SIZE = 100;
export const PRESERVE_SEARCH_DELAY_MS = 250;

type PreserveTab = "undecided" | "preserved" | "skipped" | "all";
const TABS: { id: PreserveTab; label: string }[] = [
  { id: "undecided", label: "Undecided" },
  { id: "preserved", label: "Preserved" },
  { id: "skipped", label: "Skipped" },
  { id: "all", label: "All" },
];

function countOf(tab: PreserveTab, counts: PreserveCounts): number {
  return tab === "all" ? counts.preserved + counts.skipped + counts.undecided : counts[tab];
}

export function CatalogPreserveScreen({ navigate, api = catalogReviewApi }: { navigate: (path: string) => void; api?: Pick<CatalogReviewApi, "catalogListPreserveItems" | "catalogSetPreserveMark"> }) {
  const [tab, setTab] = useState<PreserveTab>("undecided");
  const [search, setSearch] = useState("");
  const [items, setItems] = useState<PreserveItem[]>([]);
  const [total, setTotal] = useState(0);
  const [counts, setCounts] = useState<PreserveCounts>({ preserved: 0, skipped: 0, undecided: 0 });
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);

  const load = useCallback(
    async (offset: number) => {
      const mine = offset === 0 ? ++generation.current : generation.current;
      setLoading(true);
      try {
        const text = search.trim();
        const reply = await api.catalogListPreserveItems({
          ...(tab === "all" ? {} : { status: tab }),
          ...(text ? { search: text } : {}),
          limit: PRESERVE_PAGE_SIZE,
          offset,
        });
        if (mine !== generation.current) return;
        setItems((current) => (offset === 0 ? reply.items : [...current, ...reply.items]));
        if (offset === 0) setSelected(new Set());
        setTotal(reply.total);
        setCounts(reply.counts);
        setError(null);
      } catch (failure) {
        if (mine === generation.current) setError(errorText(failure) || "The catalog did not answer.");
      } finally {
        if (mine === generation.current) setLoading(false);
      }
    },
    [api, tab, search],
  );

  // A change of tab reloads at once; typing waits until the keys rest.
  useEffect(() => {
    if (search.trim() === "") {
      void load(0);
      return undefined;
    }
    const timer = setTimeout(() => void load(0), PRESERVE_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [load, search]);

  const mark = async (fileIds: string[], status: "preserved" | "skipped") => {
    if (fileIds.length === 0) return;
    try {
      await api.catalogSetPreserveMark({ fileIds, status });
      await load(0);
    } catch (failure) {
      setError(errorText(failure) || "The catalog did not answer.");
    }
  };

  const allSelected = items.length > 0 && items.every((item) => selected.has(item.id));
  const toggle = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const anyIndexed = counts.preserved + counts.skipped + counts.undecided > 0;

  return (
    <div className="grid gap-4" data-slot="catalog-preserve">
      <PageHeader
        title="Preserve"
        subtitle="Mark what matters before cleanup decisions are staged. Marks stay with catalog rows, so unplugged drives are safe to triage."
        actions={
          <Button variant="outline" onClick={() => void load(0)}>
            Refresh
          </Button>
        }
      />
      <div role="tablist" aria-label="Preserve status" className="flex flex-wrap gap-1 border-b">
        {TABS.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={cn("-mb-px border-b-2 px-3 py-2 text-sm", tab === id ? "border-primary font-semibold" : "border-transparent text-muted-foreground")}
            onClick={() => setTab(id)}
          >
            {label}
            <span className="ml-1 tabular-nums text-muted-foreground">{countOf(id, counts)}</span>
          </button>
        ))}
      </div>
      <Card>
        <CardHeader>
          <CardTitle>Preserve queue</CardTitle>
        </CardHeader>
        <CardPanel className="grid gap-3">
          <div className="flex flex-wrap items-center gap-2">
            <Input className="max-w-80" placeholder="Search paths" aria-label="Search preserve queue" value={search} onChange={(event) => setSearch(event.target.value)} />
            <Button size="sm" variant="outline" disabled={selected.size === 0} onClick={() => void mark([...selected], "preserved")}>
              Preserve selected
            </Button>
            <Button size="sm" variant="outline" disabled={selected.size === 0} onClick={() => void mark([...selected], "skipped")}>
              Skip selected
            </Button>
          </div>
          {error && (
            <Alert variant="error">
              <AlertDescription>{error}</AlertDescription>
            </Alert>
          )}
          {loading && items.length === 0 ? (
            <p className="text-sm text-muted-foreground">Loading catalog rows...</p>
          ) : items.length === 0 ? (
            anyIndexed ? (
              <div className="flex items-center gap-2 text-sm">
                <span>No rows match this filter.</span>
                <Button size="sm" variant="ghost" onClick={() => setTab("all")}>
                  View all rows
                </Button>
              </div>
            ) : (
              <div className="flex items-center gap-2 text-sm">
                <span>Nothing is indexed yet. Run Discover after adding a source.</span>
                <Button size="sm" variant="proceed" onClick={() => navigate("/cleanup/discover")}>
                  Go to Discover
                </Button>
              </div>
            )
          ) : (
            <>
              <table className="w-full table-fixed text-sm">
                <thead className="text-left text-xs text-muted-foreground">
                  <tr>
                    <th className="w-8">
                      <input
                        type="checkbox"
                        aria-label="Select all visible rows"
                        checked={allSelected}
                        onChange={() => setSelected(allSelected ? new Set() : new Set(items.map((item) => item.id)))}
                      />
                    </th>
                    <th>File</th>
                    <th className="w-44">Status</th>
                    <th className="w-28" />
                  </tr>
                </thead>
                <tbody>
                  {items.map((item) => (
                    <tr key={item.id} className="border-t">
                      <td>
                        <input type="checkbox" aria-label={`Select ${item.name}`} checked={selected.has(item.id)} onChange={() => toggle(item.id)} />
                      </td>
                      <td className="ph-no-capture py-1 pr-2">
                        <div className="truncate font-medium">{item.name}</div>
                        <div className="truncate text-xs text-muted-foreground" title={item.path}>
                          {item.path}
                        </div>
                      </td>
                      <td className="whitespace-nowrap">
                        <Badge variant={item.preserveStatus === "preserved" ? "success" : item.preserveStatus === "skipped" ? "secondary" : "outline"}>{item.preserveStatus}</Badge>{" "}
                        <span className="text-xs text-muted-foreground">{item.online ? "Online" : "Offline"}</span>
                      </td>
                      <td className="whitespace-nowrap text-right">
                        <Button size="xs" variant="ghost" onClick={() => void mark([item.id], "preserved")}>
                          Keep
                        </Button>
                        <Button size="xs" variant="ghost" onClick={() => void mark([item.id], "skipped")}>
                          Skip
                        </Button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
              <p className="text-sm text-muted-foreground">{`Showing ${items.length} of ${total} matching rows. Select files on this page, or load more to extend the selection.`}</p>
              {items.length < total && (
                <div className="flex items-center gap-2 text-sm">
                  <span>{`Showing ${items.length} matching rows.`}</span>
                  <Button size="sm" variant="outline" disabled={loading} onClick={() => void load(items.length)}>
                    Load more
                  </Button>
                </div>
              )}
            </>
          )}
        </CardPanel>
      </Card>
    </div>
  );
}
