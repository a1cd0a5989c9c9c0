import { describe, expect, it } from "vitest";
import { doubleClickScale, FIT_VIEW, panBy, scaleLabel, translationOf, viewOf, wheelFactor, wheelZooms, zoomAt, type ZoomGeometry } from "./zoom";

// A 400×300 viewport showing a 400×200 image at fit.
const GEO: ZoomGeometry = { viewportWidth: 400, viewportHeight: 300, imageWidth: 400, imageHeight: 200 };

describe("zoom", () => {
  it("keeps the image point under the pointer in place and stays within 1..8", () => {
    const view = zoomAt(FIT_VIEW, 2, 100, 50, GEO);
    expect(view.scale).toBe(2);
    // The point 100 px right of centre was image x = 0.75; it must still be under the pointer.
    const t = translationOf(view, GEO);
    expect(t.x + view.scale * (0.75 - 0.5) * GEO.imageWidth).toBeCloseTo(100);
    expect(zoomAt(view, 100, 0, 0, GEO).scale).toBe(8);
    expect(zoomAt(view, 0.01, 0, 0, GEO)).toEqual(FIT_VIEW);
  });

  it("follows the wheel and key numbers", () => {
    expect(wheelFactor(-100)).toBeCloseTo(Math.exp(0.15));
    expect(wheelFactor(100) * wheelFactor(-100)).toBeCloseTo(1);
    expect(scaleLabel(zoomAt(FIT_VIEW, 1.25, 0, 0, GEO).scale)).toBe("125%");
    expect(wheelZooms(FIT_VIEW, false, true)).toBe(false);
    expect(wheelZooms(FIT_VIEW, true, true)).toBe(true);
    expect(wheelZooms(FIT_VIEW, false, false)).toBe(true);
    expect(wheelZooms({ ...FIT_VIEW, scale: 1.5 }, false, true)).toBe(true);
  });

  it.each([
    [1600, 400, 4],
    [100, 400, 1],
    [9000, 400, 8],
    [0, 400, 2.5],
  ])("a double click on natural width %d shown at %d zooms to %d", (natural, shown, scale) => {
    expect(doubleClickScale(natural, shown)).toBe(scale);
  });

  it("keeps at least 32 px of the image inside the viewport while panning", () => {
    const zoomed = zoomAt(FIT_VIEW, 2, 0, 0, GEO);
    const far = panBy(zoomed, 10_000, -10_000, GEO);
    const t = translationOf(far, GEO);
    // Image spans t ± 400 horizontally (800 wide at 2×); its left edge may reach 200 - 32 from centre.
    expect(t.x - 400).toBeCloseTo(200 - 32);
    expect(t.y + 200).toBeCloseTo(-150 + 32);
    expect(panBy(FIT_VIEW, 50, 50, GEO)).toEqual(FIT_VIEW);
  });

  it("links two images of different sizes to the same region", () => {
    const big: ZoomGeometry = { viewportWidth: 400, viewportHeight: 300, imageWidth: 400, imageHeight: 300 };
    const small: ZoomGeometry = { viewportWidth: 400, viewportHeight: 300, imageWidth: 200, imageHeight: 150 };
    const view = viewOf(3, { x: 150, y: -60 }, big);
    // The other image shows the same focus point, whatever its size.
    const other = viewOf(view.scale, translationOf(view, small), small);
    expect(other.focusX).toBeCloseTo(view.focusX);
    expect(other.focusY).toBeCloseTo(view.focusY);
    expect(view.focusX).toBeLessThan(0.5);
    expect(view.focusY).toBeGreaterThan(0.5);
  });
});
