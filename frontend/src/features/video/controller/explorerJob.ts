import { defaultCodecForContainer, isVideoOutputContainer } from "../model/formats";
import { defaultVideoTarget, type VideoTarget } from "../model/targets";

// A file-manager request for videos names one output container; the job
// converts to it with the container's preferred codec and never overwrites.

export const EXPLORER_OUTPUT_REFUSED = "Explorer convert output is not a shipped video type.";

export function explorerJobTarget(outputId: string): VideoTarget | null {
  const container = outputId.replace(/^video[-:.]/, "");
  if (!isVideoOutputContainer(container)) return null;
  return defaultVideoTarget("target-1", container, defaultCodecForContainer(container), "rename");
}

export function noExplorerWorkMessage(container: string): string {
  return `No supported video files to convert to ${container || "the selected type"}.`;
}
