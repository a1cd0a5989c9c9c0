import { useCallback, useEffect, useState } from "react";
import { PathText } from "../../../components/PathText";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Progress } from "../../../components/ui/controls";
import type { DuplicateAnalysisJob } from "../controller/catalogApi";
import { scanPhases } from "../model/discover";
import { userErrorMessage } from "../../sidecar";
import type { CatalogReviewApi } from "./reviewApi";
import { analysisCardText, crossDriveHeadline, crossDriveOtherPaths, decimalSize, type CrossDriveGroup, type IgnoredGroup } from "./reviewModel";

/**
 * The cross-drive analysis while it runs in the background, or the reason it
 * failed; nothing once it finished or when none ran.
 */
export function DuplicateAnalysisCard({ job }: { job: DuplicateAnalysisJob | null }) {
  if (!job) return null;
  if (job.status === "failed") {
    return (
      <Alert variant="warning" data-slot="duplicate-analysis">
        <AlertTitle>Duplicate analysis failed</AlertTitle>
        <AlertDescription>{job.error ?? "Analysis failed"}</AlertDescription>
      </Alert>
    );
  }
  if (job.status !== "running") return null;
  const phase = scanPhases["duplicate-analysis"]!;
  const text = analysisCardText(job);
  return (
    <Card data-slot="duplicate-analysis">
      <CardHeader>
        <CardTitle>{phase.label}</CardTitle>
        <CardDescription>{phase.explanation}</CardDescription>
      </CardHeader>
      <CardPanel className="grid gap-2 text-sm">
        {text.percent !== null && <Progress value={text.percent} />}
        <div className="flex flex-wrap justify-between gap-2 text-muted-foreground">
          <span className="ph-no-capture truncate">{text.detail}</span>
          {text.metric && <span>{text.metric}</span>}
        </div>
      </CardPanel>
    </Card>
  );
}

export function CrossDriveDuplicatesPanel({
  api,
  reloadToken,
  onIgnored,
}: {
  api: Pick<CatalogReviewApi, "catalogListDuplicateGroups" | "catalogIgnoreDuplicate">;
  reloadToken: number;
  onIgnored: () => void;
}) {
  const [groups, setGroups] = useState<CrossDriveGroup[]>([]);
  const [reclaimable, setReclaimable] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [ignoring, setIgnoring] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    api.catalogListDuplicateGroups({}).then(
      (reply) => {
        if (!live) return;
        setGroups(reply.groups);
        setReclaimable(reply.totalReclaimableBytes);
        setError(null);
      },
      (failure) => {
        if (live) setError(userErrorMessage(failure, "cleanup-dupes"));
      },
    );
    return () => {
      live = false;
    };
  }, [api, reloadToken]);
  const ignore = async (group: CrossDriveGroup) => {
    setIgnoring(group.fullHash);
    try {
      await api.catalogIgnoreDuplicate({ fullHash: group.fullHash, reason: "Ignored from cross-drive panel" });
      setGroups((current) => current.filter((item) => item.fullHash !== group.fullHash));
      onIgnored();
    } catch (failure) {
      setError(userErrorMessage(failure, "cleanup-ignore-dupe"));
    } finally {
      setIgnoring(null);
    }
  };
  if (error) {
    return (
      <Alert variant="warning">
        <AlertTitle>Cross-drive duplicates unavailable</AlertTitle>
        <AlertDescription>{error}</AlertDescription>
      </Alert>
    );
  }
  if (groups.length === 0) return null;
  return (
    <Card data-slot="cross-drive-duplicates">
      <CardHeader>
        <CardTitle>Cross-drive exact duplicates</CardTitle>
        <CardDescription>{crossDriveHeadline(groups, reclaimable)}</CardDescription>
      </CardHeader>
      <CardPanel>
        <table className="w-full text-sm">
          <thead className="text-left text-xs text-muted-foreground">
            <tr>
              <th>Keep</th>
              <th>Copies</th>
              <th>Size</th>
              <th>Paths</th>
              <th>Ignore</th>
            </tr>
          </thead>
          <tbody>
            {groups.map((group) => (
              <tr key={group.fullHash} className="border-t">
                <td className="max-w-64">
                  <PathText path={group.recommendedKeepPath} />
                </td>
                <td>{group.fileCount}</td>
                <td>{decimalSize(group.sizeBytes)}</td>
                <td className="ph-no-capture max-w-80 truncate" title={group.paths.join("\n")}>
                  {crossDriveOtherPaths(group)}
                </td>
                <td>
                  <Button size="xs" variant="ghost" disabled={ignoring !== null} onClick={() => void ignore(group)}>
                    {ignoring === group.fullHash ? "…" : "Ignore"}
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </CardPanel>
    </Card>
  );
}

export function IgnoredDuplicatesPanel({
  api,
  reloadToken,
}: {
  api: Pick<CatalogReviewApi, "catalogListIgnoredDuplicates" | "catalogUnignoreDuplicate">;
  reloadToken: number;
}) {
  const [groups, setGroups] = useState<IgnoredGroup[]>([]);
  const [error, setError] = useState<string | null>(null);
  const load = useCallback(() => {
    let live = true;
    api.catalogListIgnoredDuplicates({}).then(
      (reply) => {
        if (!live) return;
        setGroups(reply.groups);
        setError(null);
      },
      (failure) => {
        if (live) setError(userErrorMessage(failure, "catalog-ignored-duplicates"));
      },
    );
    return () => {
      live = false;
    };
  }, [api]);
  useEffect(() => load(), [load, reloadToken]);
  const restore = async (group: IgnoredGroup) => {
    try {
      await api.catalogUnignoreDuplicate({ fullHash: group.fullHash });
      setGroups((current) => current.filter((item) => item.fullHash !== group.fullHash));
    } catch (failure) {
      setError(userErrorMessage(failure, "catalog-unignore-duplicate"));
    }
  };
  if (error) {
    return (
      <Alert variant="warning">
        <AlertTitle>Ignored duplicates unavailable</AlertTitle>
        <AlertDescription>{error}</AlertDescription>
      </Alert>
    );
  }
  if (groups.length === 0) return null;
  return (
    <Card data-slot="ignored-duplicates">
      <CardHeader>
        <CardTitle>Ignored duplicate groups</CardTitle>
        <CardDescription>These groups stay out of the cleanup queue until you restore them.</CardDescription>
      </CardHeader>
      <CardPanel className="grid gap-1 text-sm">
        {groups.map((group) => (
          <div key={group.fullHash} className="flex items-center gap-2">
            <span className="flex-1 font-mono">{`${group.fullHash.slice(0, 16)}...${group.reason ? ` · ${group.reason}` : ""}`}</span>
            <Button size="xs" variant="ghost" onClick={() => void restore(group)}>
              Restore
            </Button>
          </div>
        ))}
      </CardPanel>
    </Card>
  );
}
