import { useEffect, useRef } from "react";
import { useBlockingThrobber } from "../../components/BlockingThrobber";
import { SettingsSectionCard } from "../../components/PageHeader";
import { Button } from "../../components/ui/button";
import { cn } from "../../lib/cn";
import { useSettingsVersion } from "../../lib/useSettingsVersion";
import { isDevBuild } from "../../platform/buildInfo";
import { FLOW_IDS, useJobsContext } from "../jobs";
import { applyMockPreset, MOCK_PRESETS, readMockPreset, writeMockPreset, type MockPresetId } from "./model/presets";

export const THROBBER_PREVIEW_MS = 4_000;
const THROBBER_STEP_MS = 100;

const FONT_SAMPLES = [
  { label: "Regular 14", className: "text-sm font-normal", text: "The quick brown fox jumps over the lazy dog · 0123456789" },
  { label: "Medium 16", className: "text-base font-medium", text: "Convert 1,240 files to FLAC, MP3 and Opus" },
  { label: "Semibold 20", className: "text-xl font-semibold", text: "Norvo Audio — Convert & Compress" },
  { label: "Tabular figures", className: "text-sm tabular-nums", text: "00:12:07 · 48.0 kHz · 320 kbps · 99.9%" },
  { label: "Japanese", className: "text-sm", text: "音声ファイルを変換しています" },
  { label: "Malayalam", className: "text-sm", text: "ഫയലുകൾ പരിവർത്തനം ചെയ്യുന്നു" },
];

function MockPresetsCard() {
  useSettingsVersion();
  const jobs = useJobsContext();
  const current = readMockPreset(isDevBuild);
  const choose = (id: MockPresetId) => {
    writeMockPreset(id);
    if (jobs) applyMockPreset(id, FLOW_IDS, jobs.getStore);
  };
  return (
    <SettingsSectionCard title="Mock Presets" description="Seed the job flows with sample states. Choosing a preset replaces what the flows hold now.">
      <div role="radiogroup" aria-label="Mock Presets" className="grid gap-2 sm:grid-cols-2">
        {MOCK_PRESETS.map((preset) => (
          <button
            key={preset.id}
            type="button"
            role="radio"
            aria-checked={preset.id === current}
            aria-label={preset.label}
            aria-describedby={`mock-preset-${preset.id}`}
            data-preset={preset.id}
            onClick={() => choose(preset.id)}
            className={cn(
              "grid gap-0.5 rounded-lg border p-3 text-left text-sm transition-colors hover:bg-accent",
              preset.id === current && "border-primary bg-primary/10",
            )}
          >
            <span className="font-medium">{preset.label}</span>
            <span id={`mock-preset-${preset.id}`} className="text-xs text-muted-foreground">
              {preset.description}
            </span>
          </button>
        ))}
      </div>
    </SettingsSectionCard>
  );
}

function FontPreviewCard() {
  return (
    <SettingsSectionCard title="Font preview" description="The interface font at the sizes and weights the screens use.">
      <dl className="grid gap-2">
        {FONT_SAMPLES.map((sample) => (
          <div key={sample.label} className="grid gap-0.5">
            <dt className="text-xs text-muted-foreground">{sample.label}</dt>
            <dd className={sample.className}>{sample.text}</dd>
          </div>
        ))}
      </dl>
    </SettingsSectionCard>
  );
}

function ThrobberPreviewCard() {
  const throbber = useBlockingThrobber();
  const timer = useRef<ReturnType<typeof setInterval> | undefined>(undefined);
  useEffect(() => () => clearInterval(timer.current), []);
  const preview = () => {
    clearInterval(timer.current);
    const startedAt = Date.now();
    const sample = { message: "Preparing 1,240 files", detail: "Reading tags and planning outputs (preview)", blockWindow: true };
    throbber.show({ ...sample, progress: 0 });
    timer.current = setInterval(() => {
      const elapsed = Date.now() - startedAt;
      if (elapsed >= THROBBER_PREVIEW_MS) {
        clearInterval(timer.current);
        throbber.hide();
        return;
      }
      throbber.update({ ...sample, progress: (elapsed / THROBBER_PREVIEW_MS) * 100 });
    }, THROBBER_STEP_MS);
  };
  return (
    <SettingsSectionCard title="Blocking throbber" description="Shows the blocking throbber for four seconds with sample copy and a filling arc.">
      <Button variant="outline" className="w-fit" onClick={preview}>
        Preview throbber
      </Button>
    </SettingsSectionCard>
  );
}

/** The developer settings tab. */
export function DevModePanel() {
  return (
    <div className="grid gap-4" data-slot="dev-mode-panel">
      <MockPresetsCard />
      <FontPreviewCard />
      <ThrobberPreviewCard />
    </div>
  );
}
