import { FolderOpen, Pause, Plus } from "lucide-react";
import { useCallback, useContext, useMemo, useState, useSyncExternalStore } from "react";
import { PageHeader } from "../../../components/PageHeader";
import { Button } from "../../../components/ui/button";
import { Tooltip } from "../../../components/ui/tooltip";
import { isDesktopApp } from "../../../platform/bridge";
import { useT } from "../../i18n";
import type { ModuleManifest } from "../../registry";
import { useAudioSidecar } from "../../sidecar";
import { buildRowActions, canPauseAll, createJobActionDeps, openLogRoot, pauseAll, performRowAction, type RowAction } from "../actions";
import { JobsContext } from "../JobsProvider";
import { buildJobSummaryRows, collectFlowStores, JOB_FLOW_IDS, type JobSummaryRow } from "../rows";
import { HistoryJobRow, QueuedJobRow, RunningJobRow } from "./JobRows";

export interface JobsScreenProps {
  /** The modules that are switched on. */
  modules: readonly ModuleManifest[];
  navigate: (path: string) => void;
}

function Section({ title, empty, count, children }: { title: string; empty: string; count: number; children: React.ReactNode }) {
  return (
    <section aria-label={title} className="grid gap-2">
      <h2 className="text-sm font-semibold text-muted-foreground">{title}</h2>
      {count === 0 ? <p className="rounded-lg border border-dashed p-4 text-sm text-muted-foreground">{empty}</p> : children}
    </section>
  );
}

/** Everything the modules are running, waiting to run and finished in this session. */
export function JobsScreen({ modules, navigate }: JobsScreenProps) {
  const context = useContext(JobsContext);
  if (!context) throw new Error("JobsScreen requires JobsProvider");
  const t = useT();
  const { client: audioHost } = useAudioSidecar();
  const desktop = isDesktopApp();
  const stores = useMemo(() => collectFlowStores(context.getStore), [context]);
  const deps = useMemo(() => createJobActionDeps(stores, audioHost), [stores, audioHost]);

  // Any change of any job flow rebuilds the rows; the counter is the snapshot.
  const [changes] = useState(() => ({ count: 0 }));
  const subscribe = useCallback(
    (listener: () => void) => {
      const stops = JOB_FLOW_IDS.map((id) =>
        stores[id].subscribeAny(() => {
          changes.count += 1;
          listener();
        }),
      );
      return () => stops.forEach((stop) => stop());
    },
    [stores, changes],
  );
  const version = useSyncExternalStore(subscribe, () => changes.count, () => changes.count);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the stores change in place; their version is what invalidates the rows.
  const buckets = useMemo(() => buildJobSummaryRows(stores, modules), [stores, modules, version]);

  const [openingLogs, setOpeningLogs] = useState(false);
  const [pausingAll, setPausingAll] = useState(false);
  const actionContext = { desktop, audioAvailable: audioHost !== null };
  const actionsOf = (row: JobSummaryRow) => buildRowActions(row, stores, actionContext);
  const open = (row: JobSummaryRow) => navigate(row.routePath);
  const onAction = async (action: RowAction, row: JobSummaryRow): Promise<void> => {
    const outcome = await performRowAction(action.id, row, deps);
    if (outcome === "navigate") navigate(row.routePath);
  };

  const failedCount = buckets.past.filter((row) => row.status === "failed").length;
  const totals = [
    { label: t("jobs.running"), value: buckets.current.length },
    { label: t("jobs.queued"), value: buckets.pending.length },
    { label: t("jobs.doneToday"), value: buckets.past.length },
    { label: t("jobs.errors"), value: failedCount },
  ];

  return (
    <section className="mx-auto grid max-w-5xl gap-6 p-8" data-slot="jobs-screen">
      <PageHeader
        title={t("jobs.title")}
        subtitle={t("jobs.subtitle")}
        actions={
          <>
            <Tooltip content={desktop ? t("jobs.openLogs") : t("jobs.logsDesktopOnly")}>
              <Button
                variant="outline"
                disabled={!desktop || openingLogs}
                onClick={() => {
                  setOpeningLogs(true);
                  void openLogRoot().finally(() => setOpeningLogs(false));
                }}
              >
                <FolderOpen /> {t("jobs.logs")}
              </Button>
            </Tooltip>
            <Button
              variant="outline"
              disabled={pausingAll || !canPauseAll(buckets.current)}
              onClick={() => {
                setPausingAll(true);
                void pauseAll(buckets.current, deps)
                  .catch((error: unknown) => console.warn("[jobs] pause all failed", error))
                  .finally(() => setPausingAll(false));
              }}
            >
              <Pause /> {t("jobs.pauseAll")}
            </Button>
            <Button onClick={() => navigate("/")}>
              <Plus /> {t("jobs.newJob")}
            </Button>
          </>
        }
      />

      <dl aria-label={t("jobs.totals")} className="grid grid-cols-2 gap-3 sm:grid-cols-4">
        {totals.map((total) => (
          <div key={total.label} className="rounded-lg border p-3">
            <dt className="text-xs text-muted-foreground">{total.label}</dt>
            <dd className="text-2xl font-semibold tabular-nums">{total.value}</dd>
          </div>
        ))}
      </dl>

      <Section title={t("jobs.running")} empty={t("jobs.nothingRunning")} count={buckets.current.length}>
        <ul className="grid gap-2">
          {buckets.current.map((row) => (
            <RunningJobRow key={row.id} row={row} actions={actionsOf(row)} onAction={onAction} onOpen={open} />
          ))}
        </ul>
      </Section>

      <Section title={t("jobs.upNext")} empty={t("jobs.noQueued")} count={buckets.pending.length}>
        <ul className="grid gap-2">
          {buckets.pending.map((row, index) => (
            <QueuedJobRow key={row.id} row={row} position={index + 1} actions={actionsOf(row)} onAction={onAction} onOpen={open} />
          ))}
        </ul>
      </Section>

      <Section title={t("jobs.history")} empty={t("jobs.noHistory")} count={buckets.past.length}>
        <table className="w-full text-left">
          <thead className="text-xs text-muted-foreground">
            <tr>
              <th className="pb-2 font-medium">Job</th>
              <th className="pb-2 font-medium">Output</th>
              <th className="pb-2 font-medium">When</th>
              <th className="pb-2 font-medium">Status</th>
              <th className="pb-2" />
            </tr>
          </thead>
          <tbody>
            {buckets.past.map((row) => (
              <HistoryJobRow key={row.id} row={row} actions={actionsOf(row)} onAction={onAction} onOpen={open} />
            ))}
          </tbody>
        </table>
      </Section>
    </section>
  );
}
