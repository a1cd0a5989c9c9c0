import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { resetSettingsStoreForTests } from "../platform/settingsStore";
import { resetSettingsVersionForTests } from "../lib/useSettingsVersion";
import { resetPlaybackForTests } from "../lib/playback";

afterEach(() => {
  cleanup();
  delete window.__WEBSHELL__;
  window.localStorage.clear();
  resetSettingsStoreForTests();
  resetSettingsVersionForTests();
  resetPlaybackForTests();
  document.documentElement.className = "";
  document.documentElement.removeAttribute("data-theme");
});
