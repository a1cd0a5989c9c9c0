import { useState } from "react";
import { Switch } from "../../../components/ui/controls";
import { convertButtonLabel } from "../../../lib/text";
import {
  OutputStep,
  outputStepNav,
  ProgressView,
  ResultsView,
  ReviewStep,
  runProgressProps,
  skippedRowIds,
  SourceStep,
  sourceStepNav,
  SupportedCount,
  useModuleWizard,
  WizardFrame,
  writtenFormatCount,
  type WizardStep,
} from "../../convert-wizard";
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

export function PictureConvertScreen({ controller: c, writableFormats, navigate }: { controller: PictureConvertController; writableFormats: readonly string[]; navigate: (path: string) => void }) {
  const operation = c.operation;
  const compress = operation === "compress";
  const web = operation === "optimize-web";
  // Optimize for Web is one click: a restored Output or Review step goes back to the sources.
  const shownStep = (restored: WizardStep): WizardStep => (web && (restored === "setup-output" || restored === "review") ? "setup-source" : restored);
  const wizard = useModuleWizard(c, { shownStep, offersModes: !web });
  const { s, t, mode, step, chrome, supported, scanning } = wizard;
  const [dryRun, setDryRun] = useState(false);
  const [previewFormat, setPreviewFormat] = useState<string | null>(null);

  const noun = t("convert.noun.image");
  const cards = offeredPictureFormatCards(writableFormats);
  const skipped = skippedRowIds(s.reviewRows);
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
          {...wizard.sourceStepProps}
          showFolderToolbar={false}
          showFolderSearchInput={false}
          emptyHelperHint={WEB_EMPTY_HINT}
        />
        <OptimizeWebNote sourceEntries={s.sourceEntries} outputPath={c.outputDir()} onOpenFolder={() => void c.openOutputFolder()} />
      </>
    );
  } else if (step === "setup-source") {
    chrome.heading = { title: t("convert.pickImages"), subtitle: t("convert.pickSimpleImages") };
    chrome.nav = sourceStepNav(wizard, { noun, goHome: hasDefaultModule() ? undefined : () => navigate("/") });
    content = (
      <PicturePreviewProvider readThumbnail={c.preview.readThumbnail}>
      <SourceStep
        previewSlot={(entry) => <PicturePreviewButton path={entry.path} />}
        {...wizard.sourceStepProps}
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
    chrome.nav = outputStepNav(wizard, {
      noun: t("convert.noun.file"),
      nouns: t("convert.noun.files"),
      outputDir: c.outputDir(),
      preparing: s.isPreparing,
      preparingDetail: t("convert.buildingList"),
      prepare: (oneClick) => void c.prepare(oneClick),
    });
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
        reviewWorkerCount={c.runControls.workerCount(s.reviewRows.length)}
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
    content = (
      <ProgressView
        {...runProgressProps({ controls: c.runControls, progressIndex: s.progressIndex, total: s.runTotal, workerStats: s.workerStats, reviewRows: s.reviewRows, isProgressPaused: s.isProgressPaused, isCancelling: s.isCancelling })}
        lastCompletedRow={s.lastItem ? { id: "last", inputFile: s.lastItem.input, outputFile: s.lastItem.output ?? "", outputFormat: "", conflictKind: "none", decision: "convert" } : null}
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
      {step === "setup-source" && <SupportedCount count={supported} noun={noun} nouns={t("convert.noun.images")} />}
    </WizardFrame>
  );
}
