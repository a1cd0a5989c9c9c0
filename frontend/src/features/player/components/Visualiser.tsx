import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { Button } from "../../../components/ui/button";
import {
  ANALYSER_SETTINGS,
  BAR_BASE_Y,
  BAR_WIDTH,
  barTargets,
  barX,
  FRAME_INTERVAL_MS,
  idleBars,
  peakShown,
  stepBars,
  VIS_HEIGHT,
  VIS_WIDTH,
  waveformPoints,
  type BarState,
} from "../model/visualiser";

// A live spectrum or waveform of the audio element. The element's output is
// routed through an analyser on its way to the speakers, so it sounds as
// before; once routed it stays routed for the element's life.

export type VisualiserView = "spectrum" | "waveform";

interface Capture {
  context: AudioContext;
  analyser: AnalyserNode;
}

const captures = new WeakMap<HTMLMediaElement, Capture>();

function captureOutput(element: HTMLMediaElement): Capture {
  const existing = captures.get(element);
  if (existing) return existing;
  const context = new AudioContext();
  const source = context.createMediaElementSource(element);
  const analyser = context.createAnalyser();
  analyser.fftSize = ANALYSER_SETTINGS.fftSize;
  analyser.smoothingTimeConstant = ANALYSER_SETTINGS.smoothingTimeConstant;
  analyser.minDecibels = ANALYSER_SETTINGS.minDecibels;
  analyser.maxDecibels = ANALYSER_SETTINGS.maxDecibels;
  source.connect(analyser);
  analyser.connect(context.destination);
  const capture = { context, analyser };
  captures.set(element, capture);
  return capture;
}

function subscribeMotion(listener: () => void): () => void {
  const query = window.matchMedia?.("(prefers-reduced-motion: reduce)");
  query?.addEventListener("change", listener);
  return () => query?.removeEventListener("change", listener);
}
const reducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

function subscribeVisibility(listener: () => void): () => void {
  document.addEventListener("visibilitychange", listener);
  return () => document.removeEventListener("visibilitychange", listener);
}
const pageHidden = () => document.visibilityState === "hidden";

function draw(canvas: HTMLCanvasElement, view: VisualiserView, capture: Capture | null, bars: BarState, elapsed: number): BarState {
  const context = canvas.getContext("2d");
  if (!context) return bars;
  context.clearRect(0, 0, VIS_WIDTH, VIS_HEIGHT);
  const accent = getComputedStyle(canvas).color || "#7c9cff";
  context.fillStyle = accent;
  context.strokeStyle = accent;
  if (view === "waveform") {
    let samples: Uint8Array<ArrayBuffer> | null = null;
    if (capture) {
      samples = new Uint8Array(capture.analyser.fftSize);
      capture.analyser.getByteTimeDomainData(samples);
    }
    context.lineWidth = 2;
    context.beginPath();
    waveformPoints(samples).forEach(([x, y], index) => (index === 0 ? context.moveTo(x, y) : context.lineTo(x, y)));
    context.stroke();
    return bars;
  }
  let next = bars;
  if (capture) {
    const bins = new Uint8Array(capture.analyser.frequencyBinCount);
    capture.analyser.getByteFrequencyData(bins);
    next = stepBars(bars, barTargets(bins, capture.context.sampleRate), elapsed);
  }
  next.heights.forEach((height, k) => {
    context.globalAlpha = 1;
    context.fillRect(barX(k), BAR_BASE_Y - height, BAR_WIDTH, height);
    context.globalAlpha = 0.25;
    context.fillRect(barX(k), BAR_BASE_Y, BAR_WIDTH, Math.min(height, VIS_HEIGHT - BAR_BASE_Y));
    const peak = next.peaks[k] ?? 0;
    if (peakShown(peak)) {
      context.globalAlpha = 0.8;
      context.fillRect(barX(k), BAR_BASE_Y - peak, BAR_WIDTH, 2);
    }
  });
  context.globalAlpha = 1;
  return next;
}

export interface VisualiserProps {
  element: HTMLAudioElement | null;
  /** The deck is on screen (the player view of the player route). */
  shown: boolean;
}

export function Visualiser({ element, shown }: VisualiserProps) {
  const [on, setOn] = useState(true);
  const [view, setView] = useState<VisualiserView>("spectrum");
  const [failed, setFailed] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [contextState, setContextState] = useState<AudioContextState | null>(null);
  const motionReduced = useSyncExternalStore(subscribeMotion, reducedMotion, () => false);
  const hidden = useSyncExternalStore(subscribeVisibility, pageHidden, () => false);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const captureRef = useRef<Capture | null>(null);
  const running = on && shown && !hidden && !motionReduced && !failed;

  useEffect(() => {
    if (!element) return;
    const onPlaying = () => setPlaying(true);
    const onStopped = () => setPlaying(false);
    element.addEventListener("playing", onPlaying);
    element.addEventListener("pause", onStopped);
    element.addEventListener("ended", onStopped);
    element.addEventListener("emptied", onStopped);
    setPlaying(!element.paused && !element.ended);
    return () => {
      element.removeEventListener("playing", onPlaying);
      element.removeEventListener("pause", onStopped);
      element.removeEventListener("ended", onStopped);
      element.removeEventListener("emptied", onStopped);
    };
  }, [element]);

  useEffect(() => {
    if (!running || !playing || !element) return;
    try {
      const capture = captureOutput(element);
      captureRef.current = capture;
      capture.context.onstatechange = () => setContextState(capture.context.state);
      setContextState(capture.context.state);
      void capture.context.resume().catch(() => {});
    } catch (error) {
      console.error("[player] visualiser capture failed", error);
      setFailed(true);
      return;
    }
    let frame = 0;
    let last = performance.now();
    let bars = idleBars();
    const tick = (now: number) => {
      frame = requestAnimationFrame(tick);
      if (now - last < FRAME_INTERVAL_MS) return;
      const canvas = canvasRef.current;
      if (canvas) bars = draw(canvas, view, captureRef.current, bars, (now - last) / 1000);
      last = now;
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [running, playing, element, view]);

  const status = !on ? "Visualizer off" : failed ? "Visualizer unavailable" : motionReduced ? "Visualizer paused for reduced motion" : null;

  return (
    <div className="flex flex-col gap-2" data-slot="player-visualiser" data-audio-context={contextState ?? undefined}>
      <canvas ref={canvasRef} width={VIS_WIDTH} height={VIS_HEIGHT} className="aspect-[864/320] w-full rounded-md bg-muted/40 text-primary" aria-hidden="true" />
      <div className="flex items-center gap-2 text-xs text-muted-foreground">
        <Button size="sm" variant="outline" onClick={() => setOn((value) => !value)} aria-pressed={on}>
          {on ? "Turn visualizer off" : "Turn visualizer on"}
        </Button>
        <Button size="sm" variant={view === "spectrum" ? "secondary" : "ghost"} onClick={() => setView("spectrum")} aria-pressed={view === "spectrum"}>
          Spectrum
        </Button>
        <Button size="sm" variant={view === "waveform" ? "secondary" : "ghost"} onClick={() => setView("waveform")} aria-pressed={view === "waveform"}>
          Waveform
        </Button>
        {status ? <span role="status">{status}</span> : null}
      </div>
    </div>
  );
}
