import type { ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { validateFormatEncodings, type ChannelMode, type EncodingByFormat } from "../../../lib/audioEncoding";
import type { SourceEntry } from "../../../lib/paths";
import { convertButtonLabel } from "../../../lib/text";
import { CompressQualityCard, OutputStep, useSameFolderGuard, type ConvertMode, type OutputFormatCard, type WizardChrome, type WizardNav, type WizardStep } from "../../convert-wizard";
import type { TranslateFn } from "../../i18n";
import type { AudioOperation } from "../controller/AudioConvertController";
import type { AudioConvertWizard } from "../controller/useAudioConvertController";
import { AudioOutputPanel } from "./AudioOutputPanel";
import { AudioPresetControls } from "./AudioPresetControls";

export const AUDIO_FORMAT_CARDS: OutputFormatCard[] = [
  { id: "ogg-general", meta: "OGG", title: "Great for everything", subtitle: "Higher quality at smaller file sizes than MP3. Great support on phones, computers, apps, and games.", formats: ["ogg-vorbis"], recommended: true },
  { id: "hardware-mp3", meta: "MP3", title: "Hardware compatibility", subtitle: "For some car stereos, TVs, receivers, and other devices that don't support OGG Vorbis.", formats: ["mp3"] },
  { id: "archive-lossless", meta: "FLAC", title: "Keep exact quality", subtitle: "Lossless compression. Preserves the original audio exactly while taking less space than WAV.", formats: ["flac"] },
  { id: "small-good", meta: "Opus", title: "Smallest files", subtitle: "More efficient than Vorbis, especially at low bitrates. Great when file size matters.", formats: ["opus"] },
  { id: "apple-aac", meta: "M4A", title: "Apple, phones & video", subtitle: "Widely supported by Apple devices, phones, video software, streaming, and consumer hardware.", formats: ["m4a-aac"] },
];

/** What the convert screen knows that its Output step shows or acts on. */
export interface AudioOutputStepInput {
  t: TranslateFn;
  wizard: AudioConvertWizard;
  operation: AudioOperation;
  mode: ConvertMode;
  setMode: (mode: ConvertMode) => void;
  dryRun: boolean;
  setDryRun: (dryRun: boolean) => void;
  navigate: (path: string) => void;
  setStep: (step: WizardStep) => void;
  entries: SourceEntry[];
  supported: number;
  outputPath: string;
  outputFormats: string[];
  byFormat: EncodingByFormat;
  outputQuality: number;
  isPreparing: boolean;
  isStarting: boolean;
  /** Why the chosen encodings cannot run, from validateFormatEncodings. */
  encodingMessage: ReturnType<typeof validateFormatEncodings>;
  /** The prepare estimate shown while the module plans the batch. */
  prepareOverlay: { percent: number; text: string } | undefined;
  guard: ReturnType<typeof useSameFolderGuard>;
  chooseOutput: () => Promise<void>;
}

/**
 * The Output step of the audio convert and compress screen: its heading, the
 * next and back buttons with the reasons they wait, and the output folder,
 * formats, encodings and presets. Norvo mode runs straight from here.
 */
export function audioOutputStep(input: AudioOutputStepInput): { heading: WizardChrome["heading"]; nav: WizardNav; content: ReactNode } {
  const { t, wizard, operation, mode, setMode, dryRun, setDryRun, navigate, setStep: controllerSetStep, entries, supported } = input;
  const { outputPath, outputFormats, byFormat, outputQuality, isPreparing, isStarting, encodingMessage, prepareOverlay, guard, chooseOutput } = input;
  const c = wizard.controller;
  const local = c.local;
  const compress = operation === "compress";
  const heading: WizardChrome["heading"] = compress
    ? {
        title: "Choose compression settings",
        subtitle:
          mode === "simple"
            ? "Files keep their current audio format. Choose where to save them and adjust quality below."
            : "Files keep their current audio format. Adjust quality and output options below.",
      }
    : mode === "simple"
      ? { title: t("convert.chooseWhatToMake"), subtitle: t("convert.chooseWhatToMakeSubtitle") }
      : { title: t("convert.chooseOutput"), subtitle: t("convert.chooseOutputAudio") };
  const busy = isPreparing || isStarting;
  const noFolder = outputPath.trim() === "";
  const noFormat = outputFormats.length === 0;
  const baseHint = busy
    ? undefined
    : noFolder && noFormat
      ? t("convert.hint.folderAndFormat")
      : noFolder
        ? t("convert.hint.folder")
        : noFormat
          ? t("convert.hint.format")
          : undefined;
  const hint = [baseHint, encodingMessage].filter(Boolean).join(" ") || undefined;
  const disabled = noFormat || noFolder || Boolean(encodingMessage) || busy;
  const proceed = () => guard.guardProceed(outputPath, entries, () => void (mode === "simple" ? c.quickConvert() : c.loadTestBatch()));
  const nav: WizardNav = {
    hint,
    back: { label: t("common.back"), onClick: () => controllerSetStep("setup-source") },
    next: {
      label: mode === "simple" ? convertButtonLabel(supported, t, { singular: t("convert.noun.file"), plural: t("convert.noun.files") }) : t("convert.step.review"),
      disabled,
      busy,
      busyLabel: isStarting ? t("convert.starting") : t("convert.preparing"),
      blockingMessage: isStarting ? t("convert.startingConversion") : t("convert.preparingBatch"),
      blockingDetail: isStarting ? t("convert.launchingJob") : (prepareOverlay?.text ?? t("convert.buildingList")),
      blockingProgress: prepareOverlay?.percent,
      onClick: proceed,
    },
  };
  const content = (
    <>
    <OutputStep
      mode={mode}
      outputPath={outputPath}
      setOutputPath={(path) => c.setOutputPath(path)}
      outputPickerNote={c.get("outputPickerNote") as string}
      outputFormats={outputFormats}
      setOutputFormats={(formats) => c.setOutputFormats(formats)}
      pickOutputFolder={() => void chooseOutput()}
      presets={AUDIO_FORMAT_CARDS}
      preserveStructure={c.get("preserveStructure") !== false}
      onPreserveStructureChange={(value) => c.setFlow({ preserveStructure: value })}
      simplePresetLabelExtra={
        <Button size="xs" variant="link" aria-label="Open format guide" title="Not sure what to pick? See a plain-English guide to formats, file size, and compatibility." onClick={() => navigate("/audio/quality-guide")}>
          Format guide
        </Button>
      }
      compressQuality={
        compress ? (
          <CompressQualityCard
            value={outputQuality}
            onChange={(value) => c.setFlow({ outputQuality: value })}
            min={1}
            max={10}
            step={1}
            suffix="/10"
            description="Higher keeps more quality; lower makes smaller files."
          />
        ) : undefined
      }
      advancedSlot={
        compress ? undefined : (
          <AudioOutputPanel
            outputFormats={outputFormats}
            onToggleFormat={(format) => c.toggleOutputFormat(format)}
            encodingByFormat={byFormat}
            outputQuality={outputQuality}
            onEncodingChange={(format, value) => c.setFormatEncoding(format, value)}
            channelMode={c.get("outputChannelMode") as ChannelMode}
            onChannelModeChange={(value) => c.setFlow({ outputChannelMode: value })}
            loudness={c.get("loudnessNormalize") as string}
            loudnessTarget={c.get("loudnessTargetLufs") as number}
            onLoudnessChange={(profile, target) => c.setFlow({ loudnessNormalize: profile, loudnessTargetLufs: target })}
            trimSilence={c.get("trimSilence") as string}
            onTrimSilenceChange={(value) => c.setFlow({ trimSilence: value })}
            midi={
              c.showsMidiOptions()
                ? {
                    soundfonts: local.soundfonts,
                    soundfontError: local.soundfontError,
                    selectedSoundfontId: (c.get("selectedSoundfontId") as string | null) ?? null,
                    onSelectSoundfont: (id) => c.selectSoundfont(id),
                    gain: c.midiGain(),
                    onGainChange: (gain) => c.setMidiGain(gain),
                    onOpen: () => void c.loadSoundfonts(),
                  }
                : undefined
            }
          />
        )
      }
    />
    <AudioPresetControls
      operation={operation}
      wizard={wizard}
      mode={mode}
      dryRun={dryRun}
      onModeChange={setMode}
      onDryRunChange={setDryRun}
      busy={busy || local.preview.isPreviewing}
    />
    </>
  );
  return { heading, nav, content };
}
