import { SettingsSectionCard } from "../../../components/PageHeader";
import type { AudioConflictPolicy, AudioConvertSettings, AudioSelfConvertPolicy } from "../model/convertSettings";
import { ChoiceGroup, SwitchField, type Choice } from "./fields";

const CONFLICT_CHOICES: readonly Choice<AudioConflictPolicy>[] = [
  { value: "prompt", label: "Ask me each time", description: "Show each existing file before converting so I can choose what to do." },
  { value: "rename", label: "Keep both files", description: "Rename the new file by adding a number to its name." },
  { value: "overwrite", label: "Overwrite the existing file", description: "Replace the file with the same name in the save folder." },
  { value: "skip", label: "Skip this conversion", description: "Leave the existing file unchanged and do not create a new one." },
];

const SELF_CONVERT_CHOICES: readonly Choice<AudioSelfConvertPolicy>[] = [
  { value: "prompt", label: "Ask me each time", description: "Show the file before converting so I can choose what to do." },
  { value: "rename", label: "Keep both files", description: "Rename the converted file by adding a number to its name." },
  { value: "skip", label: "Skip this conversion", description: "Leave the source file unchanged and do not create a new one." },
];

export function ConvertCard({ settings, onChange, onReset }: { settings: AudioConvertSettings; onChange: (patch: Partial<AudioConvertSettings>) => void; onReset: () => void }) {
  return (
    <SettingsSectionCard
      aria-label="Convert"
      title="Convert"
      description="Defaults for batch conversion: how inputs are scanned, what happens when outputs already exist, and how much CPU to use."
      onReset={onReset}
    >
      <div className="grid gap-5">
        <div className="grid gap-3">
          <h3 className="text-sm font-semibold">Batch behavior</h3>
          <SwitchField
            label="Advanced: skip same-name sibling formats"
            checked={settings.dedupeInputs}
            onChange={(value) => onChange({ dedupeInputs: value })}
            help={
              <>
                Norvo mode always skips same-name sibling formats. This is the persisted Advanced-mode default. When siblings appear on the Convert source step, Advanced shows a notice with Review so you can
                convert every sibling instead. Files in the same folder like <code>Wind8.flac</code>, <code>Wind8.aiff</code>, and <code>Wind8.mp3</code> collapse to one survivor (lossless wins). Matching
                filenames do not guarantee matching audio.
              </>
            }
          />
          <SwitchField
            label="Skip common junk folders when scanning"
            checked={settings.skipJunkDirectories}
            onChange={(value) => onChange({ skipJunkDirectories: value })}
            help="When on, scans skip folders such as Recycle Bin, AppData, Program Files, cloud-sync temp folders, node_modules, and other system or dependency caches. Turn off only if you need media inside those trees."
          />
          <SwitchField
            label="Save playable files when only metadata checks fail"
            checked={settings.savePlayableValidationFailures}
            onChange={(value) => onChange({ savePlayableValidationFailures: value })}
            help="Keeps outputs that pass file and codec checks but lose tags such as loop points or cover art. Empty, unreadable, or mismatched files still fail."
          />
        </div>
        <ChoiceGroup
          legend="If a file with the same name already exists"
          name="audio-conflict-policy"
          choices={CONFLICT_CHOICES}
          value={settings.defaultConflictPolicy}
          onChange={(value) => onChange({ defaultConflictPolicy: value })}
        />
        <ChoiceGroup
          legend="If the converted file matches its source"
          name="audio-self-convert-policy"
          choices={SELF_CONVERT_CHOICES}
          value={settings.defaultSelfConvertPolicy}
          onChange={(value) => onChange({ defaultSelfConvertPolicy: value })}
        />
        <label className="grid gap-2 text-sm">
          <span className="font-medium">CPU usage for batch encoding ({settings.convertWorkerCpuPercent}%)</span>
          <input
            type="range"
            className="w-full accent-primary"
            min={10}
            max={100}
            step={5}
            value={settings.convertWorkerCpuPercent}
            onChange={(event) => onChange({ convertWorkerCpuPercent: Number(event.target.value) })}
          />
          <span className="text-xs text-muted-foreground">
            Limits how many logical CPU cores are used for encoding. Lower this if the laptop runs hot, the fans are too loud, or you want headroom for other work while a batch runs.
          </span>
        </label>
      </div>
    </SettingsSectionCard>
  );
}
