import { effectiveMode, type ColorMode, type PaletteId } from "./palettes";

/** Puts the palette and the effective mode on the page root, where the style sheets read them. */
export function applyThemeToRoot(palette: PaletteId, mode: ColorMode, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("dark", effectiveMode(palette, mode) === "dark");
  root.setAttribute("data-theme", palette);
}
