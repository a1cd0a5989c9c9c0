import { useEffect, useRef, useState } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card } from "../../../components/ui/card";
import { formatCount } from "../../../lib/text";
import { useAfterFirstFrame } from "../../../lib/useAfterFirstFrame";
import type { ConvertMode } from "../model/steps";
import {
  elapsedClock,
  progressFigures,
  rememberFinishedFiles,
  remainingTimeText,
  SLOT_PHASE_LABELS,
  slotPhase,
  type FinishedFileMemory,
  type WorkerSlotRow,
  type WorkerStats,
} from "../model/progress";
import type { ReviewRow } from "../model/review";

function arcPoint(angleDeg: number, radius: number): [number, number] {
  const rad = (angleDeg * Math.PI) / 180;
  return [60 + radius * Math.cos(rad), 62 + radius * Math.sin(rad)];
}

function arcPath(fromDeg: number, toDeg: number, radius: number): string {
  const [x1, y1] = arcPoint(fromDeg, radius);
  const [x2, y2] = arcPoint(toDeg, radius);
  const large = toDeg - fromDeg > 180 ? 1 : 0;
  return `M ${x1} ${y1} A ${radius} ${radius} 0 ${large} 1 ${x2} ${y2}`;
}

/** A 270-degree gauge from 135 degrees, with ticks every 5 % and labels on the quarters. */
export function ProgressRing({ percent, done, total, noun, gradientId = "convert-progress-ring" }: { percent: number; done: number; total: number; noun: string; gradientId?: string }) {
  const clamped = Math.min(100, Math.max(0, percent));
  const end = 135 + (270 * clamped) / 100;
  const ticks = Array.from({ length: 21 }, (_, i) => i * 5);
  return (
    <div
      role="progressbar"
      aria-label={`Conversion progress: ${formatCount(done)} of ${formatCount(total)} ${noun}s complete`}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(clamped)}
      className="relative mx-auto w-64"
    >
      <svg viewBox="0 0 120 112" className="w-full">
        <defs>
          <linearGradient id={gradientId} x1="0" x2="1">
            <stop offset="0%" stopColor="var(--primary)" />
            <stop offset="100%" stopColor="var(--success, var(--primary))" />
          </linearGradient>
        </defs>
        <path d={arcPath(135, 405, 50)} fill="none" stroke="var(--muted)" strokeWidth="6" strokeLinecap="round" />
        {clamped > 0 && <path d={arcPath(135, end, 50)} fill="none" stroke={`url(#${gradientId})`} strokeWidth="6" strokeLinecap="round" />}
        {ticks.map((tick) => {
          const angle = 135 + (270 * tick) / 100;
          const major = tick % 25 === 0;
          const [x1, y1] = arcPoint(angle, major ? 40 : 42);
          const [x2, y2] = arcPoint(angle, 44);
          return <line key={tick} x1={x1} y1={y1} x2={x2} y2={y2} stroke="currentColor" strokeOpacity={major ? 0.6 : 0.25} strokeWidth={major ? 0.8 : 0.5} />;
        })}
        {[0, 25, 50, 75, 100].map((label) => {
          const [x, y] = arcPoint(135 + (270 * label) / 100, 33);
          return (
            <text key={label} x={x} y={y} fontSize="5" textAnchor="middle" dominantBaseline="middle" fill="currentColor" opacity="0.6">
              {label}
            </text>
          );
        })}
        {clamped > 0.2 && (() => {
          const [x, y] = arcPoint(end, 50);
          return <circle cx={x} cy={y} r="3.2" fill="var(--background)" stroke="var(--primary)" strokeWidth="1.5" />;
        })()}
      </svg>
      <div className="absolute inset-0 flex flex-col items-center justify-center pt-2">
        <span className="text-3xl font-semibold tabular-nums">{Math.round(clamped)}%</span>
        {total >= 500 ? (
          <span className="text-xs text-muted-foreground">
            {formatCount(done)} finished · {formatCount(total)} total
          </span>
        ) : (
          <span className="text-xs text-muted-foreground">
            {formatCount(done)} of {formatCount(total)}
          </span>
        )}
      </div>
    </div>
  );
}

export interface ProgressViewProps {
  progressIndex: number;
  reviewReadyCount: number;
  progressValue: number;
  activeWorkerRows: WorkerSlotRow[];
  averageFilesPerSecond: number;
  lastStartedWorker?: WorkerSlotRow;
  lastCompletedRow?: ReviewRow | null;
  workerStats: WorkerStats | null;
  progressPhase: string;
  isProgressPaused: boolean;
  canTogglePlayback: boolean;
  onTogglePlayback?: () => void;
  onCancel?: () => void;
  isCancelling: boolean;
  mode: ConvertMode;
  itemNoun?: string;
  heroTitleNoun?: string;
  encodingTitle?: string;
  getFormatLabel?: (format: string) => string;
  gradientId?: string;
}

function fileName(path: string | undefined): string {
  if (!path) return "";
  return path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;
}

/** Counts whole seconds of running time, paused and finished time left out. */
function useElapsedSeconds(running: boolean, progressIndex: number): number {
  const [seconds, setSeconds] = useState(0);
  const last = useRef(Date.now());
  useEffect(() => {
    if (progressIndex === 0) setSeconds(0);
  }, [progressIndex]);
  useEffect(() => {
    if (!running) return;
    last.current = Date.now();
    const timer = setInterval(() => {
      // The tick's share is taken now: React may run the updater after the
      // mark below has moved on, which would add nothing.
      const now = Date.now();
      const tick = (now - last.current) / 1000;
      last.current = now;
      setSeconds((value) => value + tick);
    }, 1000);
    return () => clearInterval(timer);
  }, [running]);
  return seconds;
}

/** The file a worker slot most recently moved on from; forgotten when the run starts again from 0. */
function useLastFinishedFile(rows: readonly WorkerSlotRow[], progressIndex: number): string | undefined {
  const memory = useRef<FinishedFileMemory>({ slotFiles: {} });
  const previousIndex = useRef(progressIndex);
  if (progressIndex === 0 && previousIndex.current !== 0) memory.current = { slotFiles: {} };
  previousIndex.current = progressIndex;
  memory.current = rememberFinishedFiles(memory.current, rows);
  return memory.current.lastFinished;
}

export function ProgressView(props: ProgressViewProps) {
  const noun = props.itemNoun ?? "file";
  const total = props.reviewReadyCount;
  const [showDetails, setShowDetails] = useState(props.mode === "advanced" || total >= 500);
  const [showAllSlots, setShowAllSlots] = useState(false);
  // The details card is the larger half of the screen: it comes one frame
  // after the gauge, so the step to this screen is never one long frame.
  const drawn = useAfterFirstFrame();
  const figures = progressFigures({
    progressIndex: props.progressIndex,
    total,
    stats: props.workerStats,
    averageFilesPerSecond: props.averageFilesPerSecond,
    slotRows: props.activeWorkerRows,
    paused: props.isProgressPaused,
  });
  const lastThreads = useRef(0);
  if (figures.activeThreads > 0) lastThreads.current = figures.activeThreads;
  const threads = props.isProgressPaused ? 0 : lastThreads.current;
  const elapsed = useElapsedSeconds(!props.isProgressPaused && !props.isCancelling && props.progressValue < 1, props.progressIndex);
  const starting = props.progressPhase === "starting" && figures.done === 0;
  const title = props.isCancelling
    ? "Cancelling…"
    : props.isProgressPaused && props.canTogglePlayback
      ? "Paused"
      : starting
        ? "Starting workers…"
        : (props.encodingTitle ?? `Converting your ${props.heroTitleNoun ?? `${noun}s`}…`);
  const withTask = props.activeWorkerRows.filter((row) => row.hasTask);
  const status = props.isCancelling
    ? `Stopping ${withTask.length} active ${withTask.length === 1 ? "file" : "files"}…`
    : props.isProgressPaused
      ? "Press Resume to continue."
      : starting
        ? "Starting workers…"
        : remainingTimeText(figures.remainingSeconds, total, figures.done);
  const slots = showAllSlots ? props.activeWorkerRows : withTask;
  const lastFinished = useLastFinishedFile(props.activeWorkerRows, props.progressIndex) ?? props.lastCompletedRow?.outputFile;
  // A slot that moves on has not necessarily finished a file (it may have
  // failed or been skipped), so no file is named as finished while the count
  // of finished files is still 0.
  const shownLastFinished = figures.done > 0 ? lastFinished : undefined;
  return (
    <div className="grid gap-4">
      <ProgressRing percent={props.progressValue * 100} done={figures.done} total={total} noun={noun} gradientId={props.gradientId} />
      <h2 className="text-center text-xl font-semibold">{title}</h2>
      <div className="flex flex-wrap items-center justify-center gap-2">
        <Button variant="outline" disabled={!props.canTogglePlayback || props.isCancelling} onClick={props.onTogglePlayback}>
          {props.isProgressPaused ? "Resume" : "Pause"}
        </Button>
        {!props.isCancelling && !props.isProgressPaused && figures.filesPerSecond > 0 && (
          <span className="text-sm text-muted-foreground">
            {figures.filesPerSecond.toFixed(1)} files/sec · {threads} {threads === 1 ? "thread active" : "threads active"}
          </span>
        )}
        {props.onCancel && (
          <Button variant="destructive-outline" disabled={props.isCancelling} onClick={props.onCancel}>
            {props.isCancelling ? "Cancelling…" : "Cancel"}
          </Button>
        )}
        <Button variant="ghost" onClick={() => setShowDetails(!showDetails)}>
          {showDetails ? "Hide details" : "Show details"}
        </Button>
      </div>
      <p className="text-center text-sm" role="status">
        {status} · {elapsedClock(elapsed)}
      </p>
      <p className="text-center text-xs text-muted-foreground">
        {props.isCancelling ? "We won't start new encodes; current ones finish or stop cleanly." : "You can start another job; this one stays saved in Jobs."}
      </p>
      {showDetails && drawn && (
        <Card className="grid gap-2 p-4">
          {props.isCancelling && (
            <Alert variant="error">
              <AlertTitle>Cancelling - stopping active {noun}s</AlertTitle>
              <AlertDescription>
                {withTask.length > 0 ? `Waiting on ${withTask.length} active ${withTask.length === 1 ? noun : `${noun}s`}. ` : `No active ${noun}s left. `}
                Already-finished {noun}s are saved. We won't queue any new ones.
              </AlertDescription>
            </Alert>
          )}
          <div className="flex items-center justify-between">
            <span className="text-sm font-medium">Active files ({withTask.length})</span>
            {props.activeWorkerRows.length > withTask.length && (
              <Button size="xs" variant="ghost" onClick={() => setShowAllSlots(!showAllSlots)}>
                {showAllSlots ? "Show active only" : `Show all ${props.activeWorkerRows.length} slots`}
              </Button>
            )}
          </div>
          <p className="text-xs text-muted-foreground">CPU may dip while files are prepared.</p>
          <ul className="grid gap-1 text-xs">
            {slots.map((slot) => {
              const phase = slotPhase(slot, props.isProgressPaused, props.canTogglePlayback);
              return (
                <li key={slot.slot} className="flex items-center gap-2">
                  <span aria-label={SLOT_PHASE_LABELS[phase]} className={`size-2 rounded-full ${phase === "encoding" ? "bg-success" : phase === "idle" ? "bg-muted" : "bg-warning"}`} />
                  {slot.hasTask ? (
                    <span className="ph-no-capture min-w-0 truncate" title={`${fileName(slot.row?.inputFile ?? slot.currentFile)} → ${fileName(slot.row?.outputFile)}`}>
                      {fileName(slot.row?.inputFile ?? slot.currentFile)} → {fileName(slot.row?.outputFile)}{" "}
                      {slot.row && <span className="text-muted-foreground">{props.getFormatLabel?.(slot.row.outputFormat) ?? slot.row.outputFormat}</span>}
                    </span>
                  ) : (
                    <span className="text-muted-foreground">Waiting</span>
                  )}
                </li>
              );
            })}
          </ul>
          <div className="grid gap-0.5 border-t pt-2 text-xs text-muted-foreground">
            {figures.done < 3 && !shownLastFinished && props.lastStartedWorker?.hasTask && (
              <span className="ph-no-capture truncate" title={fileName(props.lastStartedWorker.row?.inputFile ?? props.lastStartedWorker.currentFile)}>
                Last started: {fileName(props.lastStartedWorker.row?.inputFile ?? props.lastStartedWorker.currentFile)}
              </span>
            )}
            <span className="ph-no-capture truncate" title={shownLastFinished ? fileName(shownLastFinished) : undefined}>
              {shownLastFinished ? `Last finished: ${fileName(shownLastFinished)}` : "Nothing finished yet"}
            </span>
          </div>
        </Card>
      )}
    </div>
  );
}
