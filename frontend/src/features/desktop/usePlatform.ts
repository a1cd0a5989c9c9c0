import { useCallback, useEffect, useState } from "react";
import { isDesktopApp } from "../../platform/bridge";
import { detectPlatformKind, platformKindFromProcess, type PlatformKind } from "../../platform/platformKind";

/** Asks the audio module process for its preflight report ({ includeOptional: true }). */
export type PreflightSource = () => Promise<{ platform?: unknown } & Record<string, unknown>>;

let preflightSource: PreflightSource | null = null;
const sourceListeners = new Set<() => void>();

/**
 * The audio module's client registers its preflight command here once it
 * exists; the probe then asks it once and trusts its answer over the user
 * agent.
 */
export function setPreflightSource(source: PreflightSource | null): void {
  preflightSource = source;
  for (const listener of [...sourceListeners]) listener();
}

export interface PlatformProbe {
  kind: PlatformKind;
  isWindows: boolean;
  isMac: boolean;
  isLinux: boolean;
  isResolved: boolean;
  preflight: Record<string, unknown> | null;
  refresh: () => Promise<void>;
}

export function usePlatform(): PlatformProbe {
  const [kind, setKind] = useState<PlatformKind>(() => detectPlatformKind());
  const [preflight, setPreflight] = useState<Record<string, unknown> | null>(null);
  const [isResolved, setResolved] = useState(false);
  const [hasSource, setHasSource] = useState(preflightSource !== null);

  useEffect(() => {
    const onChange = () => setHasSource(preflightSource !== null);
    sourceListeners.add(onChange);
    return () => {
      sourceListeners.delete(onChange);
    };
  }, []);

  const refresh = useCallback(async () => {
    if (!isDesktopApp() || !preflightSource) return;
    try {
      const answer = await preflightSource();
      setKind(platformKindFromProcess(answer.platform));
      setPreflight(answer);
      setResolved(true);
    } catch {
      // Without an answer the user agent's guess stands.
    }
  }, []);

  useEffect(() => {
    if (hasSource && !isResolved) void refresh();
  }, [hasSource, isResolved, refresh]);

  return { kind, isWindows: kind === "windows", isMac: kind === "macos", isLinux: kind === "linux", isResolved, preflight, refresh };
}
