import { PresetControls, type PresetLibraryClient } from "../../presets";
import type { ConvertMode } from "../../convert-wizard";
import type { AudioOperation } from "../controller/AudioConvertController";
import type { AudioConvertWizard } from "../controller/useAudioConvertController";
import {
  AUDIO_PRESET_NOTICE,
  audioPresetApplication,
  audioPresetSettings,
} from "../model/presetAdapter";

export interface AudioPresetControlsProps {
  operation: AudioOperation;
  wizard: AudioConvertWizard;
  mode: ConvertMode;
  dryRun: boolean;
  onModeChange: (mode: ConvertMode) => void;
  onDryRunChange: (dryRun: boolean) => void;
  /** True while the wizard prepares a batch, starts a run or renders a preview. */
  busy: boolean;
  client?: PresetLibraryClient;
}

/** The preset panel of the audio convert and compress wizards. */
export function AudioPresetControls({
  operation,
  wizard,
  mode,
  dryRun,
  onModeChange,
  onDryRunChange,
  busy,
  client,
}: AudioPresetControlsProps) {
  const { controller: c, settings, updateSettings } = wizard;
  return (
    <PresetControls
      operation={operation === "compress" ? "audio.compress" : "audio.convert"}
      settings={audioPresetSettings(c.presetSource(), settings, mode, dryRun)}
      applyNotice={AUDIO_PRESET_NOTICE}
      disabled={busy}
      client={client}
      onApply={(preset) => {
        const application = audioPresetApplication(preset, c.local.soundfonts);
        c.applyPresetFlow(application.flow);
        if (application.settingsPatch)
          updateSettings(application.settingsPatch);
        if (application.mode && application.mode !== mode)
          onModeChange(application.mode);
        if (application.dryRun !== undefined)
          onDryRunChange(application.dryRun);
      }}
    />
  );
}
