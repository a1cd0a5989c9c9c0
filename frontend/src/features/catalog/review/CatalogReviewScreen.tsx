import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { PageHeader } from "../../../components/PageHeader";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { cn } from "../../../lib/cn";
import { userErrorMessage, errorText } from "../../sidecar";
import type { CatalogScanResult } from "../model/discover";
import { CATALOG_SETTINGS_CHANGED_EVENT, normalizeOrganizeSettings, readCatalogSettings } from "../model/settings";
import { ApplyResultCard } from "./ApplyResultCard";
import { CatalogInboxTable } from "./CatalogInboxTable";
import { DuplicatesTab } from "./DuplicatesTab";
import { JunkTab } from "./JunkTab";
import { LoudnessTab } from "./LoudnessTab";
import { MetadataTab } from "./MetadataTab";
import { TrimSilenceTab } from "./TrimSilenceTab";
import { RenameTab } from "./RenameTab";
import { CrossDriveDuplicatesPanel, DuplicateAnalysisCard, IgnoredDuplicatesPanel } from "./DuplicatePanels";
import type { DuplicateAnalysisJob } from "../controller/catalogApi";
import { EmptyReview } from "./EmptyReview";
import { handKeepersToAudioConvert } from "./handoff";
import { CatalogPlanTable, CatalogReviewActionBar } from "./PlanViews";
import { catalogReviewApi, type CatalogReviewApi } from "./reviewApi";
import { applyStagedPlan } from "./stagedApply";
import {
  allowedTab,
  applyConfirmation,
  isKeeperRow,
  reviewLists,
  reviewSubtitle,
  STAGE_KINDS,
  stageTotal,
  stagePlan,
  TAB_LABELS,
  tabCount,
  type ApplyOutcome,
  type CatalogPlanRow,
  type CatalogPlanSummary,
  type CatalogReviewData,
  type ReviewLists,
  type ReviewStage,
  type ReviewTab,
} from "./reviewModel";

/** What a category tab receives from the screen. */
export interface CategoryTabProps {
  tab: ReviewTab;
  lists: ReviewLists;
  scanResult: CatalogScanResult | null;
  /** A tab hands back the scan result reduced by what it applied (or null). */
  onApplied: (reduced: CatalogScanResult | null) => void;
}

export interface CatalogReviewScreenProps {
  stage: ReviewStage;
  allowedTabs: readonly ReviewTab[];
  scanResult: CatalogScanResult | null;
  onNewScan: () => void;
  onResultChange: (result: CatalogScanResult) => void;
  navigate: (path: string) => void;
  initialTab: ReviewTab | null;
  onInitialTabConsumed: () => void;
  api?: CatalogReviewApi;
  /** The cross-drive duplicate analysis the catalog flow follows. */
  duplicateAnalysis?: DuplicateAnalysisJob | null;
  audioPresent?: boolean;
  confirm?: (message: string) => boolean;
  renderCategoryTab?: (props: CategoryTabProps) => ReactNode;
}

function FindingPaths({ tab, lists }: { tab: ReviewTab; lists: ReviewLists }) {
  const paths =
    tab === "dedupe"
      ? lists.clusters.flatMap((cluster) => cluster.members.map((member) => member.path))
      : tab === "junk"
        ? lists.junk.map((finding) => finding.path)
        : tab === "loudness"
          ? lists.loudness.map((finding) => finding.path)
          : tab === "trim_silence"
            ? lists.trimSilence.map((finding) => finding.path)
            : tab === "metadata"
              ? lists.metadataProposals.map((finding) => finding.path)
              : lists.renameCandidates;
  return (
    <div className="grid gap-1 text-sm" data-slot="finding-paths">
      <p className="text-muted-foreground">{`${paths.length} file(s) in ${TAB_LABELS[tab]}.`}</p>
      <ul className="ph-no-capture max-h-96 overflow-auto font-mono text-xs">
        {paths.slice(0, 500).map((path, index) => (
          <li key={`${index}:${path}`}>{path}</li>
        ))}
      </ul>
    </div>
  );
}

export function CatalogReviewScreen({
  stage,
  allowedTabs,
  scanResult,
  onNewScan,
  onResultChange,
  navigate,
  initialTab,
  onInitialTabConsumed,
  api = catalogReviewApi,
  duplicateAnalysis = null,
  audioPresent = false,
  confirm = (message) => window.confirm(message),
  renderCategoryTab,
}: CatalogReviewScreenProps) {
  const [tab, setTab] = useState<ReviewTab>(() => allowedTab(initialTab, allowedTabs));
  useEffect(() => {
    if (initialTab === null) return;
    setTab(allowedTab(initialTab, allowedTabs));
    onInitialTabConsumed();
  }, [initialTab, allowedTabs, onInitialTabConsumed]);

  const [review, setReview] = useState<CatalogReviewData | null>(null);
  const [reviewLoading, setReviewLoading] = useState(true);
  const [reviewError, setReviewError] = useState<string | null>(null);
  const [rows, setRows] = useState<CatalogPlanRow[]>([]);
  const [summary, setSummary] = useState<CatalogPlanSummary | null>(null);
  const [planLoading, setPlanLoading] = useState(true);
  const [planError, setPlanError] = useState<string | null>(null);
  const [planOpen, setPlanOpen] = useState(false);
  const [applying, setApplying] = useState(false);
  const [applyStatus, setApplyStatus] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<ApplyOutcome | null>(null);
  const [reloadToken, setReloadToken] = useState(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const loadReview = useCallback(async () => {
    setReviewLoading(true);
    try {
      const data = await api.catalogHydrateReview({ status: "open" });
      if (!mounted.current) return;
      setReview(data);
      setReviewError(null);
    } catch (failure) {
      if (!mounted.current) return;
      setReview(null);
      setReviewError(errorText(failure) || "The catalog did not answer.");
    } finally {
      if (mounted.current) setReviewLoading(false);
    }
  }, [api]);

  const buildPlan = useCallback(async () => {
    const settings = readCatalogSettings();
    const organize = normalizeOrganizeSettings(settings.organize);
    const organizeSet = organize.archiveRoot !== "" || organize.outlierRoot !== "";
    setPlanLoading(true);
    try {
      const reply = await api.catalogBuildPlan({
        includeKinds: STAGE_KINDS[stage],
        ...(organizeSet ? { organize } : {}),
        includeOrganizeKeepers: stage === "Organize" && organize.archiveRoot !== "",
      });
      if (!mounted.current) return;
      setRows(reply.rows);
      setSummary(reply.summary);
      setPlanError(null);
    } catch (failure) {
      if (!mounted.current) return;
      setRows([]);
      setSummary(null);
      setPlanError(userErrorMessage(failure, "cleanup-plan"));
    } finally {
      if (mounted.current) setPlanLoading(false);
    }
  }, [api, stage]);

  const reloadAll = useCallback(() => {
    void loadReview();
    void buildPlan();
    setReloadToken((n) => n + 1);
  }, [loadReview, buildPlan]);

  useEffect(() => {
    void loadReview();
    void buildPlan();
  }, [loadReview, buildPlan]);
  // The groups of an analysis that just finished replace the ones shown.
  const analysisStatus = duplicateAnalysis?.status;
  const lastAnalysisStatus = useRef(analysisStatus);
  useEffect(() => {
    if (lastAnalysisStatus.current === "running" && analysisStatus === "completed") setReloadToken((n) => n + 1);
    lastAnalysisStatus.current = analysisStatus;
  }, [analysisStatus]);
  useEffect(() => {
    const rebuild = () => void buildPlan();
    window.addEventListener(CATALOG_SETTINGS_CHANGED_EVENT, rebuild);
    return () => window.removeEventListener(CATALOG_SETTINGS_CHANGED_EVENT, rebuild);
  }, [buildPlan]);

  const lists = useMemo(() => reviewLists(review, reviewLoading, scanResult), [review, reviewLoading, scanResult]);
  const staged = useMemo(() => stagePlan(rows), [rows]);
  const keeperPaths = rows.filter(isKeeperRow).map((row) => row.sourcePath);
  const organize = normalizeOrganizeSettings(readCatalogSettings().organize);
  const organizeFolderSet = organize.archiveRoot !== "" || organize.outlierRoot !== "";
  const total = stageTotal(stage, lists.counts);
  const fromCatalog = Boolean(review?.fromCatalog) && !reviewLoading;
  const scanPaths = useMemo(() => (scanResult?.files ?? []).map((file) => file.path), [scanResult]);

  const chooseTab = (next: ReviewTab) => {
    setTab(allowedTab(next, allowedTabs));
    setPlanOpen(false);
  };

  const onTabApplied = (reduced: CatalogScanResult | null) => {
    if (reduced) onResultChange(reduced);
    reloadAll();
  };

  const apply = async () => {
    const settings = readCatalogSettings();
    if (!confirm(applyConfirmation(staged, settings))) return;
    setApplying(true);
    setOutcome(null);
    const result = await applyStagedPlan(api, staged, settings, (text) => {
      if (mounted.current) setApplyStatus(text);
    });
    if (!mounted.current) return;
    setOutcome(result);
    setApplying(false);
    setApplyStatus(null);
    reloadAll();
  };

  const convertKeepers = audioPresent
    ? (paths: string[], note: string) => {
        handKeepersToAudioConvert(paths, note, navigate);
      }
    : undefined;

  let body: ReactNode;
  if (planOpen) body = <CatalogPlanTable rows={rows} summary={summary} loading={planLoading} error={planError} />;
  else if (tab === "all" || tab === "outliers") {
    body = (
      <CatalogInboxTable
        api={api}
        kinds={STAGE_KINDS[stage]}
        outliers={tab === "outliers"}
        scanPaths={scanPaths}
        onOpenTab={chooseTab}
        onConvertKeepers={convertKeepers}
        reloadToken={reloadToken}
      />
    );
  } else if (tab === "dedupe") {
    body = <DuplicatesTab clusters={lists.clusters} scanResult={scanResult} api={api} confirm={confirm} onApplied={onTabApplied} />;
  } else if (tab === "junk") {
    body = <JunkTab findings={lists.junk} scanResult={scanResult} api={api} confirm={confirm} onApplied={onTabApplied} />;
  } else if (tab === "loudness") {
    body = <LoudnessTab measurements={lists.loudness} scanResult={scanResult} api={api} onApplied={onTabApplied} />;
  } else if (tab === "trim_silence") {
    body = <TrimSilenceTab findings={lists.trimSilence} scanResult={scanResult} api={api} onApplied={onTabApplied} />;
  } else if (tab === "rename") {
    body = <RenameTab candidates={scanResult ? scanPaths : lists.renameCandidates} scanResult={scanResult} api={api} onApplied={onTabApplied} />;
  } else if (tab === "metadata") {
    body = <MetadataTab proposals={lists.metadataProposals} scanResult={scanResult} api={api} onApplied={onTabApplied} />;
  } else body = renderCategoryTab ? renderCategoryTab({ tab, lists, scanResult, onApplied: onTabApplied }) : <FindingPaths tab={tab} lists={lists} />;

  return (
    <div className="grid gap-4" data-slot="catalog-review">
      <PageHeader
        title={stage}
        subtitle={reviewSubtitle(stage, scanResult, fromCatalog)}
        actions={
          scanResult ? (
            <Button variant="outline" onClick={onNewScan}>
              New scan
            </Button>
          ) : (
            <Button variant="outline" onClick={() => navigate("/cleanup/discover")}>
              Go to Discover
            </Button>
          )
        }
      />
      {stage === "Clean Up" && (
        <>
          <DuplicateAnalysisCard job={duplicateAnalysis} />
          <CrossDriveDuplicatesPanel api={api} reloadToken={reloadToken} onIgnored={reloadAll} />
          <IgnoredDuplicatesPanel api={api} reloadToken={reloadToken} />
        </>
      )}
      {reviewError && (
        <Alert variant="warning">
          <AlertTitle>Catalog review unavailable</AlertTitle>
          <AlertDescription>
            {reviewError + (scanResult ? " - showing in-memory scan result instead." : " - catalog-backed review items may be incomplete.")}
          </AlertDescription>
        </Alert>
      )}
      {scanResult && scanResult.warnings.length > 0 && (
        <Alert variant="warning">
          <AlertTitle>Warnings</AlertTitle>
          <AlertDescription>
            <ul className="list-disc pl-4">
              {scanResult.warnings.map((warning, index) => (
                <li key={index}>{warning}</li>
              ))}
            </ul>
          </AlertDescription>
        </Alert>
      )}
      {!scanResult && !reviewLoading && !reviewError && total === 0 && <EmptyReview stage={stage} onDiscover={() => navigate("/cleanup/discover")} />}
      <div role="tablist" aria-label="Review category" className="flex flex-wrap gap-1 border-b">
        {allowedTabs.map((id) => {
          const count = tabCount(id, stage, lists.counts, scanResult);
          return (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={cn("-mb-px border-b-2 px-3 py-2 text-sm", tab === id ? "border-primary font-semibold" : "border-transparent text-muted-foreground hover:text-foreground")}
              onClick={() => chooseTab(id)}
            >
              {TAB_LABELS[id]}
              {count !== null && <span className="ml-1 tabular-nums text-muted-foreground">{count}</span>}
            </button>
          );
        })}
      </div>
      {body}
      {outcome && <ApplyResultCard outcome={outcome} api={api} undoLabel="Undo organize apply" onUndone={reloadAll} />}
      <CatalogReviewActionBar
        staged={staged}
        planLoading={planLoading}
        applying={applying}
        applyStatus={applyStatus}
        organizeFolderSet={organizeFolderSet}
        planOpen={planOpen}
        keeperCount={keeperPaths.length}
        onRefresh={reloadAll}
        onTogglePlan={() => setPlanOpen((open) => !open)}
        onApply={() => void apply()}
        onOpenSettings={() => navigate("/settings")}
        onConvertKeepers={audioPresent ? () => handKeepersToAudioConvert(keeperPaths, `${keeperPaths.length} keeper(s) loaded from Norvo Catalog plan.`, navigate) : undefined}
      />
    </div>
  );
}
