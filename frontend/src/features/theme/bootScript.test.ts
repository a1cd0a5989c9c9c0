import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";

// The boot script is tested from the exact bytes of index.html, so what runs
// here is what the page runs before its first paint.
const html = readFileSync(join(__dirname, "../../../index.html"), "utf8");
const inlineScripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]!);

function boot(settings: unknown, prefersDark = false) {
  const root = document.documentElement;
  root.className = "";
  root.removeAttribute("data-theme");
  if (settings === undefined) localStorage.removeItem("norvo-suite::settings");
  else localStorage.setItem("norvo-suite::settings", typeof settings === "string" ? settings : JSON.stringify(settings));
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) => ({ matches: prefersDark && query.includes("dark"), media: query }) as MediaQueryList,
  );
  new Function(inlineScripts[0]!)();
  return { theme: root.getAttribute("data-theme"), dark: root.classList.contains("dark") };
}

describe("theme boot script", () => {
  beforeEach(() => localStorage.clear());

  it("is the page's only inline script", () => {
    expect(inlineScripts).toHaveLength(1);
  });

  it.each([
    ["nothing stored", undefined, false, { theme: "norvo-suite", dark: true }],
    ["light mode", { "__shell:theme": "light" }, false, { theme: "norvo-suite", dark: false }],
    ["system on a dark desktop", { "__shell:theme": "system" }, true, { theme: "norvo-suite", dark: true }],
    ["system on a light desktop", { "__shell:theme": "system" }, false, { theme: "norvo-suite", dark: false }],
    ["an unknown mode", { "__shell:theme": "sepia" }, false, { theme: "norvo-suite", dark: true }],
    ["an alias", { "__shell:colorTheme": "github-light", "__shell:theme": "light" }, false, { theme: "git", dark: false }],
    ["gold in light mode", { "__shell:colorTheme": "gold", "__shell:theme": "light" }, false, { theme: "gold", dark: false }],
    ["dracula in light mode", { "__shell:colorTheme": "dracula", "__shell:theme": "light" }, false, { theme: "dracula", dark: true }],
    ["catppuccin-latte in dark mode", { "__shell:colorTheme": "catppuccin-latte", "__shell:theme": "dark" }, false, { theme: "catppuccin-latte", dark: false }],
    ["an unknown palette", { "__shell:colorTheme": "neon" }, false, { theme: "norvo-suite", dark: true }],
    ["a palette that is not text", { "__shell:colorTheme": ["nord"] }, false, { theme: "norvo-suite", dark: true }],
    ["corrupt settings", "{", false, { theme: "norvo-suite", dark: false }],
    ["settings that are null", "null", false, { theme: "norvo-suite", dark: false }],
  ])("%s", (_name, settings, prefersDark, expected) => {
    expect(boot(settings, prefersDark)).toEqual(expected);
  });
});
