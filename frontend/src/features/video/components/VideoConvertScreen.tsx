import { useCallback } from "react";
import { Button } from "../../../components/ui/button";
import { convertButtonLabel } from "../../../lib/text";
import {
  CompressQualityCard,
  FormatFilterCard,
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
  type OutputFormatCard,
} from "../../convert-wizard";
import { VideoSamplePreview } from "../../preview";
import { hasDefaultModule } from "../../registry";
import type { VideoConvertController } from "../controller/VideoConvertController";
import type { VideoResultRow } from "../controller/requests";
import { videoFailureWording } from "../model/failureWording";
import { videoAcceptedFormatsText, videoContainerLabel, videoOutputContainers, videoOutputLabel } from "../model/formats";
import { SIMPLE_MODE_MISMATCH, SIMPLE_MODE_MISMATCH_HINT, simpleModeRepresents, videoPresetCards, videoResizeCheck, type VideoCapabilities } from "../model/targets";
import { VideoPreflightNotice } from "./VideoPreflightNotice";
import { VideoPresetControls } from "./VideoPresetControls";
import { VideoTargetPanel } from "./VideoTargetPanel";

export const VIDEO_PRESET_CARDS: OutputFormatCard[] = videoPresetCards.map((card) => ({
  id: card.id,
  meta: card.title,
  title: card.title,
  subtitle: card.description,
  formats: [card.id],
  recommended: card.recommended,
}));

export interface VideoConvertScreenProps {
  controller: VideoConvertController;
  capabilities: VideoCapabilities | null;
  navigate: (path: string) => void;
}

export function VideoConvertScreen({ controller: c, capabilities, navigate }: VideoConvertScreenProps) {
  const wizard = useModuleWizard(c);
  const { s, t, mode, step, chrome, supported } = wizard;
  const compress = c.operation === "compress";
  const updateActiveTarget = useCallback((change: Parameters<VideoConvertController["updateActiveTarget"]>[0]) => c.updateActiveTarget(change), [c]);

  const noun = t("convert.noun.video");
  const nouns = t("convert.noun.videos");
  const activeTarget = c.activeTarget();
  const skipped = skippedRowIds(s.reviewRows);
  let content: React.ReactNode;
  if (step === "setup-source") {
    const advanced = mode === "advanced";
    chrome.heading = { title: t("convert.pickVideos"), subtitle: advanced ? t("convert.pickAdvancedVideo") : t("convert.pickSimpleVideos") };
    chrome.nav = sourceStepNav(wizard, { noun, goHome: hasDefaultModule() ? undefined : () => navigate("/") });
    const filter = s.containerFilter;
    content = (
      <>
        {advanced && (
          <FormatFilterCard
            title={videoAcceptedFormatsText(filter)}
            description="Only these containers are picked up when scanning folders. Files you add directly are always included."
            formats={videoOutputContainers}
            formatLabel={videoContainerLabel}
            isSelected={(container) => filter === null || filter.includes(container)}
            onToggle={(container) => c.toggleContainer(container)}
            allSelected={filter === null}
            noneSelected={filter !== null && filter.length === 0}
            onSelectAll={() => c.setContainerFilter(null)}
            onSelectNone={() => c.setContainerFilter([])}
          />
        )}
        <SourceStep
          {...wizard.sourceStepProps}
          showFolderToolbar={advanced}
          showFolderSearchInput={advanced}
          emptyHelperHint={advanced ? t("convert.pickAdvancedVideo") : t("convert.pickSimpleVideos")}
        />
      </>
    );
  } else if (step === "setup-output") {
    chrome.heading = compress
      ? { title: t("video.compress.title"), subtitle: t("video.compress.subtitle") }
      : mode === "simple"
        ? { title: t("convert.chooseWhatToMake"), subtitle: t("convert.chooseWhatToMakeSubtitle") }
        : { title: t("convert.chooseOutput"), subtitle: t("convert.chooseOutputVideo") };
    const resizeProblem = videoResizeCheck(s.outputTargets);
    const mismatch = mode === "simple" && !compress && !simpleModeRepresents(s.outputTargets);
    chrome.nav = outputStepNav(wizard, {
      noun,
      nouns,
      outputDir: c.outputDir(),
      problem: resizeProblem ?? (mismatch ? SIMPLE_MODE_MISMATCH_HINT : undefined),
      blocked: s.outputTargets.length === 0,
      preparing: s.isPreparing,
      preparingLabel: s.prepareLabel,
      preparingDetail: "Planning output paths for your videos.",
      prepare: (oneClick) => void c.prepare(oneClick),
    });
    content = (
      <>
      <OutputStep
        mode={mode}
        outputPath={s.outputPath}
        setOutputPath={(path) => c.set({ outputPath: path })}
        outputFormats={c.outputPresetIds()}
        setOutputFormats={(picked) => c.setOutputPresets(picked)}
        presetSelectionMode="multi"
        pickOutputFolder={() => void c.pickOutputFolder()}
        presets={compress ? [] : VIDEO_PRESET_CARDS}
        preserveStructure={s.preserveStructure}
        onPreserveStructureChange={(value) => c.setPreserveStructure(value)}
        simplePanelExtras={mismatch ? <p className="text-sm text-destructive">{SIMPLE_MODE_MISMATCH}</p> : undefined}
        advancedSlot={
          <VideoTargetPanel
            targets={s.outputTargets}
            activeTargetId={s.activeTargetId}
            setActiveTargetId={(id) => c.setActiveTargetId(id)}
            activeTarget={activeTarget}
            updateActiveTarget={updateActiveTarget}
            duplicateTarget={(id) => c.duplicateTarget(id)}
            removeTarget={(id) => c.removeTarget(id)}
            capabilities={capabilities}
          />
        }
        compressQuality={
          compress && activeTarget ? (
            <CompressQualityCard
              value={activeTarget.videoCodec.qualityValue}
              onChange={(value) => c.updateActiveTarget((target) => ({ ...target, videoCodec: { ...target.videoCodec, qualityValue: value } }))}
              min={0}
              max={100}
              step={1}
              suffix="/100"
              description={t("video.compress.quality")}
            />
          ) : undefined
        }
      />
      <VideoPresetControls controller={c} outputTargets={s.outputTargets} preserveStructure={s.preserveStructure} busy={s.isPreparing || s.preview?.busy === true} />
      </>
    );
  } else if (step === "review") {
    chrome.heading = { title: t("convert.step.review"), subtitle: "" };
    const reason = c.startBlockReason();
    const ready = s.reviewRows.filter((row) => row.decision !== "skip").length;
    chrome.nav = {
      hint: reason,
      back: { label: t("common.back"), onClick: () => c.set({ step: "setup-output" }) },
      next: { label: convertButtonLabel(ready, t, { singular: noun, plural: nouns }), disabled: Boolean(reason), onClick: () => void c.start() },
    };
    content = (
      <ReviewStep
        reviewRows={s.reviewRows}
        pendingRowsCount={c.pendingConflictCount()}
        outputFormatsCount={s.outputTargets.length}
        plannedOutputCount={s.planRowCount}
        reviewWorkerCount={c.runControls.workerCount(s.reviewRows.length)}
        sourceEntryCount={s.sourceEntries.length}
        searchFormatsCount={0}
        isPreparingBatch={s.isPreparing}
        isLoadingReviewRows={false}
        tableOptions={{
          formatLabel: videoOutputLabel,
          onResolve: (rowId, decision) => c.resolveConflictRow(rowId, decision),
          onPreview: (row) => void c.preview.previewItem(row),
          previewBusy: s.preview?.busy === true,
        }}
        topSlot={
          <>
            <VideoPreflightNotice
              findings={s.findings}
              skippedRowIds={skipped}
              simpleMode={mode === "simple"}
              reviewEmpty={!s.isPreparing && s.reviewRows.length === 0 && s.planRowCount === 0}
              pendingConflicts={c.pendingConflictCount()}
              isApplyingBulk={s.isApplyingBulk}
              onBulk={(decision) => void c.applyBulkConflictDecision(decision)}
              onChangeOutputFolder={() => void c.pickOutputFolder()}
              rowFailuresAcknowledged={s.rowFailuresAcknowledged}
              onAcknowledgeRowFailures={() => c.acknowledgeRowFailures()}
            />
            {mode === "advanced" && (
              <Button size="sm" variant="outline" className="justify-self-start" disabled={Boolean(reason)} onClick={() => void c.start({ dryRun: true })}>
                Dry run
              </Button>
            )}
          </>
        }
        dialogSlot={
          s.preview ? (
            <VideoSamplePreview
              open
              sample={s.preview}
              readFrame={c.preview.readFrame}
              onUpdate={(atSeconds) => void c.preview.update(atSeconds)}
              onClose={() => void c.preview.dismiss()}
            />
          ) : undefined
        }
      />
    );
  } else if (step === "progress") {
    const last = s.lastItem;
    content = (
      <ProgressView
        {...runProgressProps({ controls: c.runControls, progressIndex: s.progressIndex, total: Math.max(s.runTotalCount, 0), workerStats: s.workerStats, reviewRows: s.reviewRows, isProgressPaused: s.isProgressPaused, isCancelling: s.isCancelling })}
        lastCompletedRow={
          last
            ? { id: "last", inputFile: last.input, outputFile: last.outputs?.[0]?.path ?? "", outputFormat: last.outputs?.[0]?.container ?? s.outputTargets[0]?.outputContainer ?? "", conflictKind: "none", decision: "convert" }
            : null
        }
        mode={mode}
        itemNoun={noun}
        getFormatLabel={videoOutputLabel}
        gradientId="video-progress-ring"
      />
    );
  } else {
    const result = s.runResult;
    const completed = s.resultRows.filter((row) => row.status === "completed").length;
    const failed = s.resultRows.filter((row) => row.status === "failed").length;
    content = (
      <ResultsView<VideoResultRow & { detail: string }>
        completedCount={completed}
        failedCount={failed}
        skippedRowCount={0}
        notStartedCount={result?.skipped ?? 0}
        resultRows={s.resultRows.map((row) => ({ ...row, detail: row.detail ?? "" }))}
        resultRowsCount={result ? result.completed + result.failed + result.skipped : s.resultRows.length}
        isExpanded={s.reportExpanded}
        onToggleExpanded={(expanded) => c.set({ reportExpanded: expanded })}
        outputPath={c.outputDir()}
        mode={mode}
        interruptedReason={c.interruptedReason()}
        fatalMessage={s.runtimeError}
        isDryRun={result?.dryRun === true}
        canRetryFailed={failed > 0}
        onRetryFailed={() => void c.retryFailed()}
        onReturnToBatch={() => c.startOver(true)}
        onConvertMore={() => c.startOver(false)}
        onOpenFolder={() => void c.openOutputFolder()}
        formatResultDetail={(row) => videoFailureWording(row, row.status === "completed" ? "Done" : row.detail || "The file could not be converted.")}
      />
    );
  }
  return (
    <WizardFrame step={step} runtimeError={step === "results" ? null : s.runtimeError} chrome={chrome}>
      {content}
      {step === "setup-source" && <SupportedCount count={supported} noun={noun} nouns={nouns} />}
    </WizardFrame>
  );
}
