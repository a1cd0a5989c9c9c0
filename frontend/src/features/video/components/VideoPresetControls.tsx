import { PresetControls, type PresetLibraryClient } from "../../presets";
import type { VideoConvertController } from "../controller/VideoConvertController";
import { videoPresetApplication, videoPresetSettings } from "../model/presetAdapter";

export interface VideoPresetControlsProps {
  controller: VideoConvertController;
  outputTargets: VideoConvertController["state"]["outputTargets"];
  preserveStructure: boolean;
  /** True while the wizard prepares a batch, starts a run or renders a preview. */
  busy: boolean;
  client?: PresetLibraryClient;
}

/** The preset panel of the video convert and compress wizards. */
export function VideoPresetControls({ controller: c, outputTargets, preserveStructure, busy, client }: VideoPresetControlsProps) {
  return (
    <PresetControls
      operation={c.operation === "compress" ? "video.compress" : "video.convert"}
      settings={videoPresetSettings({ outputTargets, preserveStructure })}
      disabled={busy}
      client={client}
      onApply={(settings) => {
        const application = videoPresetApplication(settings);
        c.setOutputTargets(application.outputTargets);
        c.setPreserveStructure(application.preserveStructure);
        // A sample made with the old targets no longer says anything.
        void c.preview.dismiss();
      }}
    />
  );
}
