// The Cloud archive screen: the Tamsel card above the local archive, the
// preserved files that can be chosen for the archive.
import { useEffect, useMemo, useReducer } from "react";
import { PageHeader } from "../../../components/PageHeader";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Input } from "../../../components/ui/controls";
import { openPathDialog } from "../../convert-wizard";
import { ArchiveDialogs } from "./ArchiveDialogs";
import { ARCHIVE_FACETS, facetOf, formatArchiveDate, formatArchiveSize, type FacetId } from "./archiveModel";
import { CloudArchiveController, type ArchiveDeps } from "./archiveController";
import { TamselCard } from "./TamselCard";
import { liveConnectionDeps } from "./tamselConnection";
import { catalogSidecarApi } from "../../sidecar";

export const liveArchiveDeps: ArchiveDeps = {
  ...liveConnectionDeps,
  api: catalogSidecarApi,
  chooseFolder: async ({ memoryKey, title }) => {
    const [path] = await openPathDialog({ directory: true, multiple: false, title, memoryKey });
    return path && path.trim() !== "" ? path : null;
  },
};

function LocalArchiveCard({ controller, navigate }: { controller: CloudArchiveController; navigate: (path: string) => void }) {
  const local = controller.local;
  const facet = facetOf(local.facet);
  const items = local.items;
  const all = items.length > 0 && items.every((item) => local.selected.has(item.id));
  return (
    <Card data-slot="local-archive">
      <CardHeader>
        <CardTitle>{`${items.length} of ${local.total} local ${facet.label.toLowerCase()} loaded`}</CardTitle>
      </CardHeader>
      <CardPanel className="grid gap-3">
        <div className="flex flex-wrap items-end gap-3">
          <label className="grid gap-1 text-sm">
            <span className="font-medium">File type</span>
            <select className="h-8 rounded-md border bg-background px-2" value={local.facet} onChange={(event) => controller.setFacet(event.target.value as FacetId)}>
              {ARCHIVE_FACETS.map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {entry.label}
                </option>
              ))}
            </select>
          </label>
          <span className="pb-1.5 text-sm tabular-nums">{`${local.selected.size} selected`}</span>
          <div className="ml-auto w-72 max-w-full">
            <Input aria-label="Search archive" placeholder="Search paths" value={local.search} onChange={(event) => controller.setSearch(event.target.value)} />
          </div>
        </div>
        {local.error && (
          <Alert variant="error">
            <AlertDescription data-slot="local-archive-error">{local.error}</AlertDescription>
          </Alert>
        )}
        {local.loading && items.length === 0 ? (
          <p className="text-sm text-muted-foreground">Loading local archive...</p>
        ) : items.length === 0 && local.loaded ? (
          local.preserved === 0 ? (
            <div className="flex flex-wrap items-center gap-2 text-sm">
              <span>No files have been marked for this archive yet.</span>
              <Button size="sm" variant="outline" onClick={() => navigate("/cleanup/preserve")}>
                Choose files for the archive
              </Button>
            </div>
          ) : (
            <p className="text-sm">No files match this facet.</p>
          )
        ) : items.length > 0 ? (
          <>
            <table className="w-full table-fixed text-sm">
              <thead className="text-left text-xs text-muted-foreground">
                <tr>
                  <th className="w-8">
                    <input type="checkbox" aria-label="Select all visible local archive files" checked={all} onChange={() => controller.toggleAllLocal()} />
                  </th>
                  <th>Name</th>
                  <th>Path</th>
                  <th className="w-28">Modified</th>
                  <th className="w-20">Size</th>
                </tr>
              </thead>
              <tbody>
                {items.map((item) => (
                  <tr key={item.id} className="border-t">
                    <td>
                      <input
                        type="checkbox"
                        aria-label={`Select ${item.name} for Tamsel`}
                        checked={local.selected.has(item.id)}
                        onChange={() => controller.toggleLocal(item.id)}
                      />
                    </td>
                    <td className="ph-no-capture truncate py-1 pr-2">{item.name}</td>
                    <td className="ph-no-capture truncate pr-2 text-muted-foreground" title={item.path}>
                      {item.path}
                    </td>
                    <td>{formatArchiveDate(item.modifiedAt)}</td>
                    <td className="tabular-nums">{formatArchiveSize(item.sizeBytes)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            <div className="flex flex-wrap items-center gap-2 text-sm">
              <span>{`Showing ${items.length} of ${local.total} matching files.`}</span>
              {items.length < local.total && (
                <Button size="sm" variant="outline" disabled={local.loading} onClick={() => void controller.loadLocal(items.length)}>
                  Load more
                </Button>
              )}
            </div>
          </>
        ) : null}
      </CardPanel>
    </Card>
  );
}

export function CloudArchiveScreen({ navigate, deps = liveArchiveDeps }: { navigate: (path: string) => void; deps?: ArchiveDeps }) {
  const controller = useMemo(() => new CloudArchiveController(deps), [deps]);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const off = controller.subscribe(redraw);
    const offConnection = controller.connection.subscribe(redraw);
    const detach = controller.attach();
    return () => {
      off();
      offConnection();
      detach();
    };
  }, [controller]);
  return (
    <div className="grid gap-4" data-slot="cloud-archive">
      <PageHeader
        title="Cloud archive"
        subtitle="Manage Tamsel uploads and find files to restore."
        actions={
          <Button variant="outline" onClick={() => void controller.loadLocal(0)}>
            Refresh local archive
          </Button>
        }
      />
      <TamselCard controller={controller} />
      <LocalArchiveCard controller={controller} navigate={navigate} />
      <ArchiveDialogs controller={controller} />
    </div>
  );
}
