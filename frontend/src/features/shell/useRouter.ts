import { useCallback, useEffect, useState } from "react";
import type { SuiteProfile } from "../registry";
import { guardedTarget, homePath, initialPath, isKnownPath, type Availability } from "./routes";

export interface Router {
  path: string;
  navigate: (path: string) => void;
  navigateGuarded: (path: string) => void;
}

/** The window's location as the current screen, kept in step with the history. */
export function useRouter(profile: SuiteProfile, availability: Availability): Router {
  const [path, setPath] = useState(() => initialPath(profile, window.location.pathname));

  useEffect(() => {
    const onPop = () => {
      const location = window.location.pathname;
      setPath(isKnownPath(profile, location) ? location : homePath(profile));
    };
    window.addEventListener("popstate", onPop);
    return () => window.removeEventListener("popstate", onPop);
  }, [profile]);

  const navigate = useCallback((next: string) => {
    setPath(next);
    if (window.location.pathname !== next) window.history.pushState({}, "", next);
  }, []);

  const navigateGuarded = useCallback(
    (next: string) => navigate(guardedTarget(profile, next, availability)),
    [navigate, profile, availability],
  );

  return { path, navigate, navigateGuarded };
}
