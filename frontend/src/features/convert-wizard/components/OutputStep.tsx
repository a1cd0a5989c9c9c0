import { FolderOpen } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card } from "../../../components/ui/card";
import { Input, Switch } from "../../../components/ui/controls";
import { cn } from "../../../lib/cn";
import { isDesktopApp } from "../../../platform/bridge";
import { mkdir, stat } from "../../../platform/fs";
import type { ConvertMode } from "../model/steps";

export interface OutputFormatCard {
  id: string;
  icon?: ReactNode;
  formats: string[];
  meta: string;
  title: string;
  subtitle: string;
  recommended?: boolean;
}

const MISSING_PATTERNS = ["no such file", "not found", "cannot find", "os error 2", "os error 3"];

export function isMissingPathError(text: string): boolean {
  const lower = text.toLowerCase();
  return MISSING_PATTERNS.some((pattern) => lower.includes(pattern));
}

/** Under the save-folder field: says when the path is a file or does not exist yet, and offers to create it. */
export function OutputFolderCheck({ path, delayMs = 500 }: { path: string; delayMs?: number }) {
  const [state, setState] = useState<"ok" | "file" | "missing">("ok");
  const [createError, setCreateError] = useState("");
  const latest = useRef(0);
  useEffect(() => {
    setCreateError("");
    if (!isDesktopApp() || path.trim() === "") {
      setState("ok");
      return;
    }
    const check = ++latest.current;
    const timer = setTimeout(() => {
      stat(path.trim()).then(
        (info) => {
          if (check === latest.current) setState(info.isDirectory ? "ok" : "file");
        },
        (error: unknown) => {
          if (check === latest.current) setState(isMissingPathError(String(error)) ? "missing" : "ok");
        },
      );
    }, delayMs);
    return () => clearTimeout(timer);
  }, [path, delayMs]);
  if (state === "file") {
    return (
      <Alert variant="warning">
        <AlertDescription>That path is a file, not a folder. Pick a folder to save into.</AlertDescription>
      </Alert>
    );
  }
  if (state !== "missing") return null;
  const create = async () => {
    if (path.trim() === "") {
      setCreateError(" Could not create it: No folder path given.");
      return;
    }
    try {
      await mkdir(path.trim(), { recursive: true });
      setState("ok");
    } catch (error) {
      setCreateError(` Could not create it: ${error instanceof Error ? error.message : String(error)}`);
    }
  };
  return (
    <Alert variant="warning">
      <AlertDescription className="flex items-center gap-3">
        <span>
          This folder doesn't exist yet.{createError}
        </span>
        <Button size="xs" variant="outline" onClick={() => void create()}>
          Create folder
        </Button>
      </AlertDescription>
    </Alert>
  );
}

export function CompressQualityCard({
  value,
  onChange,
  min,
  max,
  step,
  suffix,
  description,
}: {
  value: number;
  onChange: (value: number) => void;
  min: number;
  max: number;
  step: number;
  suffix: string;
  description: string;
}) {
  return (
    <Card className="grid gap-2 p-4">
      <h2 className="font-semibold">Compression quality</h2>
      <label className="flex items-center gap-3 text-sm">
        <span>Quality</span>
        <input
          type="range"
          aria-label="Quality"
          min={min}
          max={max}
          step={step}
          value={value}
          onChange={(e) => onChange(Math.min(max, Math.max(min, Number(e.target.value))))}
          className="flex-1 accent-(--primary)"
        />
        <span className="tabular-nums">
          {value}
          {suffix}
        </span>
      </label>
      <p className="text-xs text-muted-foreground">{description}</p>
    </Card>
  );
}

export interface OutputStepProps {
  mode: ConvertMode;
  outputPath: string;
  setOutputPath: (path: string) => void;
  outputPickerNote?: string;
  outputFormats: readonly string[];
  setOutputFormats: (formats: string[]) => void;
  pickOutputFolder: () => void;
  presets?: readonly OutputFormatCard[];
  presetSelectionMode?: "single" | "multi";
  advancedSlot?: ReactNode;
  simplePanelExtras?: ReactNode;
  simplePresetLabelExtra?: ReactNode;
  simplePostPanel?: ReactNode;
  trailingContent?: ReactNode;
  preserveStructure?: boolean;
  onPreserveStructureChange?: (value: boolean) => void;
  compressQuality?: ReactNode;
}

function cardActive(card: OutputFormatCard, formats: readonly string[], selection: "single" | "multi"): boolean {
  if (selection === "multi") return formats.includes(card.formats[0]!);
  return card.formats.length === formats.length && card.formats.every((format, index) => formats[index] === format);
}

export function OutputStep(props: OutputStepProps) {
  const selection = props.presetSelectionMode ?? "single";
  const cards = props.presets ?? [];
  // The simple mode offers nothing but the cards, so a choice of formats that
  // no card stands for (left over from the advanced mode, or from a preset)
  // would be invisible there; it becomes the first card's.
  const unmatched =
    props.mode === "simple" && selection === "single" && !props.compressQuality && cards.length > 0 && !cards.some((card) => cardActive(card, props.outputFormats, selection));
  const { setOutputFormats } = props;
  const firstCardFormats = cards[0]?.formats;
  useEffect(() => {
    if (unmatched && firstCardFormats) setOutputFormats([...firstCardFormats]);
  }, [unmatched, firstCardFormats, setOutputFormats]);
  const choose = (card: OutputFormatCard) => {
    if (selection === "multi") {
      const first = card.formats[0]!;
      props.setOutputFormats(props.outputFormats.includes(first) ? props.outputFormats.filter((f) => f !== first) : [...props.outputFormats, first]);
    } else {
      props.setOutputFormats([...card.formats]);
    }
  };
  if (props.mode === "simple") {
    const recommended = cards.find((card) => card.recommended);
    const rail = cards.filter((card) => card !== recommended);
    const renderCard = (card: OutputFormatCard, large: boolean) => {
      const active = cardActive(card, props.outputFormats, selection);
      return (
        <button
          key={card.id}
          type="button"
          aria-pressed={active}
          aria-label={`${card.title} (${card.meta})`}
          onClick={() => choose(card)}
          className={cn("grid gap-1 rounded-xl border p-4 text-left transition-colors hover:bg-accent/40", active && "border-primary bg-primary/10", large && "p-6")}
        >
          <span className="flex items-center gap-2 text-xs font-semibold text-muted-foreground">
            {card.icon}
            {card.meta}
            {card.recommended && <Badge variant="success">Recommended</Badge>}
          </span>
          <span className={cn("font-semibold", large && "text-lg")}>{card.title}</span>
          <span className="text-sm text-muted-foreground">{card.subtitle}</span>
        </button>
      );
    };
    return (
      <div className="grid gap-5">
        <div className="grid gap-2">
          <span className="text-sm font-medium">Save to</span>
          <Button
            variant="outline"
            className="justify-start"
            aria-label={props.outputPath ? `Change output folder: ${props.outputPath}` : "Choose output folder"}
            onClick={props.pickOutputFolder}
          >
            <FolderOpen />
            <span className="ph-no-capture flex-1 truncate text-left">{props.outputPath || "Pick output folder…"}</span>
            <span className="text-xs text-muted-foreground">Change</span>
          </Button>
          {props.outputPickerNote && <p className="text-xs text-muted-foreground">{props.outputPickerNote}</p>}
        </div>
        {props.compressQuality ??
          (cards.length > 0 && (
            <div className="grid gap-2">
              <span className="flex items-center gap-2 text-sm font-medium">
                Output format {props.simplePresetLabelExtra}
              </span>
              {recommended && renderCard(recommended, true)}
              <div className="grid gap-2 sm:grid-cols-2 lg:grid-cols-4">{rail.map((card) => renderCard(card, false))}</div>
            </div>
          ))}
        {props.simplePanelExtras}
        {props.trailingContent}
        {props.simplePostPanel}
      </div>
    );
  }
  return (
    <div className="grid gap-5">
      <Card className="grid gap-2 p-4">
        <label htmlFor="convert-save-folder" className="text-sm font-medium">
          Save folder
        </label>
        <div className="flex gap-2">
          <Input
            id="convert-save-folder"
            aria-label="Save folder"
            className="ph-no-capture font-mono"
            value={props.outputPath}
            onChange={(e) => props.setOutputPath(e.target.value)}
          />
          <Button variant="outline" onClick={props.pickOutputFolder}>
            Browse
          </Button>
        </div>
        <OutputFolderCheck path={props.outputPath} />
        {props.onPreserveStructureChange && (
          <label className="flex items-center gap-2 text-sm">
            <Switch checked={props.preserveStructure ?? true} onCheckedChange={(value) => props.onPreserveStructureChange?.(value)} aria-label="Keep folder structure" />
            Keep folder structure
          </label>
        )}
        {props.outputPickerNote && <p className="text-xs text-muted-foreground">{props.outputPickerNote}</p>}
      </Card>
      {props.compressQuality}
      {props.advancedSlot}
      {props.trailingContent}
    </div>
  );
}
