import { isDesktopApp } from "../../platform/bridge";
import { appWindow } from "../../platform/window";
import markUrl from "../../assets/mark-transparent.svg";

const ICON_SIZE = 256;

export interface WindowIconDeps {
  loadMark: () => Promise<CanvasImageSource & { width: number; height: number }>;
  createCanvas: () => HTMLCanvasElement;
  readAccent: () => string;
  setIcon: (png: Uint8Array) => Promise<void>;
  warn: (...args: unknown[]) => void;
}

let sequence = 0;
let markLoad: Promise<HTMLImageElement> | undefined;

// The mark is loaded once per page. A failed load is kept as well, so every
// later attempt fails the same way instead of hammering a missing file.
function loadMarkOnce(): Promise<HTMLImageElement> {
  markLoad ??= new Promise<HTMLImageElement>((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Failed to load brand mark for window icon"));
    image.src = markUrl;
  });
  return markLoad;
}

const defaultDeps: WindowIconDeps = {
  loadMark: loadMarkOnce,
  createCanvas: () => document.createElement("canvas"),
  readAccent: () => getComputedStyle(document.documentElement).getPropertyValue("--primary").trim(),
  setIcon: (png) => appWindow.setIcon(png),
  warn: (...args) => console.warn(...args),
};

/** Draws the brand mark in the palette's accent colour as a PNG. */
export async function renderIconPng(deps: Pick<WindowIconDeps, "loadMark" | "createCanvas" | "readAccent">): Promise<Uint8Array> {
  const mark = await deps.loadMark();
  const canvas = deps.createCanvas();
  canvas.width = ICON_SIZE;
  canvas.height = ICON_SIZE;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("2D canvas unavailable for window icon");
  const scale = Math.min(ICON_SIZE / mark.width, ICON_SIZE / mark.height);
  const width = Math.round(mark.width * scale);
  const height = Math.round(mark.height * scale);
  context.drawImage(mark, Math.floor((ICON_SIZE - width) / 2), Math.floor((ICON_SIZE - height) / 2), width, height);
  // Keep the mark's alpha and paint every kept pixel in the accent colour.
  context.globalCompositeOperation = "source-in";
  context.fillStyle = deps.readAccent();
  context.fillRect(0, 0, ICON_SIZE, ICON_SIZE);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("PNG encode failed");
  return new Uint8Array(await blob.arrayBuffer());
}

/**
 * Recolours the window icon to the current accent. Overlapping calls are
 * numbered so that only the last requested palette reaches the window.
 */
export async function syncWindowIcon(overrides: Partial<WindowIconDeps> = {}): Promise<void> {
  if (!overrides.setIcon && !isDesktopApp()) return;
  const deps = { ...defaultDeps, ...overrides };
  const mine = ++sequence;
  try {
    const png = await renderIconPng(deps);
    if (mine !== sequence) return;
    await deps.setIcon(png);
  } catch (error) {
    deps.warn("[theme] window icon sync failed", error);
  }
}
