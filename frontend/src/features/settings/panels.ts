import { createElement } from "react";
import { SettingsPanelPlaceholder } from "../../components/ModulePlaceholder";
import type { PanelLoader } from "../registry";

// The developer tab's panel, shown in developer builds only. The developer
// tools bring their own panel by replacing this loader.
export const loadDevModePanel: PanelLoader = async () =>
  function DevModePanel() {
    return createElement(SettingsPanelPlaceholder, { title: "Dev Mode" });
  };
