import { describe, expect, it } from "vitest";
import { catalogue, LOCALES } from "./catalogue";
import { en } from "./locales/en";
import { placeholdersOf, translate } from "./translate";

const englishKeys = Object.keys(en).sort();
const others = LOCALES.map((l) => l.id).filter((id) => id !== "en");

describe("translation catalogue", () => {
  it("has 515 keys, none of them plural variants", () => {
    expect(englishKeys).toHaveLength(515);
    expect(englishKeys.filter((k) => /_(one|other)$/.test(k))).toEqual([]);
  });

  it.each(others)("%s has exactly the English keys, each with a non-blank text", (locale) => {
    const table = catalogue[locale];
    expect(Object.keys(table).sort()).toEqual(englishKeys);
    expect(Object.entries(table).filter(([, text]) => !text?.trim())).toEqual([]);
  });

  it.each(others)("%s uses the same placeholders as English in every text", (locale) => {
    const mismatches = englishKeys.filter((key) => {
      const mine = placeholdersOf(catalogue[locale][key] ?? "").sort();
      return mine.join(",") !== placeholdersOf(en[key as keyof typeof en]).sort().join(",");
    });
    expect(mismatches).toEqual([]);
  });

  it.each(others)("%s is a real translation, not English standing in", (locale) => {
    // Brand words, format names and true cognates may match English; a table
    // copied from English would match almost everywhere.
    const same = englishKeys.filter((key) => catalogue[locale][key] === en[key as keyof typeof en]);
    expect(same.length).toBeLessThanOrEqual(20);
  });

  it.each(LOCALES.map((l) => l.id))("%s speaks of this desktop and of what the settings screen shows", (locale) => {
    // The suite runs on Linux desktops: the system default is the desktop's
    // language, and the settings screen's subtitle points at its tab list.
    expect(catalogue[locale]["settings.languageDescription"]).not.toMatch(/Windows/);
    expect(catalogue[locale]["settings.subtitle"]).toMatch(/tab|Bereich|pestaña|onglet|aba|タブ|ടാബ്/i);
  });

  it.each(LOCALES.map((l) => l.id))("%s names the modules in the jobs subtitle as the product does", (locale) => {
    expect(catalogue[locale]["jobs.subtitle"]).toContain(catalogue[locale]["module.catalog"]);
  });

  it("keeps the texts every locale shares with English", () => {
    for (const locale of others) {
      expect(catalogue[locale]["nav.groupTitle"]).toBe("{action} {name}");
      expect(catalogue[locale]["convert.norvo"]).toBe("Norvo");
      if (locale !== "ml") expect(catalogue[locale]["module.hello"]).toBe(en["module.hello"]);
    }
    expect(catalogue.ml["module.hello"]).not.toBe(en["module.hello"]);
  });
});

describe("translate", () => {
  const tables = {
    en: { greet: "Hello {name}", item_one: "{count} item", item_other: "{count} items", onlyBase: "Base {count}", "a.b": "x" },
    es: {},
    de: { greet: "Hallo {name}" },
    fr: {},
    "pt-BR": {},
    ja: {},
    ml: {},
  };

  it.each([
    ["de", "greet", { name: "Ada" }, "Hallo Ada"],
    ["ja", "greet", { name: "Ada" }, "Hello Ada"],
    ["de", "missing.everywhere", { name: "Ada" }, "missing.everywhere"],
    ["en", "greet", {}, "Hello {name}"],
    ["en", "greet", undefined, "Hello {name}"],
    ["en", "item", { count: 1 }, "1 item"],
    ["en", "item", { count: 2 }, "2 items"],
    ["en", "item", { count: 0 }, "0 items"],
    ["en", "onlyBase", { count: 1 }, "Base 1"],
    ["en", "item", { count: "1" }, "item"],
  ] as const)("%s %s %j gives %j", (locale, key, params, expected) => {
    expect(translate(locale, key, params, tables)).toBe(expected);
  });

  it("falls back to English when one locale lacks a key", () => {
    const { "common.back": _removed, ...rest } = catalogue.fr;
    const tablesWithout = { ...catalogue, fr: rest };
    expect(translate("fr", "common.back", undefined, tablesWithout)).toBe("Back");
    expect(translate("fr", "common.back")).toBe("Retour");
  });

  it("puts the count into the German convert label", () => {
    expect(translate("de", "convert.convertCount", { count: 3, noun: "Dateien" })).toBe("3 Dateien konvertieren");
  });

  it("leaves values as plain text", () => {
    expect(translate("en", "settings.logsOpened", { path: "<img src=x onerror=alert(1)>" })).toBe(
      "Opened <img src=x onerror=alert(1)>",
    );
  });
});
