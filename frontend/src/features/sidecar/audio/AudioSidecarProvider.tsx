import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { isDesktopApp } from "../../../platform/bridge";
import { isDevBuild } from "../../../platform/buildInfo";
import { isMockMode } from "../mockMode";
import { MockAudioSidecarHost } from "../mocks/MockAudioSidecarHost";
import type { AudioSidecarHost } from "./AudioSidecarHost";
import { LockedAudioSidecarHost } from "./LockedAudioSidecarHost";

export interface AudioSidecarContextValue {
  client: AudioSidecarHost | null;
  isDesktop: boolean;
}

export const AudioSidecarContext = createContext<AudioSidecarContextValue>({ client: null, isDesktop: false });

/** One locked audio host for everything inside, made once; stopped when the provider goes away. */
export function AudioSidecarProvider({ children }: { children: ReactNode }) {
  const [value] = useState<AudioSidecarContextValue>(() => {
    const desktop = isDesktopApp();
    if (isDevBuild && isMockMode()) return { client: new MockAudioSidecarHost(), isDesktop: false };
    return { client: desktop ? new LockedAudioSidecarHost() : null, isDesktop: desktop };
  });
  useEffect(() => {
    const host = value.client;
    return () => {
      void host?.shutdown().catch(() => {});
    };
  }, [value]);
  return <AudioSidecarContext.Provider value={value}>{children}</AudioSidecarContext.Provider>;
}

export function useAudioSidecar(): AudioSidecarContextValue {
  return useContext(AudioSidecarContext);
}
