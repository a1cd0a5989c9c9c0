import { createElement } from "react";
import { SettingsPanelPlaceholder } from "../../components/ModulePlaceholder";
import type { PanelLoader } from "../registry";

// The developer tab's panel, loaded on its first display. Only developer
// builds show the tab; in any other build the condition (`isDevBuild`,
// spelled out so it is settled within this file) is false when the page is
// built and the panel's code is left out entirely.
export const loadDevModePanel: PanelLoader = import.meta.env.VITE_NORVO_DEV_BUILD === "1"
  ? async () => (await import("../dev-mode")).DevModePanel
  : async () =>
      function DevModePanel() {
        return createElement(SettingsPanelPlaceholder, { title: "Dev Mode" });
      };
