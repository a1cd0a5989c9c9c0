import { useEffect, useMemo, useReducer } from "react";
import { openPathDialog, savePathDialog } from "../../convert-wizard";
import { pickSourceFiles } from "../../convert-wizard";
import { useFlowStore } from "../../jobs";
import { useAudioSidecar } from "../../sidecar";
import { loadAudioConvertSettings } from "../model/convertSettings";
import { AUDIO_INPUT_FAMILIES } from "../model/inputFormats";
import { MetadataController, type MetadataDialogs } from "./MetadataController";
import { MetadataTools, type ToolDialogs } from "./MetadataTools";

const AUDIO_EXTENSIONS = AUDIO_INPUT_FAMILIES.flatMap((family) => family.extensions.map((extension) => extension.slice(1)));

/** The editor's system dialogs, each remembering its own last folder. */
export const METADATA_DIALOGS: MetadataDialogs & ToolDialogs = {
  async pickFiles() {
    const entries = await pickSourceFiles({
      memoryKey: "audio.metadata.source-files",
      title: "Select audio files",
      filters: [{ name: "Audio files", extensions: AUDIO_EXTENSIONS }],
    });
    return entries.map((entry) => entry.path);
  },
  async pickFolder() {
    const [folder] = await openPathDialog({ memoryKey: "audio.metadata.source-folder", title: "Select folder with audio files", directory: true });
    return folder ?? null;
  },
  async pickOutputFolder() {
    const [folder] = await openPathDialog({ memoryKey: "audio.metadata.convert-output-folder", title: "Select output folder", directory: true });
    return folder ?? null;
  },
  saveTagList(format) {
    return savePathDialog({
      memoryKey: "audio.metadata.export-tags",
      title: "Export tags",
      defaultPath: `tags.${format}`,
      filters: [{ name: format.toUpperCase(), extensions: [format] }],
    });
  },
  async openTagList(format) {
    const [file] = await openPathDialog({
      memoryKey: "audio.metadata.import-tags",
      title: "Import tags",
      filters: [{ name: format.toUpperCase(), extensions: [format] }],
    });
    return file ?? null;
  },
  async pickArtFile() {
    const [file] = await openPathDialog({
      memoryKey: "audio.metadata.embed-art-file",
      title: "Select cover image",
      filters: [{ name: "Image", extensions: ["jpg", "jpeg", "png"] }],
    });
    return file ?? null;
  },
  async pickArtFolder() {
    const [folder] = await openPathDialog({ memoryKey: "audio.metadata.extract-art-folder", title: "Select output folder", directory: true });
    return folder ?? null;
  },
};

export interface MetadataEditor {
  controller: MetadataController;
  tools: MetadataTools;
}

/**
 * The tag editor's controller on the flow "audio.metadata", made once by the
 * audio module shell so a write carries on while another audio screen shows.
 */
export function useMetadataController(): MetadataEditor {
  const store = useFlowStore("audio.metadata");
  const { client } = useAudioSidecar();
  const editor = useMemo(() => {
    const controller = new MetadataController({
      store,
      getClient: () => (client) ?? null,
      dialogs: METADATA_DIALOGS,
      skipJunkDirectories: () => loadAudioConvertSettings().skipJunkDirectories,
      convertWorkerCpuPercent: () => loadAudioConvertSettings().convertWorkerCpuPercent,
    });
    return { controller, tools: new MetadataTools(controller, METADATA_DIALOGS) };
  }, [store, client]);
  useEffect(() => () => editor.controller.dispose(), [editor]);
  return editor;
}

/** Re-renders the caller on every change of the flow, the controller or its tools. */
export function useMetadataUpdates(editor: MetadataEditor): void {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const offs = [editor.controller.subscribeFlow(rerender), editor.controller.subscribe(rerender), editor.tools.subscribe(rerender)];
    return () => offs.forEach((off) => off());
  }, [editor]);
}

