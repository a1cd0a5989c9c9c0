// The numbers behind the zoomable image. A view is kept as a scale and the
// point of the image (0..1 on each axis) under the viewport's centre, so two
// images of different sizes can show the same region; translations in pixels
// are derived from it for one image's geometry.

export const MIN_SCALE = 1;
export const MAX_SCALE = 8;
export const KEY_ZOOM_STEP = 1.25;
/** How much of the image stays inside the viewport on each side while panning. */
export const KEEP_VISIBLE_PX = 32;
const WHEEL_RATE = 0.0015;
const UNKNOWN_NATURAL_RATIO = 2.5;

export interface ZoomView {
  scale: number;
  focusX: number;
  focusY: number;
}

export const FIT_VIEW: ZoomView = { scale: 1, focusX: 0.5, focusY: 0.5 };

/** The viewport and the image as shown at scale 1 (centred), in pixels. */
export interface ZoomGeometry {
  viewportWidth: number;
  viewportHeight: number;
  imageWidth: number;
  imageHeight: number;
}

export interface Translation {
  x: number;
  y: number;
}

export function clampScale(scale: number): number {
  if (!Number.isFinite(scale)) return MIN_SCALE;
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
}

export function wheelFactor(deltaY: number): number {
  return Math.exp(-deltaY * WHEEL_RATE);
}

/** Whether a wheel turn zooms rather than scrolling the page. */
export function wheelZooms(view: ZoomView, modifierHeld: boolean, requireModifierAtFit: boolean): boolean {
  return modifierHeld || view.scale > MIN_SCALE || !requireModifierAtFit;
}

/** The scale a double click at fit zooms to: the natural-to-shown ratio, at least 1, 2.5 when unknown, at most 8. */
export function doubleClickScale(naturalWidth: number, shownWidth: number): number {
  if (!(naturalWidth > 0) || !(shownWidth > 0)) return UNKNOWN_NATURAL_RATIO;
  return clampScale(Math.max(1, naturalWidth / shownWidth));
}

/** Size of an image of natural size `w`×`h` fitted inside the viewport, never enlarged. */
export function fittedSize(naturalWidth: number, naturalHeight: number, viewportWidth: number, viewportHeight: number): { width: number; height: number } {
  if (!(naturalWidth > 0) || !(naturalHeight > 0) || !(viewportWidth > 0) || !(viewportHeight > 0)) return { width: 0, height: 0 };
  const k = Math.min(1, viewportWidth / naturalWidth, viewportHeight / naturalHeight);
  return { width: naturalWidth * k, height: naturalHeight * k };
}

function clampAxis(value: number, viewport: number, extent: number): number {
  const half = extent / 2;
  const limit = viewport / 2 - KEEP_VISIBLE_PX + half;
  if (limit <= 0) return 0;
  return Math.min(limit, Math.max(-limit, value));
}

/** The translation (of the image centre from the viewport centre) that shows `view`, kept in bounds. */
export function translationOf(view: ZoomView, geometry: ZoomGeometry): Translation {
  const scale = clampScale(view.scale);
  if (scale === MIN_SCALE) return { x: 0, y: 0 };
  const x = -scale * (view.focusX - 0.5) * geometry.imageWidth;
  const y = -scale * (view.focusY - 0.5) * geometry.imageHeight;
  return {
    x: clampAxis(x, geometry.viewportWidth, scale * geometry.imageWidth),
    y: clampAxis(y, geometry.viewportHeight, scale * geometry.imageHeight),
  };
}

/** The view shown by `scale` and a translation, with the translation clamped first. */
export function viewOf(scale: number, translation: Translation, geometry: ZoomGeometry): ZoomView {
  const s = clampScale(scale);
  if (s === MIN_SCALE) return FIT_VIEW;
  // Before the image has a size, zoom about its centre.
  if (!(geometry.imageWidth > 0) || !(geometry.imageHeight > 0)) return { scale: s, focusX: 0.5, focusY: 0.5 };
  const x = clampAxis(translation.x, geometry.viewportWidth, s * geometry.imageWidth);
  const y = clampAxis(translation.y, geometry.viewportHeight, s * geometry.imageHeight);
  return { scale: s, focusX: 0.5 - x / (s * geometry.imageWidth), focusY: 0.5 - y / (s * geometry.imageHeight) };
}

/**
 * Zooms by `factor` keeping the image point under (`pointX`, `pointY`) in
 * place; the point is in pixels from the viewport's centre.
 */
export function zoomAt(view: ZoomView, factor: number, pointX: number, pointY: number, geometry: ZoomGeometry): ZoomView {
  const from = translationOf(view, geometry);
  const scale = clampScale(view.scale);
  const next = clampScale(scale * factor);
  const imageX = (pointX - from.x) / scale;
  const imageY = (pointY - from.y) / scale;
  return viewOf(next, { x: pointX - next * imageX, y: pointY - next * imageY }, geometry);
}

export function panBy(view: ZoomView, dx: number, dy: number, geometry: ZoomGeometry): ZoomView {
  if (clampScale(view.scale) === MIN_SCALE) return FIT_VIEW;
  const from = translationOf(view, geometry);
  return viewOf(view.scale, { x: from.x + dx, y: from.y + dy }, geometry);
}

export function scaleLabel(scale: number): string {
  return `${Math.round(clampScale(scale) * 100)}%`;
}
