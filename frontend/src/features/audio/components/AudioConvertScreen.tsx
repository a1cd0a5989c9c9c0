import { useEffect, useMemo, useState } from "react";
import { validateFormatEncodings, type EncodingByFormat } from "../../../lib/audioEncoding";
import type { SourceEntry } from "../../../lib/paths";
import { formatCount } from "../../../lib/text";
import {
  averageFilesPerSecond,
  convertStepCaption,
  convertStepIndex,
  convertStepsForMode,
  ConvertModeToggle,
  folderScanCaption,
  folderScanPercent,
  lastStartedWorker,
  progressValue,
  ProgressView,
  redirectStepForMode,
  ResultsView,
  showsStepper,
  SourceStep,
  useConvertMode,
  useDesktopDropPaths,
  useRegisterConvertModeSidebarSlot,
  useSameFolderGuard,
  useTestHandover,
  WizardFrame,
  workerSlotRows,
  type FolderScans,
  type ReviewRow,
  type WizardChrome,
  type WizardStep,
  type WorkerStats,
} from "../../convert-wizard";
import { useT } from "../../i18n";
import { hasDefaultModule } from "../../registry";
import { preparePercent, preparePhaseText, useAudioSidecar } from "../../sidecar";
import type { AudioOperation } from "../controller/AudioConvertController";
import { receiveScreenHandovers } from "../controller/handovers";
import { useMigrationPlaylistExport } from "../migration/usePlaylistExport";
import { useAudioConvertUpdates, type AudioConvertWizard } from "../controller/useAudioConvertController";
import { displayedFindings, processingFindings, rowFailureFileCount, type Finding } from "../model/findings";
import { includedSourceFiles } from "../model/requests";
import { sameNameSiblingGroups } from "../model/siblings";
import { compressSummaryText } from "../model/compressSizes";
import { resultWording, type AudioResultRow } from "../model/resultWording";
import { AudioInputFormatChooser } from "./AudioInputFormatChooser";
import { audioOutputStep } from "./audioOutputStep";
import { useAudioResultColumns } from "./audioResultColumns";
import { audioReviewStep, formatLabel } from "./audioReviewStep";
import { ReviewSamplePreview } from "./ReviewSamplePreview";
import { JobHistoryPanel } from "./JobHistoryPanel";
import { SiblingNotice } from "./SiblingNotice";
import { RowPlayButton, SourcePlaybackDock, useRowPlaybackSupport, useSourcePlayback } from "./RowPlayback";

function useAnimationClock(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    let frame = 0;
    const tick = () => {
      setNow(Date.now());
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [active]);
  return now;
}

export function AudioConvertScreen({ operation, navigate, wizard }: { operation: AudioOperation; navigate: (path: string) => void; wizard: AudioConvertWizard }) {
  const t = useT();
  const { controller: c, settings, updateSettings } = wizard;
  useAudioConvertUpdates(c);
  const { client: audioClient } = useAudioSidecar();
  const [mode, setModeStored] = useConvertMode();
  const [dryRun, setDryRun] = useState(false);
  const step = (c.get("step") as WizardStep) ?? "setup-source";
  const local = c.local;
  const entries = c.get("sourceEntries") as SourceEntry[];
  const folderScans = c.get("folderScans") as FolderScans;
  const searchFormats = c.get("searchFormats") as string[];
  const otherExtensions = c.get("otherInputExtensions") as string[];
  const outputFormats = c.get("outputFormats") as string[];
  const outputPath = c.get("outputPath") as string;
  const byFormat = c.get("outputEncodingByFormat") as EncodingByFormat;
  const outputQuality = c.get("outputQuality") as number;
  const reviewRows = c.get("reviewRows") as ReviewRow[];
  const runtimeError = c.get("runtimeError") as string | null;
  const isPreparing = c.get("isPreparingBatch") === true;
  const isStarting = c.get("isStartingRun") === true;
  const excludedPaths = c.get("excludedSourceFilePaths") as string[] | undefined;
  // Counted again only when the sources change: a batch of thousands of
  // files is otherwise walked on every progress frame.
  const folderFiles = local.folderFiles;
  const { supported, scanning } = useMemo(
    () => ({ supported: c.supportedCount(), scanning: c.isScanning() }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the controller reads these same values from the flow
    [c, entries, folderScans, folderFiles, excludedPaths, searchFormats, otherExtensions],
  );
  const folderPaths = useMemo(() => entries.filter((entry) => entry.kind === "folder").map((entry) => entry.path), [entries]);
  const compress = operation === "compress";
  const playbackSupport = useRowPlaybackSupport(audioClient);
  const sourcePlayback = useSourcePlayback();
  const [inlinePlayingRowId, setInlinePlayingRowId] = useState<string | null>(null);
  const [sampleRow, setSampleRow] = useState<ReviewRow | null>(null);
  // Players belong to the step that shows them; coming back to a step starts silent.
  useEffect(() => {
    sourcePlayback.stop();
    setInlinePlayingRowId(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step]);

  const controllerSetStep = (next: WizardStep) => c.setFlow({ step: next });
  const setMode = (next: typeof mode) => {
    setModeStored(next);
    if (next === "simple") c.enterSimpleMode();
    const redirected = redirectStepForMode(step, next);
    if (redirected !== step) controllerSetStep(redirected);
  };

  // The mode can change only while nothing is planned or running, so the
  // toggle (here and in the sidebar) is offered on the setup and review steps.
  const modeToggleShown = ["setup-source", "setup-output", "review"].includes(step);
  useRegisterConvertModeSidebarSlot({ mode, onChange: setMode }, modeToggleShown);

  // A stored "confirm" is the review. Norvo mode leaves the Review only when
  // the person switches to it (above): its one-click run opens the Review
  // itself when the plan needs a look, and sending it back to the Output step
  // would swallow the press with the reason unseen.
  useEffect(() => {
    if (step === "confirm") controllerSetStep("review");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step]);

  useEffect(() => {
    c.repairOnLoad();
    if (mode === "simple") c.enterSimpleMode();
    receiveScreenHandovers(c);
    // Once per mount of the screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [c]);

  // A test build's page takes sources and the output folder from the test, where a person would use the native dialogs.
  useTestHandover({ importSources: (paths) => c.receivePaths(paths, false), setOutputPath: (path) => c.setOutputPath(path) });

  const siblingGroups = useMemo(
    () =>
      mode === "advanced"
        ? sameNameSiblingGroups(
            includedSourceFiles({ sourceEntries: entries, folderScans, folderFiles: local.folderFiles, excludedSourceFilePaths: excludedPaths ?? [], searchFormats, otherInputExtensions: otherExtensions }),
            searchFormats.includes("midi"),
          )
        : [],
    [mode, entries, folderScans, local.folderFiles, excludedPaths, searchFormats, otherExtensions],
  );

  const folderKey = folderPaths.join("\u0000");
  const payloadKey = `${searchFormats.join(",")}|${otherExtensions.join(",")}|${settings.skipJunkDirectories}`;
  // Scans wait while the results are shown, and catch up when the person
  // leaves them (a restart keeps the counts but not the file lists).
  const onResults = step === "results";
  useEffect(() => {
    if (!onResults) void c.syncFolderScans();
  }, [c, folderKey, payloadKey, onResults]);
  // A Review that a reload brought back without its rows is planned again
  // once the scan above has listed its folders.
  useEffect(() => {
    void c.restoreFolderFiles({ simpleMode: mode === "simple" });
    // Once per controller, in the mode of that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [c]);

  useDesktopDropPaths((dropped) => c.handleSourceDrop(dropped));

  // A run that the window's closing cut short learns what finished from the
  // module's job record once the module runs again.
  useEffect(() => {
    if (onResults && audioClient) void c.reconcileInterruptedRun();
  }, [c, onResults, audioClient]);

  const chooseOutput = () => c.pickOutputFolder();
  const guard = useSameFolderGuard(() => void chooseOutput());

  const prepareActive = Boolean(local.prepare);
  const now = useAnimationClock(prepareActive || scanning);
  const prepareOverlay = local.prepare
    ? (() => {
        const elapsed = now - local.prepare.startedAt;
        const percent = preparePercent(elapsed, local.prepare.estimate, local.prepare.bytes, local.prepare.phase);
        return { percent, text: preparePhaseText(local.prepare.estimate, elapsed, percent, local.prepare.phase) };
      })()
    : undefined;

  const encodingMessage = validateFormatEncodings(outputFormats, byFormat, outputQuality, isPreparing || isStarting);
  // A source removed from the list takes its player with it.
  const playingPath = sourcePlayback.playingPath;
  const dockPath = useMemo(() => (entries.some((entry) => entry.kind === "file" && entry.path === playingPath) ? playingPath : null), [entries, playingPath]);

  // --- findings ----------------------------------------------------------
  // Worked out again only when the plan or the processing options change,
  // not on every progress frame of a run over thousands of rows.
  const loudnessNormalize = c.get("loudnessNormalize") as string;
  const loudnessTargetLufs = c.get("loudnessTargetLufs") as number;
  const trimSilence = c.get("trimSilence") as string;
  const prepareFindings = c.get("prepareFindings") as Finding[] | undefined;
  const { shownFindings, rowFailures, blocker } = useMemo(() => {
    const skipped = new Set(reviewRows.filter((row) => row.decision === "skip").map((row) => row.id));
    const processing = processingFindings({ loudnessNormalize, loudnessTargetLufs, trimSilence, anySourceHasLoopTags: reviewRows.some((row) => row.sourceHasLoopTags === true) });
    const all = [...processing, ...(prepareFindings ?? [])];
    const shown = displayedFindings(all, { skippedRowIds: skipped, simpleMode: mode === "simple" });
    const inputByRow = new Map(reviewRows.map((row) => [row.id, row.inputFile]));
    return {
      shownFindings: shown,
      rowFailures: rowFailureFileCount(shown, (rowId) => inputByRow.get(rowId)),
      blocker: all.some((finding) => finding.severity === "blocker" && finding.code !== "in-place-overwrite-risk"),
    };
  }, [reviewRows, loudnessNormalize, loudnessTargetLufs, trimSilence, prepareFindings, mode]);
  const pendingConflicts = c.pendingConflictCount();
  const diskWarning = c.get("diskSpaceWarning") as { message?: string } | null;
  const diskAcknowledged = c.get("diskSpaceAcknowledged") === true;
  const planned = (c.get("runTotalCount") as number) > 0 || reviewRows.length > 0;

  // --- progress ----------------------------------------------------------
  const runTotal = c.progressTotal();
  const progressIndex = c.get("progressIndex") as number;
  const stats = c.get("workerStats") as WorkerStats | null;
  const paused = c.get("isProgressPaused") === true;
  const slotRows = workerSlotRows({ stats, reviewRows, progressIndex, workerCount: c.workerCount(runTotal), total: runTotal, paused });
  const startedAt = c.get("runStartedAt") as number | null;
  const pauseStarted = c.get("pauseStartedAt") as number | null;
  const elapsedMs = startedAt ? Date.now() - startedAt - (c.get("pausedDurationMs") as number) - (pauseStarted ? Date.now() - pauseStarted : 0) : 0;

  // --- results -----------------------------------------------------------
  const runResult = c.get("runResult") as { summary?: Record<string, number>; jobId?: string | null; resultId?: string; dryRun?: boolean } | null;
  const playlists = useMigrationPlaylistExport(c, compress ? null : audioClient, compress ? null : runResult, outputPath);
  const summary = runResult?.summary ?? {};
  const resultList = c.resultListState();
  const failedCount = summary.failedCount ?? 0;
  const notStarted = summary.skippedCount ?? 0;

  // The same rows keep the same array between renders, so the results table does not sort and rebuild them again.
  const shownResultRows = useMemo(() => local.resultRows.map((row) => ({ ...row, detail: row.detail ?? "" })), [local.resultRows]);

  // The results table's columns stay the same objects between renders unless what they show changes.
  const resultColumnOptions = useAudioResultColumns(c, compress, local.restoringIds);

  // --- navigation --------------------------------------------------------
  const noun = t("convert.noun.audio");
  const chrome: WizardChrome = {
    steps: convertStepsForMode(mode, t),
    activeIndex: convertStepIndex(step, mode),
    caption: convertStepCaption(step, mode, t),
    showStepper: showsStepper(step, mode),
    heading: { title: "", subtitle: "" },
    startSlot: modeToggleShown ? <ConvertModeToggle mode={mode} onChange={setMode} /> : undefined,
    nav: {},
  };
  let content: React.ReactNode;
  if (step === "setup-source") {
    chrome.heading = { title: t("convert.pickAudio"), subtitle: mode === "advanced" ? t("convert.pickAdvanced") : t("convert.pickSimpleAudio") };
    const scanPercent = folderScanPercent({ folderPaths, folderScans, liveProgress: local.liveScan, elapsedMs: local.scanStartedAt ? now - local.scanStartedAt : 0 });
    chrome.nav = {
      hint: scanning ? t("convert.hint.scanning", { noun }) : supported === 0 ? t("convert.hint.addFile", { noun: t("convert.noun.audioFile") }) : undefined,
      back: hasDefaultModule() ? undefined : { label: t("common.home"), onClick: () => navigate("/") },
      next: {
        label: t("convert.nextOutput"),
        disabled: supported === 0 || scanning,
        busy: scanning,
        busyLabel: t("convert.scanning"),
        blockingMessage: t("convert.scanningFiles"),
        blockingDetail: folderScanCaption({ folderPaths, folderScans, liveProgress: local.liveScan, elapsedMs: local.scanStartedAt ? now - local.scanStartedAt : 0 }),
        blockingProgress: scanPercent,
        onClick: () => controllerSetStep("setup-output"),
      },
    };
    content = (
      <SourceStep
        sourceEntries={entries}
        sourcePickerNote={c.get("sourcePickerNote") as string}
        folderScans={folderScans}
        folderDiscoveredFiles={local.folderFiles}
        onPickFiles={() => void c.pickSourceFiles()}
        onDropEntries={(dropped) => c.addSources(dropped)}
        onPickFolder={() => void c.pickSourceFolder()}
        onRemove={(path) => c.removeSourceEntry(path)}
        isSourceFileIncluded={(path) => c.isSourceFileIncluded(path)}
        setSourceFilesIncluded={(paths, included) => c.setSourceFilesIncluded(paths, included)}
        showFolderToolbar={mode === "advanced"}
        showFolderSearchInput={mode === "advanced"}
        emptyHelperHint={mode === "advanced" ? t("convert.pickAdvanced") : t("convert.pickSimpleAudio")}
        extras={
          mode === "advanced" ? (
            <>
              <SiblingNotice groups={siblingGroups} dedupeInputs={settings.dedupeInputs} onDedupeInputsChange={(dedupeInputs) => updateSettings({ dedupeInputs })} />
              <AudioInputFormatChooser
                families={searchFormats}
                extensions={otherExtensions}
                onToggleFamily={(family) => c.toggleSearchFormat(family)}
                onToggleExtension={(extension) => c.toggleOtherInputExtension(extension)}
                onToggleAllExtensions={() => c.toggleAllOtherInputExtensions()}
                onSelectAll={() => c.selectAllSearchFormats()}
                onClear={() => c.clearSearchFormats()}
              />
            </>
          ) : undefined
        }
        playSlot={(entry) => (
          <RowPlayButton path={entry.path} playing={sourcePlayback.playingPath === entry.path} onToggle={() => sourcePlayback.toggle(entry.path)} />
        )}
        footer={
          <>
            {dockPath && <SourcePlaybackDock path={dockPath} support={playbackSupport} onStop={sourcePlayback.stop} />}
            {audioClient && <JobHistoryPanel client={audioClient} onResume={(jobId) => c.resumeJob(jobId)} retrying={c.get("isRetryingFailed") === true} />}
          </>
        }
      />
    );
  } else if (step === "setup-output") {
    ({ heading: chrome.heading, nav: chrome.nav, content } = audioOutputStep({
      t,
      wizard,
      operation,
      mode,
      setMode,
      dryRun,
      setDryRun,
      navigate,
      setStep: controllerSetStep,
      entries,
      supported,
      outputPath,
      outputFormats,
      byFormat,
      outputQuality,
      isPreparing,
      isStarting,
      encodingMessage,
      prepareOverlay,
      guard,
      chooseOutput,
    }));
  } else if (step === "review" || step === "confirm") {
    ({ heading: chrome.heading, nav: chrome.nav, content } = audioReviewStep({
      t,
      c,
      mode,
      dryRun,
      setDryRun,
      setStep: controllerSetStep,
      entries,
      searchFormats,
      otherExtensions,
      outputFormats,
      byFormat,
      outputQuality,
      reviewRows,
      isPreparing,
      isStarting,
      planned,
      runTotal,
      pendingConflicts,
      diskWarning,
      diskAcknowledged,
      shownFindings,
      rowFailures,
      blocker,
      playbackSupport,
      inlinePlayingRowId,
      setInlinePlayingRowId,
      previewSample: audioClient ? (row) => setSampleRow(row) : undefined,
      chooseOutput,
    }));
  } else if (step === "progress") {
    chrome.heading = { title: "", subtitle: "" };
    const completedRow = local.resultRows[progressIndex - 1];
    const reviewAt = reviewRows[progressIndex - 1];
    content = (
      <ProgressView
        progressIndex={progressIndex}
        reviewReadyCount={runTotal}
        progressValue={progressValue(progressIndex, runTotal)}
        activeWorkerRows={slotRows}
        averageFilesPerSecond={averageFilesPerSecond(progressIndex, elapsedMs)}
        lastStartedWorker={lastStartedWorker(slotRows)}
        lastCompletedRow={completedRow ? { ...completedRow, conflictKind: "none", decision: "convert" } : reviewAt ? { ...reviewAt, detail: "In progress" } : null}
        workerStats={stats}
        progressPhase={c.get("progressPhase") as string}
        isProgressPaused={paused}
        canTogglePlayback={c.get("isCancellingConversion") !== true && c.hasClient()}
        onTogglePlayback={() => void c.toggleProgressPlayback()}
        onCancel={() => void c.cancelConversion()}
        isCancelling={c.get("isCancellingConversion") === true}
        mode={mode}
        getFormatLabel={formatLabel}
        gradientId="audio-progress-ring"
      />
    );
  } else {
    chrome.heading = { title: "", subtitle: "" };
    const interrupted = c.interruptedReason();
    content = (
      <ResultsView<AudioResultRow & { detail: string }>
        subtitle={
          compress && !interrupted && runResult?.dryRun !== true
            ? compressSummaryText({ completed: summary.completedCount ?? 0, failed: failedCount, notStarted }, local.resultRows)
            : undefined
        }
        completedCount={summary.completedCount ?? 0}
        failedCount={failedCount}
        skippedRowCount={0}
        notStartedCount={notStarted}
        resultRows={shownResultRows}
        resultRowsCount={resultList.rowCount}
        isExpanded={local.reportExpanded}
        onToggleExpanded={(expanded) => c.setReportExpanded(expanded)}
        outputPath={outputPath}
        mode={mode}
        interruptedReason={interrupted}
        fatalMessage={runtimeError}
        isDryRun={runResult?.dryRun === true}
        canRetryFailed={Boolean(runResult?.jobId)}
        isRetryingFailed={c.get("isRetryingFailed") === true}
        onRetryFailed={() => void c.retryFailed()}
        canResumeIncomplete={Boolean(runResult?.jobId) && failedCount + notStarted > 0}
        onResumeIncomplete={() => runResult?.jobId && void c.resumeJob(runResult.jobId)}
        isResuming={c.get("isRetryingFailed") === true}
        onRedoJob={() => c.startOver(true)}
        onReturnToBatch={() => c.startOver(true)}
        onConvertMore={() => c.startOver(false)}
        onOpenFolder={() => void c.openOutputFolder()}
        formatResultDetail={resultWording}
        perFileDetailsOmitted={resultList.perFileDetailsOmitted}
        resultRowsPreviewTruncated={resultList.resultRowsPreviewTruncated}
        onLoadMoreResultRows={resultList.hasMore ? () => void c.loadMoreResultRows() : undefined}
        canExportMigrationPlaylists={playlists.canExport}
        isExportingMigrationPlaylists={playlists.isExporting}
        onExportMigrationPlaylists={playlists.onExport}
        extraLine={playlists.note ? <p className="text-sm text-muted-foreground">{playlists.note}</p> : undefined}
        isLoadingMoreResultRows={local.isLoadingMoreResults}
        columnOptions={resultColumnOptions}
      />
    );
  }

  const errorOnResults = step === "results";
  return (
    <>
      <WizardFrame step={step} runtimeError={errorOnResults ? null : runtimeError} chrome={chrome}>
        {content}
        {step === "setup-source" && supported > 0 && <p className="text-xs text-muted-foreground">{formatCount(supported)} supported {supported === 1 ? "file" : "files"}</p>}
      </WizardFrame>
      {guard.dialog}
      {sampleRow && (step === "review" || step === "confirm") && (
        <ReviewSamplePreview controller={c} row={sampleRow} formatLabel={formatLabel(sampleRow.outputFormat)} byFormat={byFormat} outputQuality={outputQuality} onClose={() => setSampleRow(null)} />
      )}
    </>
  );
}

export function useAudioOperation(path: string): AudioOperation {
  return useMemo(() => (path === "/audio/compress" ? "compress" : "convert"), [path]);
}
