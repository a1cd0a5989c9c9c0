import { useCallback, useEffect, useState } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card, CardAction, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { PageHeader } from "../../../components/PageHeader";
import { PathLink } from "../../../components/PathText";
import { cleanPaths, entireDrives } from "../../../lib/catalogSources";
import { openPathDialog } from "../../convert-wizard";
import { useFlowStore } from "../../jobs";
import { userErrorMessage } from "../../sidecar";
import { catalogLibraryApi, type CatalogRoot } from "../controller/catalogApi";
import { DiscoverRuns } from "../controller/discoverRuns";
import { removeSourceConfirmation, scanDriveConfirmation, sourcesAddedMessage } from "../model/sources";

function lastIndexed(root: CatalogRoot): string {
  return root.lastScanAt === null || root.lastScanAt === undefined ? "Not indexed yet" : new Date(root.lastScanAt).toLocaleString();
}

export function CatalogSourcesScreen({ navigate }: { navigate: (path: string) => void }) {
  const flow = useFlowStore("cleanup");
  const [roots, setRoots] = useState<CatalogRoot[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ rootPath: string; name: string } | null>(null);

  const reload = useCallback(async () => {
    setLoading(true);
    try {
      const listed = await catalogLibraryApi.catalogListRoots({});
      setRoots(listed.roots ?? []);
      flow.set("libraryRoots", listed.roots ?? []);
      setError(null);
    } catch (failure) {
      setRoots([]);
      setError(userErrorMessage(failure, "catalog-sources"));
    } finally {
      setLoading(false);
    }
  }, [flow]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const addSources = async () => {
    const chosen = await openPathDialog({ directory: true, multiple: true, title: "Add source folder(s)", memoryKey: "catalog.library.add-sources" });
    const paths = cleanPaths(chosen);
    if (paths.length === 0) return;
    const drives = entireDrives(paths);
    if (drives.length > 0 && !window.confirm(scanDriveConfirmation(drives))) return;
    setBusy(true);
    // Every folder is sent at once; one that cannot be added leaves the
    // others registered, and the list shows what the catalog now holds.
    const outcomes = await Promise.allSettled(paths.map((rootPath) => catalogLibraryApi.catalogRegisterRoot({ rootPath })));
    const failed = outcomes.filter((outcome): outcome is PromiseRejectedResult => outcome.status === "rejected");
    const added = outcomes.length - failed.length;
    await reload();
    setMessage(added > 0 ? sourcesAddedMessage(added) : null);
    if (failed.length > 0) setError(userErrorMessage(failed[0]!.reason, "catalog-add-source"));
    setBusy(false);
  };

  const saveName = async () => {
    if (!editing) return;
    const label = editing.name.trim();
    if (!label) {
      setError("A source name cannot be empty.");
      return;
    }
    setBusy(true);
    try {
      await catalogLibraryApi.catalogRegisterRoot({ rootPath: editing.rootPath, label });
      setEditing(null);
      await reload();
    } catch (failure) {
      setError(userErrorMessage(failure, "catalog-edit-source"));
    } finally {
      setBusy(false);
    }
  };

  const remove = async (root: CatalogRoot) => {
    if (!window.confirm(removeSourceConfirmation(root.rootPath))) return;
    setBusy(true);
    try {
      const reply = await catalogLibraryApi.catalogRemoveRoot({ rootPath: root.rootPath });
      if (reply.removed) {
        setMessage(`Removed ${root.label} from the catalog.`);
        new DiscoverRuns(flow, { api: catalogLibraryApi, navigate }).forgetRoot(root.rootPath);
      }
    } catch (failure) {
      setError(userErrorMessage(failure, "catalog-remove-source"));
    } finally {
      setBusy(false);
      await reload();
    }
  };

  const title = `${roots.length} ${roots.length === 1 ? "source" : "sources"}`;
  return (
    <div className="grid gap-4" data-slot="catalog-sources">
      <PageHeader title="Add sources" subtitle="Choose the folders and drives you want Library to know about. You decide when Discover scans them." />
      {error && (
        <Alert variant="warning">
          <AlertTitle>Sources unavailable</AlertTitle>
          <AlertDescription>{error}</AlertDescription>
        </Alert>
      )}
      <Card>
        <CardHeader>
          <CardTitle>{title}</CardTitle>
          <CardDescription>Edit a display name, see whether a folder is online, or remove it from the catalog.</CardDescription>
          <CardAction className="flex gap-2">
            <Button variant="outline" size="sm" disabled={loading || busy} onClick={() => void reload()}>
              Refresh
            </Button>
            <Button size="sm" disabled={busy} onClick={() => void addSources()}>
              Add source folder
            </Button>
          </CardAction>
        </CardHeader>
        <CardPanel className="grid gap-2">
          {message && <p className="text-sm text-muted-foreground">{message}</p>}
          {loading && roots.length === 0 ? (
            <p className="text-sm text-muted-foreground">Loading sources...</p>
          ) : roots.length === 0 ? (
            <div className="grid justify-items-start gap-2">
              <p className="text-sm text-muted-foreground">No sources yet. Add the folders you want Norvo Catalog to inspect.</p>
              <Button size="sm" disabled={busy} onClick={() => void addSources()}>
                Add your first source
              </Button>
            </div>
          ) : (
            <ul className="grid gap-2">
              {roots.map((root) => (
                <li key={`${root.id}|${root.rootPath}`} className="flex flex-wrap items-center gap-3 rounded-md border p-3" data-slot="catalog-source">
                  {editing?.rootPath === root.rootPath ? (
                    <form
                      className="flex flex-1 items-center gap-2"
                      onSubmit={(event) => {
                        event.preventDefault();
                        void saveName();
                      }}
                    >
                      <input
                        autoFocus
                        aria-label={`Name for ${root.rootPath}`}
                        className="h-8 flex-1 rounded-md border bg-background px-2"
                        value={editing.name}
                        onChange={(event) => setEditing({ rootPath: root.rootPath, name: event.target.value })}
                      />
                      <Button type="submit" size="sm" disabled={busy}>
                        Save
                      </Button>
                      <Button variant="ghost" size="sm" onClick={() => setEditing(null)}>
                        Cancel
                      </Button>
                    </form>
                  ) : (
                    <>
                      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
                        <span className="truncate font-medium ph-no-capture" title={root.label}>{root.label}</span>
                        <span className="text-xs text-muted-foreground">
                          <PathLink path={root.rootPath} kind="folder" />
                        </span>
                        <span className="text-xs text-muted-foreground">
                          {root.online === false ? "Offline" : "Online"}
                          {` · ${root.fileCount} indexed file${root.fileCount === 1 ? "" : "s"} · last indexed ${lastIndexed(root)}`}
                        </span>
                      </div>
                      <Button variant="outline" size="sm" disabled={busy} onClick={() => setEditing({ rootPath: root.rootPath, name: root.label })}>
                        Edit
                      </Button>
                      <Button variant="destructive-outline" size="sm" disabled={busy} onClick={() => void remove(root)}>
                        Remove
                      </Button>
                    </>
                  )}
                </li>
              ))}
            </ul>
          )}
        </CardPanel>
      </Card>
      {roots.length > 0 && !loading && (
        <nav className="flex items-center justify-between gap-4 rounded-md border p-3" aria-label="Next step">
          <p className="text-sm text-muted-foreground">Sources are set up. Discover is where Norvo Catalog walks them and runs the detectors that produce findings for Protect.</p>
          <Button variant="proceed" onClick={() => navigate("/cleanup/discover")}>
            Open Discover
          </Button>
        </nav>
      )}
    </div>
  );
}
