import { act, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { settingsStore } from "../../platform/settingsStore";
import { normalizePreference, resolveSystemLocale } from "./locale";
import { LocaleProvider, useLocale, useT } from "./LocaleProvider";

describe("locale resolution", () => {
  it.each([
    [undefined, "en"],
    ["", "en"],
    ["pt_PT", "pt-BR"],
    ["pt-BR", "pt-BR"],
    ["pt", "pt-BR"],
    ["pt-br-x-custom", "pt-BR"],
    ["zh-TW", "en"],
    ["EN-gb", "en"],
    ["de-AT", "de"],
    ["ja", "ja"],
    ["ml-IN", "ml"],
    ["es_419", "es"],
    ["fr-CA", "fr"],
    ["ptx", "en"],
  ])("browser language %j resolves to %s", (language, locale) => {
    expect(resolveSystemLocale(language)).toBe(locale);
  });

  it.each([
    ["system", "system"],
    ["de", "de"],
    ["pt-BR", "pt-BR"],
    ["pt-br", "system"],
    ["klingon", "system"],
    [5, "system"],
  ])("stored preference %j is kept as %s", (stored, expected) => {
    expect(normalizePreference(stored)).toBe(expected);
  });
});

describe("LocaleProvider", () => {
  function wrapper({ children }: { children: React.ReactNode }) {
    return <LocaleProvider>{children}</LocaleProvider>;
  }

  it("follows the browser language for the system preference and updates on a language change", () => {
    const language = vi.spyOn(navigator, "language", "get").mockReturnValue("fr-FR");
    const { result } = renderHook(() => useLocale(), { wrapper });
    expect(result.current.locale).toBe("fr");
    expect(document.documentElement.lang).toBe("fr");
    language.mockReturnValue("ja-JP");
    act(() => {
      window.dispatchEvent(new Event("languagechange"));
    });
    expect(result.current.locale).toBe("ja");
    expect(result.current.t("common.back")).toBe("戻る");
  });

  it("stores a chosen preference and translates with it at once", () => {
    const { result } = renderHook(() => useLocale(), { wrapper });
    act(() => result.current.setPreference("de"));
    expect(settingsStore().get("__shell", "locale", null)).toBe("de");
    expect(result.current.t("common.back")).toBe("Zurück");
  });

  it("translates in English outside any provider", () => {
    const { result } = renderHook(() => useT());
    expect(result.current("common.back")).toBe("Back");
  });

  it("renders interpolated values as text, never as markup", () => {
    function Opened() {
      return <p>{useT()("settings.logsOpened", { path: "<b>x</b>" })}</p>;
    }
    render(<Opened />);
    expect(screen.getByText("Opened <b>x</b>")).toBeInTheDocument();
    expect(document.querySelector("b")).toBeNull();
  });
});
