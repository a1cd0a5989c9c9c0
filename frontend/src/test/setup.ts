import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { resetSettingsStoreForTests } from "../platform/settingsStore";

afterEach(() => {
  cleanup();
  delete window.__WEBSHELL__;
  window.localStorage.clear();
  resetSettingsStoreForTests();
  document.documentElement.className = "";
  document.documentElement.removeAttribute("data-theme");
});
