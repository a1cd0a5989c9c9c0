import type { PanelLoader } from "../registry";

// The developer tab's panel, loaded on its first display; only developer
// builds show the tab, and only they reach this code.
export const loadDevModePanel: PanelLoader = async () => (await import("../dev-mode")).DevModePanel;
