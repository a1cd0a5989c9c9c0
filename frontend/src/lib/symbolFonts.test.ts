import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { loadSymbolFonts, preloadSymbolFonts, UI_SYMBOLS } from "./symbolFonts";

const SRC = join(__dirname, "..");
const FONTS = join(__dirname, "../../node_modules/@fontsource-variable");

/** A document whose body is set in `family`, with `fonts` as its font set. */
function page(fonts: unknown, family = '"Inter Variable", sans-serif'): Document {
  const body = { style: { fontFamily: family } };
  return {
    fonts,
    body,
    defaultView: { getComputedStyle: (element: typeof body) => ({ fontFamily: element.style.fontFamily }) },
  } as unknown as Document;
}

describe("symbol fonts", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("asks the font set for the symbols in the body's own font", async () => {
    const load = vi.fn(async () => []);
    await loadSymbolFonts(page({ load }, '"Inter Variable", "Noto Sans JP Variable", sans-serif'));
    expect(load).toHaveBeenCalledExactlyOnceWith('1em "Inter Variable", "Noto Sans JP Variable", sans-serif', UI_SYMBOLS);
  });

  it.each([
    ["no font set", undefined],
    ["a font set without load", {}],
  ])("leaves a page with %s alone", async (_, fonts) => {
    await expect(loadSymbolFonts(page(fonts))).resolves.toBeUndefined();
  });

  it("settles when a slice cannot be had", async () => {
    const load = vi.fn(async () => {
      throw new DOMException("failed", "NetworkError");
    });
    await expect(loadSymbolFonts(page({ load }))).resolves.toBeUndefined();
    expect(load).toHaveBeenCalledOnce();
  });

  it("waits for the page to be idle after start", async () => {
    vi.useFakeTimers();
    const load = vi.fn(async () => []);
    preloadSymbolFonts(page({ load }));
    expect(load).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(3000);
    expect(load).toHaveBeenCalledOnce();
  });
});

type Ranges = Array<[number, number]>;

/** The code points each shipped face covers, from its unicode-range, face by face. */
function faceRanges(css: string): Ranges[] {
  return [...readFileSync(join(FONTS, css), "utf8").matchAll(/unicode-range:([^;]+);/g)].map((match) =>
    (match[1] ?? "").split(",").map((part): [number, number] => {
      const [from = "", to = from] = part.trim().replace(/^U\+/i, "").split("-");
      return [parseInt(from, 16), parseInt(to, 16)];
    }),
  );
}

const covers = (ranges: Ranges, code: number) => ranges.some(([from, to]) => code >= from && code <= to);

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe("the symbols the app's own text uses", () => {
  it("are preloaded where a shipped face other than the Latin text slice covers them", () => {
    const inter = faceRanges("inter/index.css");
    // The slice every English screen loads with its first letter.
    const latin = inter.find((ranges) => covers(ranges, "A".codePointAt(0)!))!;
    const others = [...inter.filter((ranges) => ranges !== latin), ...faceRanges("noto-sans-jp/index.css"), ...faceRanges("noto-sans-malayalam/wght.css")];
    const covered = (code: number) => !covers(latin, code) && others.some((ranges) => covers(ranges, code));
    const missing = new Map<string, string>();
    for (const file of sourceFiles(SRC)) {
      // Other catalogues bring their own scripts, whose slices their text loads.
      if (/[\\/]locales[\\/]/.test(file) && !file.endsWith("en.ts")) continue;
      const code = readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, "");
      for (const char of code.match(/[^\p{ASCII}\p{L}\p{M}\p{N}]/gu) ?? []) {
        if (covered(char.codePointAt(0)!) && !UI_SYMBOLS.includes(char)) missing.set(char, file.slice(SRC.length + 1));
      }
    }
    expect(Object.fromEntries(missing)).toEqual({});
  });
});
