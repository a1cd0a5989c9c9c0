import { useCallback, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type WheelEvent } from "react";
import { Badge } from "../../../components/ui/badge";
import { cn } from "../../../lib/cn";
import {
  doubleClickScale,
  FIT_VIEW,
  fittedSize,
  KEY_ZOOM_STEP,
  MIN_SCALE,
  panBy,
  scaleLabel,
  translationOf,
  wheelFactor,
  wheelZooms,
  zoomAt,
  type ZoomGeometry,
  type ZoomView,
} from "../model/zoom";

export interface ZoomableImageProps {
  src: string;
  alt: string;
  ariaLabel?: string;
  onError?: () => void;
  onLoad?: () => void;
  /** At fit, the wheel zooms only with Control or Command held (default). */
  requireModifierAtFit?: boolean;
  /** A view shared with other images; without it the image keeps its own. */
  view?: ZoomView;
  onViewChange?: (view: ZoomView) => void;
  className?: string;
}

export function zoomableImageLabel(alt: string, requireModifierAtFit: boolean): string {
  const how = requireModifierAtFit ? "Control or Command plus scroll" : "Scroll";
  return `${alt} (${how} to zoom, drag to pan when zoomed, 0 to reset)`;
}

/** An image that zooms (1× to 8×) at the pointer and pans while zoomed. */
export function ZoomableImage({ src, alt, ariaLabel, onError, onLoad, requireModifierAtFit = true, view: linkedView, onViewChange, className }: ZoomableImageProps) {
  const viewportRef = useRef<HTMLDivElement>(null);
  const [ownView, setOwnView] = useState<ZoomView>(FIT_VIEW);
  const [natural, setNatural] = useState({ width: 0, height: 0 });
  const [viewport, setViewport] = useState({ width: 0, height: 0 });
  const [dragging, setDragging] = useState(false);
  const drag = useRef<{ x: number; y: number; pointer: number } | null>(null);
  const view = linkedView ?? ownView;

  useLayoutEffect(() => {
    const element = viewportRef.current;
    if (!element) return;
    const measure = () => setViewport({ width: element.clientWidth, height: element.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const shown = fittedSize(natural.width, natural.height, viewport.width, viewport.height);
  const geometry: ZoomGeometry = { viewportWidth: viewport.width, viewportHeight: viewport.height, imageWidth: shown.width, imageHeight: shown.height };
  const geometryRef = useRef(geometry);
  geometryRef.current = geometry;
  const viewRef = useRef(view);
  viewRef.current = view;

  const change = useCallback(
    (next: ZoomView) => {
      if (linkedView === undefined) setOwnView(next);
      onViewChange?.(next);
    },
    [linkedView, onViewChange],
  );

  const pointFromCentre = (clientX: number, clientY: number) => {
    const rect = viewportRef.current?.getBoundingClientRect();
    if (!rect) return { x: 0, y: 0 };
    return { x: clientX - rect.left - rect.width / 2, y: clientY - rect.top - rect.height / 2 };
  };

  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    if (!wheelZooms(viewRef.current, event.ctrlKey || event.metaKey, requireModifierAtFit)) return;
    event.preventDefault();
    const point = pointFromCentre(event.clientX, event.clientY);
    change(zoomAt(viewRef.current, wheelFactor(event.deltaY), point.x, point.y, geometryRef.current));
  };

  const onDoubleClick = (event: { clientX: number; clientY: number }) => {
    if (viewRef.current.scale > MIN_SCALE) {
      change(FIT_VIEW);
      return;
    }
    const target = doubleClickScale(natural.width, shown.width);
    const point = pointFromCentre(event.clientX, event.clientY);
    change(zoomAt(viewRef.current, target, point.x, point.y, geometryRef.current));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "+" || event.key === "=") change(zoomAt(viewRef.current, KEY_ZOOM_STEP, 0, 0, geometryRef.current));
    else if (event.key === "-" || event.key === "_") change(zoomAt(viewRef.current, 1 / KEY_ZOOM_STEP, 0, 0, geometryRef.current));
    else if (event.key === "0") change(FIT_VIEW);
    else return;
    event.preventDefault();
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || viewRef.current.scale <= MIN_SCALE) return;
    drag.current = { x: event.clientX, y: event.clientY, pointer: event.pointerId };
    setDragging(true);
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const from = drag.current;
    if (!from || from.pointer !== event.pointerId) return;
    drag.current = { ...from, x: event.clientX, y: event.clientY };
    change(panBy(viewRef.current, event.clientX - from.x, event.clientY - from.y, geometryRef.current));
  };
  const endDrag = () => {
    drag.current = null;
    setDragging(false);
  };

  const zoomed = view.scale > MIN_SCALE;
  const t = translationOf(view, geometry);
  const cursor = !zoomed ? "cursor-zoom-in" : dragging ? "cursor-grabbing" : "cursor-grab";

  return (
    <div
      ref={viewportRef}
      role="img"
      aria-label={ariaLabel ?? zoomableImageLabel(alt, requireModifierAtFit)}
      tabIndex={0}
      data-slot="zoomable-image"
      data-scale={view.scale.toFixed(4)}
      className={cn("relative flex h-64 min-h-0 w-full touch-none select-none items-center justify-center overflow-hidden rounded-md bg-muted/40 outline-none focus-visible:ring-2 focus-visible:ring-ring", cursor, className)}
      onWheel={onWheel}
      onDoubleClick={onDoubleClick}
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
    >
      <img
        src={src}
        alt=""
        draggable={false}
        onLoad={(event) => {
          setNatural({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight });
          onLoad?.();
        }}
        onError={onError}
        style={{
          width: shown.width > 0 ? shown.width : undefined,
          height: shown.height > 0 ? shown.height : undefined,
          transform: `translate(${t.x}px, ${t.y}px) scale(${view.scale})`,
        }}
        className="max-h-full max-w-full object-contain"
      />
      {zoomed && (
        <Badge variant="secondary" size="sm" className="absolute right-2 top-2" data-slot="zoom-scale">
          {scaleLabel(view.scale)}
        </Badge>
      )}
    </div>
  );
}
