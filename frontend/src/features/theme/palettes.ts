export type ColorMode = "light" | "dark";
export type PaletteModes = "both" | "light" | "dark";

export interface Palette {
  id: PaletteId;
  label: string;
  description: string;
  swatch: { background: string; accent: string };
  modes: PaletteModes;
}

export const PALETTE_IDS = [
  "norvo-suite",
  "git",
  "nord",
  "catppuccin-mocha",
  "catppuccin-latte",
  "one-dark",
  "gruvbox-dark",
  "dracula",
  "tokyo-night",
  "high-contrast",
  "daw-dark",
  "gold",
] as const;

export type PaletteId = (typeof PALETTE_IDS)[number];

export const DEFAULT_PALETTE: PaletteId = "norvo-suite";
export const DEFAULT_COLOR_MODE: ColorMode = "dark";

/** In the order of the Appearance tab. */
export const PALETTES: readonly Palette[] = [
  { id: "norvo-suite", label: "Norvo Suite", description: "Glass surfaces with soft blue aurora gradients.", swatch: { background: "#0e1320", accent: "#65a7ff" }, modes: "both" },
  { id: "git", label: "Git", description: "Flat, familiar code-review greys with a green accent.", swatch: { background: "#0d1117", accent: "#238636" }, modes: "both" },
  { id: "nord", label: "Nord", description: "Cool arctic blues - calm and professional.", swatch: { background: "#2e3440", accent: "#88c0d0" }, modes: "both" },
  { id: "catppuccin-mocha", label: "Catppuccin Mocha", description: "Soft pastels on deep mocha - easy on the eyes.", swatch: { background: "#1e1e2e", accent: "#cba6f7" }, modes: "dark" },
  { id: "catppuccin-latte", label: "Catppuccin Latte", description: "Warm light pastels for long sessions.", swatch: { background: "#eff1f5", accent: "#8839ef" }, modes: "light" },
  { id: "one-dark", label: "One Dark", description: "Atom / VS Code classic developer dark.", swatch: { background: "#282c34", accent: "#61afef" }, modes: "dark" },
  { id: "gruvbox-dark", label: "Gruvbox Dark", description: "Retro warm earth tones with orange accents.", swatch: { background: "#282828", accent: "#fe8019" }, modes: "dark" },
  { id: "dracula", label: "Dracula", description: "Purple and pink on charcoal - iconic editor theme.", swatch: { background: "#282a36", accent: "#bd93f9" }, modes: "dark" },
  { id: "tokyo-night", label: "Tokyo Night", description: "Neon blues and purples on midnight.", swatch: { background: "#1a1b26", accent: "#7aa2f7" }, modes: "dark" },
  { id: "high-contrast", label: "High Contrast", description: "Maximum contrast for readability.", swatch: { background: "#ffffff", accent: "#0000ff" }, modes: "both" },
  { id: "daw-dark", label: "DAW Dark", description: "Flat charcoal with amber accents - audio workstation feel.", swatch: { background: "#1a1a1a", accent: "#ffb020" }, modes: "dark" },
  { id: "gold", label: "Gold", description: "Clean neutrals with bright gold accents - light and dark.", swatch: { background: "#fafafa", accent: "#b8860b" }, modes: "both" },
];

const ALIASES: Record<string, PaletteId> = {
  "github-dark": "git",
  "github-light": "git",
  github: "git",
  "nord-dark": "nord",
  "nord-light": "nord",
};

export function isPaletteId(value: unknown): value is PaletteId {
  return typeof value === "string" && (PALETTE_IDS as readonly string[]).includes(value);
}

/** A stored palette through the accepted aliases; anything unknown is the default. */
export function resolvePaletteId(value: unknown): PaletteId {
  if (typeof value !== "string") return DEFAULT_PALETTE;
  const id = ALIASES[value] ?? value;
  return isPaletteId(id) ? id : DEFAULT_PALETTE;
}

/** Palettes that follow the colour mode; the others have one fixed mode. */
export function isFlexiblePalette(id: string): boolean {
  return id === "norvo-suite" || id === "git" || id === "nord" || id === "high-contrast" || id === "gold";
}

export function effectiveMode(id: string, mode: ColorMode): ColorMode {
  if (isFlexiblePalette(id)) return mode;
  return id === "catppuccin-latte" ? "light" : "dark";
}
