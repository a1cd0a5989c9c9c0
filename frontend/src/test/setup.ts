import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { resetSettingsStoreForTests } from "../platform/settingsStore";
import { resetSettingsVersionForTests } from "../lib/useSettingsVersion";
import { resetPlaybackForTests } from "../lib/playback";
import { resetFirstLaunchGateForTests } from "../lib/firstLaunchGate";

// `findBy…` and `waitFor` return as soon as the page shows what they look
// for; on a busy machine a screen takes longer than a second to show it.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
  delete window.__WEBSHELL__;
  window.localStorage.clear();
  resetSettingsStoreForTests();
  resetSettingsVersionForTests();
  resetPlaybackForTests();
  resetFirstLaunchGateForTests();
  document.documentElement.className = "";
  document.documentElement.removeAttribute("data-theme");
});
