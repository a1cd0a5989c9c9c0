// Records the theme the page root carries before any of the app's own code
// has run, which is exactly what the inline boot script in index.html put
// there. Nothing else touches the root until the theme provider mounts, so
// this is also what the first paint shows. The theme provider re-applies the
// stored theme later; when the two differ the window showed the wrong theme
// first. A paint cannot be observed from a script, so the mark is how
// diagnostics (and the end-to-end tests) tell that the boot script ran and
// chose correctly. This module must stay the entry's first import.
export const BOOT_THEME_MARK = "norvo:boot-theme";

export interface BootTheme {
  palette: string | null;
  dark: boolean;
}

export function markBootTheme(root: HTMLElement = document.documentElement): BootTheme {
  const detail: BootTheme = { palette: root.getAttribute("data-theme"), dark: root.classList.contains("dark") };
  performance.mark(BOOT_THEME_MARK, { detail });
  return detail;
}

markBootTheme();
