export { ThemeProvider, useTheme, type ThemeContextValue } from "./ThemeProvider";
export {
  PALETTES,
  PALETTE_IDS,
  DEFAULT_PALETTE,
  effectiveMode,
  isFlexiblePalette,
  resolvePaletteId,
  type ColorMode,
  type Palette,
  type PaletteId,
} from "./palettes";
export { syncWindowIcon } from "./windowIcon";
