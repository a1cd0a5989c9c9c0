import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { readShellSetting, writeShellSetting } from "../../lib/shellSettings";
import { applyThemeToRoot } from "./applyTheme";
import { DEFAULT_COLOR_MODE, resolvePaletteId, type ColorMode, type PaletteId } from "./palettes";
import { syncWindowIcon } from "./windowIcon";

export interface ThemeContextValue {
  colorMode: ColorMode;
  setColorMode: (mode: ColorMode) => void;
  colorTheme: PaletteId;
  setColorTheme: (id: PaletteId) => void;
  theme: ColorMode;
  setTheme: (mode: ColorMode) => void;
  resolvedTheme: ColorMode;
  resolvedColorMode: ColorMode;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

// "system" is resolved once at start and written back, so the boot script and
// this provider always agree on the next start without watching the desktop.
function initialMode(defaultMode: ColorMode): ColorMode {
  const stored = readShellSetting("theme");
  if (stored === "light" || stored === "dark") return stored;
  if (stored === "system") {
    const resolved: ColorMode = systemPrefersDark() ? "dark" : "light";
    writeShellSetting("theme", resolved);
    return resolved;
  }
  return defaultMode;
}

export function ThemeProvider({ children, defaultMode = DEFAULT_COLOR_MODE }: { children: ReactNode; defaultMode?: ColorMode }) {
  const [colorMode, setMode] = useState<ColorMode>(() => initialMode(defaultMode));
  const [colorTheme, setPalette] = useState<PaletteId>(() => resolvePaletteId(readShellSetting("colorTheme")));

  useLayoutEffect(() => {
    applyThemeToRoot(colorTheme, colorMode);
    void syncWindowIcon();
  }, [colorMode, colorTheme]);

  const setColorMode = useCallback((mode: ColorMode) => {
    writeShellSetting("theme", mode);
    setMode(mode);
  }, []);
  const setColorTheme = useCallback((id: PaletteId) => {
    const resolved = resolvePaletteId(id);
    writeShellSetting("colorTheme", resolved);
    setPalette(resolved);
  }, []);

  const value = useMemo<ThemeContextValue>(
    () => ({
      colorMode,
      setColorMode,
      colorTheme,
      setColorTheme,
      theme: colorMode,
      setTheme: setColorMode,
      resolvedTheme: colorMode,
      resolvedColorMode: colorMode,
    }),
    [colorMode, colorTheme, setColorMode, setColorTheme],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme: missing ThemeProvider");
  return value;
}
