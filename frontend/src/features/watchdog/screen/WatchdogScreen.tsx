import { useCallback, useEffect, useMemo, useState } from "react";
import { PageHeader } from "../../../components/PageHeader";
import { Alert } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card } from "../../../components/ui/card";
import { cn } from "../../../lib/cn";
import { isProductAvailable } from "../../registry";
import { newWatchRecord, validateWatch, validateWatchForEnable } from "../model/record";
import type { WatchModule, WatchRecord, WatchRunRecord } from "../model/types";
import { WATCH_MODULES } from "../model/types";
import { useWatchdog } from "../WatchdogProvider";
import { footerHint, listSubtitle, startStopLabel } from "./screenModel";
import { WatchEditor } from "./WatchEditor";

// The Watchdog screen: the watch list, the editor of the selected watch and
// its activity.

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function enabledModules(): WatchModule[] {
  return WATCH_MODULES.filter((id) => isProductAvailable(id));
}

export function WatchdogScreen() {
  const { controller, loadError } = useWatchdog();
  const [watches, setWatches] = useState<WatchRecord[]>([]);
  const [selectedId, setSelectedId] = useState<string | undefined>();
  const [view, setView] = useState<"editor" | "activity">("editor");
  const [working, setWorking] = useState<WatchRecord | undefined>();
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | undefined>();
  const [runs, setRuns] = useState<WatchRunRecord[]>([]);
  const [confirmClear, setConfirmClear] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [attempted, setAttempted] = useState(false);
  const [previewed, setPreviewed] = useState<number | undefined>();
  const [changes, setChanges] = useState(0);

  useEffect(() => {
    if (!controller) return;
    setWatches(controller.listWatches());
    return controller.subscribe(() => {
      setWatches(controller.listWatches());
      setChanges((n) => n + 1);
    });
  }, [controller]);

  const unsaved = working !== undefined && !watches.some((watch) => watch.id === working.id);
  const listed = unsaved && working ? [working, ...watches] : watches;
  const currentId = selectedId ?? working?.id ?? watches[0]?.id;
  const selected = listed.find((watch) => watch.id === currentId);
  const editing = working && working.id === selected?.id ? working : selected;
  const modules = useMemo(() => {
    const on = enabledModules();
    return on.length > 0 ? on : (["audio"] as WatchModule[]);
  }, []);

  const loadRuns = useCallback(async () => {
    if (!controller || !selected || unsaved) return setRuns([]);
    try {
      setRuns(await controller.listRuns(selected.id));
    } catch (error) {
      setActionError(messageOf(error));
    }
  }, [controller, selected, unsaved]);

  useEffect(() => {
    if (view === "activity") void loadRuns();
  }, [view, changes, loadRuns]);

  async function act(work: () => Promise<void>) {
    setActionError(undefined);
    try {
      await work();
    } catch (error) {
      setActionError(messageOf(error));
    }
  }

  async function busyAct(work: () => Promise<void>) {
    setBusy(true);
    try {
      await act(work);
    } finally {
      setBusy(false);
    }
  }

  function choose(watch: WatchRecord) {
    setSelectedId(watch.id);
    setView("editor");
    if (!(unsaved && working?.id === watch.id)) setWorking(structuredClone(watch));
    setConfirmClear(false);
    setConfirmDelete(false);
    setAttempted(false);
    setActionError(undefined);
    setPreviewed(undefined);
  }

  function newWatch() {
    if (unsaved && working) {
      setSelectedId(working.id);
    } else {
      const watch = newWatchRecord(modules[0] ?? "audio");
      setWorking(watch);
      setSelectedId(watch.id);
      setAttempted(false);
      setPreviewed(undefined);
    }
    setView("editor");
  }

  const ready = controller !== null && loadError === null;
  const validation = editing ? validateWatchForEnable(editing) : undefined;

  async function saveWorking(watch: WatchRecord): Promise<WatchRecord> {
    const saved = await controller!.saveWatch(watch);
    setWorking(saved);
    return saved;
  }

  async function startStop(watch: WatchRecord) {
    if (!watch.enabled) {
      if (!validateWatchForEnable(watch).canEnable) return setAttempted(true);
      if (watch.existingFilesPolicy === "convert-existing" && previewed === undefined) {
        return act(async () => setPreviewed((await controller!.previewCandidates(watch)).length));
      }
    }
    await busyAct(async () => {
      await saveWorking(watch);
      const stored = await controller!.setEnabled(watch.id, !watch.enabled);
      setWorking(stored);
      setPreviewed(undefined);
    });
  }

  const header = (
    <PageHeader
      title="Watchdog"
      subtitle="Convert files that appear in a folder. The app must stay open."
      actions={
        listed.length > 0 && (
          <Button onClick={newWatch} disabled={!ready}>
            New watch
          </Button>
        )
      }
    />
  );

  return (
    <div className="grid gap-4 p-6">
      {header}
      {loadError && <Alert variant="error">{loadError}</Alert>}
      {actionError && <Alert variant="error">{actionError}</Alert>}
      {listed.length === 0 ? (
        <Card className="grid justify-items-start gap-3 p-6">
          <p className="text-sm">Create a watch to convert files when they appear in a folder or on a timer.</p>
          <Button onClick={newWatch} disabled={!ready}>
            New watch
          </Button>
        </Card>
      ) : (
        <div className="grid items-start gap-4 md:grid-cols-[16rem_1fr]">
          <ul className="grid gap-1" aria-label="Watches">
            {listed.map((watch) => {
              const isUnsaved = unsaved && watch.id === working?.id;
              const shown = isUnsaved && working ? working : watch;
              return (
                <li key={watch.id}>
                  <button
                    type="button"
                    onClick={() => choose(watch)}
                    className={cn("grid w-full gap-0.5 rounded-md border p-2 text-left text-sm", watch.id === currentId && "border-primary bg-accent")}
                  >
                    <span className="ph-no-capture font-medium">{shown.name}</span>
                    <span className="text-xs text-muted-foreground">{listSubtitle(shown, isUnsaved)}</span>
                    <span className="text-xs">{shown.enabled ? "Watching" : "Not watching"}</span>
                  </button>
                </li>
              );
            })}
          </ul>
          {!editing ? (
            <p className="text-sm text-muted-foreground">Select a watch from the list.</p>
          ) : view === "activity" ? (
            <div className="grid gap-3">
              <div className="flex flex-wrap gap-2">
                <Button variant="outline" onClick={() => setView("editor")}>
                  Back to editor
                </Button>
                <Button variant="outline" onClick={() => void act(() => controller!.resetWatchFailures(editing.id))}>
                  Reset failures
                </Button>
                <Button
                  variant={confirmClear ? "destructive" : "outline"}
                  onClick={() => {
                    if (!confirmClear) return setConfirmClear(true);
                    setConfirmClear(false);
                    void act(() => controller!.clearWatchLedger(editing.id));
                  }}
                >
                  {confirmClear ? `Clear ledger for ${editing.name} (can reconvert files)` : "Clear ledger"}
                </Button>
              </div>
              {runs.length === 0 ? (
                <p className="text-sm text-muted-foreground">No runs yet.</p>
              ) : (
                <ul className="grid gap-2" aria-label="Runs">
                  {runs.map((run) => (
                    <li key={run.id} className="grid gap-0.5 rounded-md border p-2 text-sm">
                      <span className="font-medium">{run.status}</span>
                      <span className="text-xs text-muted-foreground">
                        {`${run.trigger} · ${run.fileCount} files · ${run.successCount} ok · ${run.failCount} failed`}
                      </span>
                      {run.queuedReason && <span className="text-xs">{run.queuedReason}</span>}
                      {run.errorSummary && <span className="text-xs text-destructive">{run.errorSummary}</span>}
                    </li>
                  ))}
                </ul>
              )}
            </div>
          ) : (
            <div className="grid gap-4">
              <WatchEditor
                watch={editing}
                modules={modules}
                onChange={(next, options) => {
                  setWorking(next);
                  if (options?.forgetCount) setPreviewed(undefined);
                }}
                onError={(message) => setActionError(message)}
              />
              {attempted && validation && validation.errors.length > 0 && (
                <Alert variant="warning">
                  <ul className="list-disc pl-4">
                    {validation.errors.map((error) => (
                      <li key={error}>{error}</li>
                    ))}
                  </ul>
                </Alert>
              )}
              {footerHint(editing, previewed) && <p className="text-sm text-muted-foreground">{footerHint(editing, previewed)}</p>}
              <div className="flex flex-wrap gap-2">
                <Button
                  variant="outline"
                  disabled={busy}
                  onClick={() => {
                    setAttempted(true);
                    void busyAct(async () => void (await saveWorking(editing)));
                  }}
                >
                  Save
                </Button>
                <Button
                  variant="outline"
                  disabled={busy || validateWatch(editing).errors.length > 0}
                  onClick={() =>
                    void busyAct(async () => {
                      await saveWorking(editing);
                      setView("activity");
                      void controller!.runNow(editing.id, "manual").catch((error: unknown) => setActionError(messageOf(error)));
                    })
                  }
                >
                  Run now
                </Button>
                <Button variant="outline" onClick={() => setView("activity")} disabled={unsaved}>
                  Activity
                </Button>
                {/* Looks disabled but still takes a click, which shows what is missing. */}
                <Button
                  disabled={busy}
                  aria-disabled={!editing.enabled && !validation?.canEnable}
                  className={cn(!editing.enabled && !validation?.canEnable && "opacity-50")}
                  onClick={() => void startStop(editing)}
                >
                  {startStopLabel(editing, previewed)}
                </Button>
                {unsaved ? (
                  <Button
                    variant="destructive-outline"
                    onClick={() => {
                      setWorking(undefined);
                      setSelectedId(undefined);
                    }}
                  >
                    Discard watch
                  </Button>
                ) : (
                  <Button
                    variant={confirmDelete ? "destructive" : "destructive-outline"}
                    onClick={() => {
                      if (!confirmDelete) return setConfirmDelete(true);
                      setConfirmDelete(false);
                      void act(async () => {
                        await controller!.deleteWatch(editing.id);
                        setSelectedId(undefined);
                        setWorking(undefined);
                      });
                    }}
                  >
                    {confirmDelete ? "Confirm delete watch" : "Delete watch"}
                  </Button>
                )}
              </div>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
