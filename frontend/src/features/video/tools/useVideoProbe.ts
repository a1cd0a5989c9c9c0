import { useEffect, useState } from "react";
import { userErrorMessage } from "../../sidecar";
import type { VideoScanReply } from "../api/contract.gen";
import type { VideoSidecarApi } from "../api/videoSidecarApi";
import { scanProbePayload } from "../model/tools";

// The tools' probe of their input: the duration the frame scrubber needs.
// A probe of a path that has changed since it was sent is dropped.

export const PROBE_FAILED = "Couldn't probe that file (unsupported container?)";

export interface VideoProbe {
  path: string;
  durationSeconds: number;
}

export interface VideoProbeState {
  probe: VideoProbe | null;
  error: string | null;
  probing: boolean;
}

export function useVideoProbe(api: VideoSidecarApi, path: string): VideoProbeState {
  const [state, setState] = useState<VideoProbeState & { path: string }>({ path: "", probe: null, error: null, probing: false });
  const trimmed = path.trim();
  if (state.path !== trimmed) setState({ path: trimmed, probe: null, error: null, probing: trimmed !== "" });
  useEffect(() => {
    if (trimmed === "") return;
    let current = true;
    api.scanVideos<Partial<VideoScanReply>>(scanProbePayload(trimmed)).then(
      (answer) => {
        if (!current) return;
        // A file named directly is always listed; one that is no video comes back with its error.
        const first = Array.isArray(answer?.files) ? answer.files[0] : undefined;
        setState(
          first && !first.error
            ? { path: trimmed, probe: { path: first.path, durationSeconds: first.durationSeconds }, error: null, probing: false }
            : { path: trimmed, probe: null, error: PROBE_FAILED, probing: false },
        );
      },
      (error: unknown) => {
        if (current) setState({ path: trimmed, probe: null, error: userErrorMessage(error, "video-tools"), probing: false });
      },
    );
    return () => {
      current = false;
    };
  }, [api, trimmed]);
  return { probe: state.probe, error: state.error, probing: state.probing };
}
