import { useCallback, useEffect, useRef, useState } from "react";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { userErrorMessage } from "../../sidecar";
import { savedJobDetail, savedJobTitle, unfinishedJobs, unfinishedJobsSubtitle, type SavedAudioJob } from "../model/jobHistory";

export interface JobHistoryClient {
  listJobs<T = unknown>(payload?: unknown): Promise<T>;
  deleteJob<T = unknown>(payload?: unknown): Promise<T>;
}

interface JobHistoryPanelProps {
  client: JobHistoryClient;
  /** Resumes every unfinished file of the saved job. */
  onResume: (jobId: string) => Promise<void>;
  /** True while any retry or resume runs; every row's actions wait for it. */
  retrying: boolean;
}

/** "Resume previous batch": saved audio jobs that stopped before every file was converted. */
export function JobHistoryPanel({ client, onResume, retrying }: JobHistoryPanelProps) {
  const [jobs, setJobs] = useState<SavedAudioJob[]>([]);
  // A failed action stays on screen after the list reloads; a failed load
  // clears once a load succeeds.
  const [listError, setListError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const error = actionError ?? listError;
  const [busy, setBusy] = useState<string[]>([]);
  // Only the newest load may write the list: an older answer arriving late
  // would otherwise bring back a job that was just deleted.
  const loadId = useRef(0);
  const mounted = useRef(true);

  const reload = useCallback(async () => {
    const id = ++loadId.current;
    try {
      const answer = await client.listJobs({ limit: 25 });
      if (!mounted.current || id !== loadId.current) return;
      setJobs(unfinishedJobs(answer));
      setListError(null);
    } catch (failure) {
      if (!mounted.current || id !== loadId.current) return;
      setListError(userErrorMessage(failure, "audio job history"));
    }
  }, [client]);

  useEffect(() => {
    mounted.current = true;
    void reload();
    return () => {
      mounted.current = false;
    };
  }, [reload]);

  const act = async (jobId: string, work: () => Promise<unknown>) => {
    setBusy((list) => [...list, jobId]);
    setActionError(null);
    try {
      await work();
    } catch (failure) {
      if (mounted.current) setActionError(userErrorMessage(failure, "audio job history"));
    } finally {
      if (mounted.current) setBusy((list) => list.filter((id) => id !== jobId));
    }
    await reload();
  };

  if (jobs.length === 0 && !error) return null;
  return (
    <Card aria-label="Resume previous batch">
      <CardHeader className="flex-col gap-1">
        <CardTitle>Resume previous batch</CardTitle>
        {jobs.length > 0 && <CardDescription>{unfinishedJobsSubtitle(jobs.length)}</CardDescription>}
      </CardHeader>
      <CardPanel className="grid gap-2">
        {error && (
          <Alert variant="error">
            <AlertDescription>{error}</AlertDescription>
          </Alert>
        )}
        <ul className="grid gap-2">
          {jobs.map((job) => {
            const disabled = retrying || busy.includes(job.jobId);
            return (
              <li key={job.jobId} className="flex items-center gap-3" data-testid="saved-job">
                <div className="min-w-0 flex-1">
                  <p className="text-sm font-medium">{savedJobTitle(job)}</p>
                  <p className="text-xs text-muted-foreground">{savedJobDetail(job)}</p>
                </div>
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label="Delete saved job"
                  title="Delete saved job"
                  disabled={disabled}
                  onClick={() => void act(job.jobId, () => client.deleteJob({ jobId: job.jobId }))}
                >
                  Delete
                </Button>
                <Button size="sm" disabled={disabled} onClick={() => void act(job.jobId, () => onResume(job.jobId))}>
                  Resume
                </Button>
              </li>
            );
          })}
        </ul>
      </CardPanel>
    </Card>
  );
}
