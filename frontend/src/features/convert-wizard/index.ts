export * from "./model/steps";
export * from "./model/sources";
export * from "./model/review";
export * from "./model/progress";
export * from "./model/results";
export * from "./model/retryMatching";
export * from "./model/noWorkDiagnostic";
export * from "./model/resumedRun";
export {
  applyRememberedOverrides,
  applySetupOverride,
  encodingScopeCounts,
  hasOverride,
  localAffectedCount,
  localScopeAnswer,
  moduleScope,
  overrideFolderKey,
  overrideKey,
  patchRowsByScope,
  recordExcludedOverrides,
  removeFormatOverrides,
  resolveOverride,
  setupScopeCounts,
  type EncodingOverride,
  type EncodingOverrideMap,
  type EncodingOverrideScope,
  type EncodingScopeAnswer,
  type EncodingScopeCounts,
  type PreviewApplyScope,
  type SetupOverrideRequest,
  type SetupScopeFiles,
} from "./model/encodingOverrides";
export { WizardFrame, WizardStepper, type WizardChrome, type WizardNav } from "./components/WizardFrame";
export {
  ConvertModeSidebarProvider,
  ConvertModeToggle,
  useConvertMode,
  useConvertModeSidebarSlot,
  useRegisterConvertModeSidebarSlot,
  type ConvertModeSlot,
} from "./components/ConvertModeToggle";
export { SourceStep, type SourceStepProps } from "./components/SourceStep";
export { FolderFileList, type FolderFileListProps } from "./components/FolderFileList";
export { CompressQualityCard, isMissingPathError, OutputFolderCheck, OutputStep, type OutputFormatCard, type OutputStepProps } from "./components/OutputStep";
export { conflictColumns, ReviewStep, reviewColumns, type ConflictAnswer, type ReviewStepProps, type ReviewTableOptions } from "./components/ReviewStep";
export { ProgressRing, ProgressView, type ProgressViewProps } from "./components/ProgressView";
export { FailureDialog, resultColumns, ResultsView, type ResultColumnOptions, type ResultsViewProps, type StatusLook } from "./components/ResultsView";
export { DroppedDuplicatesPanel, type DroppedDuplicateRow } from "./components/DroppedDuplicatesPanel";
export { FormatFilterCard, type FormatFilterCardProps } from "./components/FormatFilterCard";
export { useSameFolderGuard } from "./components/SameFolderGuard";
export {
  openPathDialog,
  OPEN_DIALOG_FAILED,
  pickOutputFolder,
  pickSourceFiles,
  pickSourceFolder,
  rememberedFolder,
  rememberFolder,
  savePathDialog,
  SAVE_DIALOG_FAILED,
  useRememberedFolder,
} from "./hooks/pathDialogs";
export { useDesktopDropPaths } from "./hooks/useDesktopDropPaths";
export { cleanTestPaths, IMPORT_SOURCES_EVENT, SET_OUTPUT_PATH_EVENT, testHooksBuilt, useTestHandover, type TestHandover } from "./hooks/useTestHandover";
export {
  outputStepNav,
  runProgressProps,
  sourceStepNav,
  SupportedCount,
  useModuleWizard,
  type ModuleWizard,
  type ModuleWizardController,
  type ModuleWizardOptions,
  type ModuleWizardState,
  type OutputStepNavInput,
  type RunProgressInput,
} from "./components/moduleWizard";
export { useStoredSettings } from "./hooks/useStoredSettings";
export * from "./controller";
export { FindingsPanel, type FindingsPanelProps } from "./components/FindingsPanel";
export { FindingsNotice, type FindingsNoticeProps } from "./components/FindingsNotice";
export * from "./model/findingsPanel";
export * from "./operations";
export { CapabilitiesError, Choice, ConversionDefaultsCard, SupportTable, useModuleCapabilities } from "./components/ModuleSettingsParts";
export { type WordingRule, commitRules, firstMatchWording } from "./model/failureWording";
export { type SelfConvertPolicy, type SharedConvertSettings, clampLimit, moduleCpuCount, readModuleSettings } from "./model/moduleSettings";
export { useModuleSettings } from "./hooks/useModuleSettings";
