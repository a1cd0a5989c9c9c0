import { isDesktopApp } from "../../../platform/bridge";
import { DESKTOP_APP_REQUIRED_MESSAGE, userErrorMessage } from "../../sidecar";
import type { ReviewRow } from "../../convert-wizard";
import type { VideoPreviewReply, VideoThumbnailReply } from "../api/contract.gen";
import type { VideoOperation, VideoSidecarApi } from "../api/videoSidecarApi";
import type { VideoTarget } from "../model/targets";
import type { PlannedRow } from "./requests";
import type { VideoWizardState } from "./state";

// The sample preview of a Review row: a few seconds encoded with the row's
// target. Only the latest request shows its answer, and a new preview first
// stops the one still encoding so two never compete for the encoders.

export const PREVIEW_SECONDS = 4;
export const PREVIEW_SOURCE_MISSING = "That source file is not in the current scan. Regenerate the list and try again.";
export const PREVIEW_NO_TARGET = "No output target is configured for preview.";

interface PreviewHost {
  readonly state: VideoWizardState;
  set(patch: Partial<VideoWizardState>): void;
  outputDir(): string;
  inputs(): PlannedRow["input"][];
}

export class VideoPreviewRunner {
  private request = 0;
  private lastRow: ReviewRow | null = null;

  constructor(
    private readonly api: VideoSidecarApi,
    private readonly operation: () => VideoOperation,
    private readonly host: PreviewHost,
    private readonly inDesktopApp: () => boolean = isDesktopApp,
  ) {}

  async previewItem(row: ReviewRow, atSeconds?: number): Promise<void> {
    const { state } = this.host;
    if (!this.inDesktopApp()) {
      this.host.set({ runtimeError: DESKTOP_APP_REQUIRED_MESSAGE });
      return;
    }
    const planned = state.planRows.find((candidate) => candidate.id === row.id);
    const input = planned?.input ?? this.host.inputs().find((candidate) => candidate?.path === row.inputFile);
    if (!input) {
      this.host.set({ runtimeError: PREVIEW_SOURCE_MISSING });
      return;
    }
    const target: VideoTarget | undefined = state.outputTargets.find((candidate) => candidate.id === planned?.targetId) ?? state.outputTargets[0];
    if (!target) {
      this.host.set({ runtimeError: PREVIEW_NO_TARGET });
      return;
    }
    if (state.preview?.busy) await this.cancelQuietly();
    this.lastRow = row;
    const request = ++this.request;
    const at = atSeconds ?? state.previewAtSeconds;
    this.host.set({ previewAtSeconds: at, preview: { sourcePath: input.path, target, atSeconds: at, busy: true, result: null, error: null } });
    const plan = {
      input,
      outputDir: this.host.outputDir(),
      atSeconds: at,
      previewSeconds: PREVIEW_SECONDS,
      mode: "clip",
      conflict: "overwrite",
      variants: [
        {
          id: target.id,
          label: target.label,
          outputContainer: target.outputContainer,
          videoCodec: target.videoCodec,
          resize: target.resize,
          audio: target.audio,
          subtitles: target.subtitles,
          metadata: target.metadata,
          webOptimize: target.webOptimize,
        },
      ],
    };
    try {
      const result = await this.api.previewEncode<VideoPreviewReply>({ plan }, this.operation());
      if (request !== this.request) return;
      this.host.set({ preview: { ...this.host.state.preview!, busy: false, result } });
    } catch (error) {
      if (request !== this.request) return;
      this.host.set({ preview: { ...this.host.state.preview!, busy: false, error: userErrorMessage(error, "video-preview") } });
    }
  }

  /** A new sample of the row shown last, from another position. */
  async update(atSeconds: number): Promise<void> {
    if (this.lastRow) await this.previewItem(this.lastRow, atSeconds);
  }

  /** One frame of a video (a source or a sample), drawn by the module. */
  readFrame = (request: { path: string; atSeconds: number; maxSize: number }): Promise<VideoThumbnailReply> => this.api.readThumbnail<VideoThumbnailReply>(request);

  async dismiss(): Promise<void> {
    this.request += 1;
    this.host.set({ preview: null });
    await this.cancelQuietly();
  }

  private async cancelQuietly(): Promise<void> {
    try {
      await this.api.cancelPreview();
    } catch {
      // Nothing to stop, or the module already stopped it: either way no sample is running.
    }
  }
}
