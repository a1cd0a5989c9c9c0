import { PresetControls, type PresetLibraryClient } from "../../presets";
import type { PictureConvertController } from "../controller/PictureConvertController";
import { picturePresetApplication, picturePresetOperation, picturePresetSettings, webPresetSettings } from "../model/presetAdapter";

export interface PicturePresetControlsProps {
  controller: PictureConvertController;
  state: PictureConvertController["state"];
  /** True while the wizard prepares a batch, starts a run or renders a preview. */
  busy: boolean;
  client?: PresetLibraryClient;
}

/** The preset panel of the picture convert, compress and Optimize for Web wizards. */
export function PicturePresetControls({ controller: c, state: s, busy, client }: PicturePresetControlsProps) {
  const operation = c.operation;
  const settings =
    operation === "optimize-web"
      ? webPresetSettings()
      : picturePresetSettings({
          outputFormats: s.outputFormats,
          encodingByFormat: s.encodingByFormat,
          encoding: c.encodingFor(s.outputFormats[0] ?? "jpeg"),
          resize: s.resize,
          metadata: s.metadata,
          preserveStructure: s.preserveStructure,
          // Runs ask about existing files in the Review.
          conflict: "ask",
        });
  return (
    <PresetControls
      operation={picturePresetOperation(operation)}
      settings={settings}
      disabled={busy}
      client={client}
      onApply={(preset) => {
        const application = picturePresetApplication(operation, preset);
        if (operation === "optimize-web") return;
        c.clearPresetPreviewOverrides();
        c.set({
          ...(application.outputFormats.length > 0 && operation === "convert" ? { outputFormats: application.outputFormats } : {}),
          encodingByFormat: { ...s.encodingByFormat, ...application.encodingByFormat },
          resize: application.resize,
          metadata: application.metadata,
          preserveStructure: application.preserveStructure,
        });
      }}
    />
  );
}
