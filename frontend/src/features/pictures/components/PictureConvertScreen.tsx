import { useEffect, useState, useSyncExternalStore } from "react";
import { Switch } from "../../../components/ui/controls";
import { convertButtonLabel, formatCount } from "../../../lib/text";
import { isDesktopApp, listen } from "../../../platform/bridge";
import {
  averageFilesPerSecond,
  convertStepCaption,
  convertStepIndex,
  convertStepsForMode,
  ConvertModeToggle,
  lastStartedWorker,
  OutputStep,
  progressValue,
  ProgressView,
  redirectStepForMode,
  ResultsView,
  ReviewStep,
  showsStepper,
  SourceStep,
  useConvertMode,
  useDesktopDropPaths,
  useRegisterConvertModeSidebarSlot,
  WizardFrame,
  workerSlotRows,
  writtenFormatCount,
  type WizardChrome,
} from "../../convert-wizard";
import { useT } from "../../i18n";
import { inlinePreviewFormat, PicturePreviewButton, PicturePreviewProvider } from "../../preview";
import { hasDefaultModule } from "../../registry";
import type { PictureConvertController, PictureResultRow } from "../controller/PictureConvertController";
import { pictureFailureWording } from "../model/failureWording";
import { offeredPictureFormatCards, pictureFormatLabel, pictureRowEncodingSummary } from "../model/formats";
import { pictureFormatOfPath, savingsLine } from "../model/requests";
import { WEB_EMPTY_HINT, WEB_NO_FOLDER_HINT, WEB_PROGRESS_TITLE, WEB_SUBTITLE, WEB_TITLE, webResultHeading, webResultSubtitle, webRunLabel, webSavingsLines } from "../model/optimizeWeb";
import { OptimizeWebNote, WebSavings } from "./OptimizeWebNote";
import { compressEncodingFormats, PictureCompressEncodingCard } from "./PictureEncodingRows";
import { PictureInlineSample } from "./PictureInlineSample";
import { PictureOutputPanel } from "./PictureOutputPanel";
import { PicturePresetControls } from "./PicturePresetControls";
import { PicturePreflightNotice } from "./PicturePreflightNotice";
import { PictureSampleDialog } from "./PictureSampleDialog";

function cleanTestPaths(payload: unknown): string[] {
  const list = Array.isArray(payload) ? payload : [];
  return [...new Set(list.filter((item): item is string => typeof item === "string").map((item) => item.trim()).filter(Boolean))];
}

export function usePictureWizardState(c: PictureConvertController) {
  return useSyncExternalStore(
    (listener) => c.subscribe(listener),
    () => c.state,
  );
}

export function PictureConvertScreen({ controller: c, writableFormats, navigate }: { controller: PictureConvertController; writableFormats: readonly string[]; navigate: (path: string) => void }) {
  const t = useT();
  const s = usePictureWizardState(c);
  const [mode, setModeStored] = useConvertMode();
  const [dryRun, setDryRun] = useState(false);
  const [previewFormat, setPreviewFormat] = useState<string | null>(null);
  const operation = c.operation;
  const compress = operation === "compress";
  const web = operation === "optimize-web";
  const restored = s.step === "confirm" ? "review" : s.step;
  // Optimize for Web is one click: a restored Output or Review step goes back to the sources.
  const step = web && (restored === "setup-output" || restored === "review") ? "setup-source" : restored;
  const setMode = (next: typeof mode) => {
    setModeStored(next);
    const redirected = redirectStepForMode(step, next);
    if (redirected !== step) c.set({ step: redirected });
  };
  const modeToggleShown = !web && ["setup-source", "setup-output", "review"].includes(step);
  useRegisterConvertModeSidebarSlot({ mode, onChange: setMode }, modeToggleShown);
  useDesktopDropPaths((dropped) => c.addSources(dropped));
  useEffect(() => c.restoreFolderFiles(), [c]);

  // Test hooks of the desktop app: a test sets the sources and the output
  // folder through events, where a person would use the native dialogs.
  useEffect(() => {
    if (!isDesktopApp()) return;
    const stops = [
      listen<unknown>("e2e://import-sources", (event) => {
        const paths = cleanTestPaths(event.payload);
        if (paths.length > 0) c.receivePaths(paths);
      }),
      listen<unknown>("e2e://set-output-path", (event) => {
        if (typeof event.payload === "string") c.set({ outputPath: event.payload });
      }),
    ];
    return () => {
      for (const stop of stops) void stop.then((unlisten) => unlisten(), () => {});
    };
  }, [c]);

  const supported = c.inputs().length;
  const scanning = c.isScanning();
  const noun = t("convert.noun.image");
  const cards = offeredPictureFormatCards(writableFormats);
  const chrome: WizardChrome = {
    steps: convertStepsForMode(mode, t),
    activeIndex: convertStepIndex(step, mode),
    caption: convertStepCaption(step, mode, t),
    showStepper: showsStepper(step, mode),
    heading: { title: "", subtitle: "" },
    startSlot: modeToggleShown ? <ConvertModeToggle mode={mode} onChange={setMode} /> : undefined,
    nav: {},
  };
  const skipped = new Set(s.reviewRows.filter((row) => row.decision === "skip").map((row) => row.id));
  let content: React.ReactNode;
  if (step === "setup-source" && web) {
    const noFolder = c.outputDir() === "";
    chrome.showStepper = false;
    chrome.heading = { title: WEB_TITLE, subtitle: WEB_SUBTITLE };
    chrome.nav = {
      hint: scanning ? t("convert.hint.scanning", { noun }) : supported === 0 ? t("convert.hint.addFile", { noun }) : noFolder ? WEB_NO_FOLDER_HINT : undefined,
      back: hasDefaultModule() ? undefined : { label: t("common.home"), onClick: () => navigate("/") },
      next: {
        label: webRunLabel(supported),
        disabled: supported === 0 || scanning || noFolder || s.isPreparing,
        busy: scanning || s.isPreparing,
        busyLabel: scanning ? t("convert.scanning") : t("convert.preparing"),
        blockingMessage: scanning ? "Scanning files" : "Preparing images…",
        blockingDetail: scanning ? undefined : "Planning output paths for your images.",
        onClick: () => void c.quickConvert(),
      },
    };
    content = (
      <>
        <SourceStep
          sourceEntries={s.sourceEntries}
          sourcePickerNote=""
          folderScans={s.folderScans}
          folderDiscoveredFiles={s.folderFiles}
          onPickFiles={() => void c.pickSourceFiles()}
          onDropEntries={(dropped) => c.addSources(dropped)}
          onPickFolder={() => void c.pickSourceFolder()}
          onRemove={(path) => c.removeSource(path)}
          isSourceFileIncluded={(path) => !s.excluded.includes(path)}
          setSourceFilesIncluded={(paths, included) => c.setFilesIncluded(paths, included)}
          showFolderToolbar={false}
          showFolderSearchInput={false}
          emptyHelperHint={WEB_EMPTY_HINT}
        />
        <OptimizeWebNote sourceEntries={s.sourceEntries} outputPath={c.outputDir()} onOpenFolder={() => void c.openOutputFolder()} />
      </>
    );
  } else if (step === "setup-source") {
    chrome.heading = { title: t("convert.pickImages"), subtitle: t("convert.pickSimpleImages") };
    chrome.nav = {
      hint: scanning ? t("convert.hint.scanning", { noun }) : supported === 0 ? t("convert.hint.addFile", { noun }) : undefined,
      back: hasDefaultModule() ? undefined : { label: t("common.home"), onClick: () => navigate("/") },
      next: {
        label: t("convert.nextOutput"),
        disabled: supported === 0 || scanning,
        busy: scanning,
        busyLabel: t("convert.scanning"),
        blockingMessage: t("convert.scanningFiles"),
        onClick: () => c.set({ step: "setup-output" }),
      },
    };
    content = (
      <PicturePreviewProvider readThumbnail={c.preview.readThumbnail}>
      <SourceStep
        previewSlot={(entry) => <PicturePreviewButton path={entry.path} />}
        sourceEntries={s.sourceEntries}
        sourcePickerNote=""
        folderScans={s.folderScans}
        folderDiscoveredFiles={s.folderFiles}
        onPickFiles={() => void c.pickSourceFiles()}
        onDropEntries={(dropped) => c.addSources(dropped)}
        onPickFolder={() => void c.pickSourceFolder()}
        onRemove={(path) => c.removeSource(path)}
        isSourceFileIncluded={(path) => !s.excluded.includes(path)}
        setSourceFilesIncluded={(paths, included) => c.setFilesIncluded(paths, included)}
        showFolderToolbar={mode === "advanced"}
        showFolderSearchInput={mode === "advanced"}
        emptyHelperHint={t("convert.pickSimpleImages")}
      />
      </PicturePreviewProvider>
    );
  } else if (step === "setup-output") {
    chrome.heading = compress
      ? { title: t("pictures.compress.title"), subtitle: t("pictures.compress.subtitle") }
      : mode === "simple"
        ? { title: t("convert.chooseWhatToMake"), subtitle: t("convert.chooseWhatToMakeSubtitle") }
        : { title: t("convert.chooseOutput"), subtitle: t("convert.chooseOutputImages") };
    const noFolder = c.outputDir() === "";
    const encodingProblem = null;
    chrome.nav = {
      hint: noFolder ? t("convert.hint.folder") : undefined,
      back: { label: t("common.back"), onClick: () => c.set({ step: "setup-source" }) },
      next: {
        label: mode === "simple" ? convertButtonLabel(supported, t, { singular: t("convert.noun.file"), plural: t("convert.noun.files") }) : t("convert.step.review"),
        disabled: noFolder || s.isPreparing || Boolean(encodingProblem),
        busy: s.isPreparing,
        busyLabel: t("convert.preparing"),
        blockingMessage: t("convert.preparingBatch"),
        blockingDetail: t("convert.buildingList"),
        onClick: () => void c.prepare(mode === "simple"),
      },
    };
    const panel = (
      <PictureOutputPanel
        options={s}
        writableFormats={writableFormats}
        onToggleFormat={(format) => c.toggleOutputFormat(format)}
        onEncoding={(format, encoding) => c.setEncoding(format, encoding)}
        onChange={(patch) => c.set(patch)}
        previewFormat={inlinePreviewFormat(s.outputFormats, previewFormat) ?? undefined}
      />
    );
    const compressFormats = compress ? compressEncodingFormats(c.inputs().map(pictureFormatOfPath)) : [];
    // The type the inline sample shows has its quality there, not in the card.
    const compressPreviewed = inlinePreviewFormat(compressFormats, previewFormat);
    const compressCardFormats = compressFormats.filter((format) => format !== compressPreviewed);
    content = (
      <>
      <OutputStep
        mode={mode}
        outputPath={s.outputPath}
        setOutputPath={(path) => c.set({ outputPath: path })}
        outputFormats={compress ? [] : s.outputFormats}
        setOutputFormats={(picked) => c.setOutputFormats(picked)}
        pickOutputFolder={() => void c.pickOutputFolder()}
        presets={compress ? [] : cards}
        preserveStructure={s.preserveStructure}
        onPreserveStructureChange={(value) => c.set({ preserveStructure: value })}
        advancedSlot={compress ? undefined : panel}
        compressQuality={
          compress && (compressFormats.length === 0 || compressCardFormats.length > 0) ? (
            <PictureCompressEncodingCard
              formats={compressCardFormats}
              encodings={s.encodingByFormat}
              onChange={(format, encoding) => c.setEncoding(format, encoding)}
            />
          ) : undefined
        }
      />
      {(compress || (!web && mode === "advanced")) && (
        <PictureInlineSample
          runner={c.preview}
          overrides={c.overrides}
          state={s}
          files={c.includedFiles()}
          compress={compress}
          formats={compress ? compressFormats : s.outputFormats}
          format={previewFormat}
          onFormatChange={setPreviewFormat}
        />
      )}
      <PicturePresetControls controller={c} state={s} busy={s.isPreparing} />
      </>
    );
  } else if (step === "review") {
    chrome.heading = { title: t("convert.step.review"), subtitle: "" };
    const reason = s.isStarting ? undefined : c.startBlockReason();
    const dryLabel = mode === "simple" ? t("convert.testRun") : t("convert.dryRun");
    const runLabel = dryRun
      ? mode === "simple"
        ? t("convert.startTestRun")
        : t("convert.startDryRun")
      : convertButtonLabel(s.reviewRows.filter((row) => row.decision !== "skip").length, t, { singular: noun, plural: t("convert.noun.images") });
    chrome.nav = {
      hint: reason,
      back: { label: t("common.back"), disabled: s.isStarting, onClick: () => c.set({ step: "setup-output" }) },
      startSlot: (
        <label className="flex items-center gap-2 text-sm" title={t("convert.dryRunTooltip")}>
          <Switch aria-label={dryLabel} checked={dryRun} onCheckedChange={setDryRun} />
          {dryLabel}
        </label>
      ),
      next: {
        label: runLabel,
        disabled: Boolean(reason) || s.isStarting || s.isApplyingBulk,
        busy: s.isStarting,
        busyLabel: t("convert.starting"),
        blockingMessage: dryRun ? (mode === "simple" ? t("convert.startingTestRun") : t("convert.startingDryRun")) : t("convert.startingConversion"),
        blockingDetail: dryRun ? t("convert.buildingPlan") : t("convert.launchingJob"),
        onClick: () => void (dryRun ? c.runDryPlan() : c.start()),
      },
    };
    content = (
      <ReviewStep
        reviewRows={s.reviewRows}
        pendingRowsCount={c.pendingConflictCount()}
        outputFormatsCount={writtenFormatCount(s.reviewRows, compress ? [] : c.outputFormats())}
        plannedOutputCount={s.reviewRows.length}
        reviewWorkerCount={c.workerCount(s.reviewRows.length)}
        sourceEntryCount={s.sourceEntries.length}
        searchFormatsCount={0}
        isPreparingBatch={s.isPreparing}
        isLoadingReviewRows={false}
        tableOptions={{
          formatLabel: pictureFormatLabel,
          encodingSummary: (row) => pictureRowEncodingSummary(row, s.encodingByFormat),
          onResolve: (rowId, decision) => void c.resolveConflictRow(rowId, decision),
          onPreview: (row) => void c.preview.open(row),
        }}
        dialogSlot={<PictureSampleDialog runner={c.preview} />}
        topSlot={
          <PicturePreflightNotice
            findings={s.findings}
            skippedRowIds={skipped}
            simpleMode={mode === "simple"}
            reviewEmpty={!s.isPreparing && s.reviewRows.length === 0}
            pendingConflicts={c.pendingConflictCount()}
            isApplyingBulk={s.isApplyingBulk}
            onBulk={(decision) => void c.applyBulkConflictDecision(decision)}
            onChangeOutputFolder={() => void c.pickOutputFolder()}
            rowFailuresAcknowledged={s.rowFailuresAcknowledged}
            onAcknowledgeRowFailures={() => c.acknowledgeRowFailures()}
            onDropRowFailures={() => c.dropRowFailureFiles()}
          />
        }
      />
    );
  } else if (step === "progress") {
    const slotRows = workerSlotRows({ stats: s.workerStats, reviewRows: s.reviewRows, progressIndex: s.progressIndex, workerCount: c.workerCount(s.runTotal), total: s.runTotal, paused: s.isProgressPaused });
    content = (
      <ProgressView
        progressIndex={s.progressIndex}
        reviewReadyCount={s.runTotal}
        progressValue={progressValue(s.progressIndex, s.runTotal)}
        activeWorkerRows={slotRows}
        averageFilesPerSecond={averageFilesPerSecond(s.progressIndex - c.filesDoneBeforeResume(), c.elapsedMs())}
        lastStartedWorker={lastStartedWorker(slotRows)}
        lastCompletedRow={s.lastItem ? { id: "last", inputFile: s.lastItem.input, outputFile: s.lastItem.output ?? "", outputFormat: "", conflictKind: "none", decision: "convert" } : null}
        workerStats={s.workerStats}
        progressPhase=""
        isProgressPaused={s.isProgressPaused}
        canTogglePlayback={!s.isCancelling}
        onTogglePlayback={() => void c.togglePause()}
        onCancel={() => void c.cancel()}
        isCancelling={s.isCancelling}
        mode={mode}
        itemNoun={noun}
        encodingTitle={web ? WEB_PROGRESS_TITLE : undefined}
        getFormatLabel={pictureFormatLabel}
        gradientId="picture-progress-ring"
      />
    );
  } else {
    const result = s.result;
    const savings = result && compress ? savingsLine(result.totalBytesIn, result.totalBytesOut) : null;
    const webSavings = result && web ? webSavingsLines(result.totalBytesIn, result.totalBytesOut) : null;
    const webOutcome = {
      completed: result?.completed ?? 0,
      failed: result?.failed ?? 0,
      notStarted: result?.skipped ?? 0,
      skipped: 0,
      dryRun: result?.dryRun === true,
      cancelled: s.runCancelled,
      runtimeError: s.runtimeError,
    };
    content = (
      <ResultsView<PictureResultRow & { detail: string }>
        completedCount={result?.completed ?? 0}
        failedCount={result?.failed ?? 0}
        skippedRowCount={0}
        notStartedCount={result?.skipped ?? 0}
        resultRows={s.resultRows.map((row) => ({ ...row, detail: row.detail ?? "" }))}
        resultRowsCount={s.resultRows.length}
        isExpanded={s.reportExpanded}
        onToggleExpanded={(expanded) => c.set({ reportExpanded: expanded })}
        outputPath={c.outputDir()}
        mode={mode}
        fatalMessage={s.runtimeError}
        isDryRun={result?.dryRun === true}
        canRetryFailed={(result?.failed ?? 0) > 0}
        onRetryFailed={() => void c.retryFailed()}
        onReturnToBatch={() => c.startOver(true)}
        onConvertMore={() => c.startOver(false)}
        onOpenFolder={() => void c.openOutputFolder()}
        formatResultDetail={(row) => pictureFailureWording(row, row.status === "completed" ? "Done" : row.detail || "The file could not be converted.")}
        heading={web ? webResultHeading(webOutcome) : undefined}
        subtitle={web ? webResultSubtitle(webOutcome) : undefined}
        extraLine={webSavings ? <WebSavings lines={webSavings} /> : savings ? <p className="text-sm">{savings}</p> : undefined}
      />
    );
  }
  return (
    <WizardFrame step={step} runtimeError={step === "results" ? null : s.runtimeError} chrome={chrome}>
      {content}
      {step === "setup-source" && supported > 0 && (
        <p className="text-xs text-muted-foreground">
          {formatCount(supported)} {supported === 1 ? t("convert.noun.image") : t("convert.noun.images")}
        </p>
      )}
    </WizardFrame>
  );
}
