import { Button } from "../../../components/ui/button";
import { Collapsible, CollapsiblePanel, CollapsibleTrigger, Input } from "../../../components/ui/controls";
import { FormatFilterCard, openPathDialog } from "../../convert-wizard";
import { AUDIO_WATCH_FORMATS, allWatchFormats } from "../model/formats";
import { changeWatchModule } from "../model/record";
import type { WatchModule, WatchRecord } from "../model/types";
import { watchPlanEditor } from "../../registry";
import { Choice, EditorCard, SwitchRow } from "./parts";
import { conflictOf, intervalFromMinutes, MODULE_LABELS, minutesOfInterval, withConflict } from "./screenModel";

// The editor cards of one watch, over a working copy.

const FORMAT_DESCRIPTIONS: Record<WatchModule, string> = {
  audio: "Folder scans only pick up these audio formats.",
  pictures: "Folder scans only pick up these image formats.",
  video: "Folder scans only pick up these video containers.",
};

export interface WatchEditorProps {
  watch: WatchRecord;
  modules: readonly WatchModule[];
  onChange: (watch: WatchRecord, options?: { forgetCount?: boolean }) => void;
  onError: (message: string) => void;
}

async function pickFolders(options: { title: string; memoryKey: string; multiple?: boolean }, onError: (message: string) => void): Promise<string[]> {
  try {
    return await openPathDialog({ ...options, directory: true });
  } catch (error) {
    onError(error instanceof Error ? error.message : String(error));
    return [];
  }
}

export function WatchEditor({ watch, modules, onChange, onError }: WatchEditorProps) {
  const set = (patch: Partial<WatchRecord>, forgetCount = false) => onChange({ ...watch, ...patch }, { forgetCount });
  const formats = allWatchFormats(watch.module);
  const selected = new Set(watch.input.includeFormats);
  const setFormats = (next: string[]) => set({ input: { ...watch.input, includeFormats: next } });
  const interval = watch.triggers.intervalMs;
  const quiet = watch.triggers.quietHours;
  const setTriggers = (patch: Partial<WatchRecord["triggers"]>) => set({ triggers: { ...watch.triggers, ...patch } });
  const setOnSuccess = (patch: Partial<WatchRecord["onSuccess"]>) => set({ onSuccess: { ...watch.onSuccess, ...patch } });
  // Each module hands the registry the editor of its own plans.
  const PlanEditor = watchPlanEditor(watch.module);

  return (
    <div className="grid gap-4">
      <EditorCard title="Watch" help="A name you will recognize in Jobs.">
        <label className="grid gap-1 text-sm">
          Name
          <Input className="ph-no-capture" value={watch.name} onChange={(event) => set({ name: event.currentTarget.value })} />
        </label>
        <div className="grid gap-1 text-sm">
          Module
          <Choice<WatchModule>
            name="Module"
            value={watch.module}
            options={modules.map((id) => [id, MODULE_LABELS[id]] as [WatchModule, string])}
            onChange={(module) => onChange(changeWatchModule(watch, module))}
          />
        </div>
      </EditorCard>

      <EditorCard title="Folders and output" help="Watched folders stay separate from the output folder.">
        <div className="grid gap-1 text-sm">
          Folders to watch
          <ul className="grid gap-1">
            {watch.input.folders.map((folder, index) => (
              <li key={`${folder}:${index}`} className="flex items-center gap-2">
                <span className="ph-no-capture flex-1 truncate font-mono text-xs" title={folder}>
                  {folder}
                </span>
                <Button size="sm" variant="ghost" onClick={() => set({ input: { ...watch.input, folders: watch.input.folders.filter((_, i) => i !== index) } }, true)}>
                  Remove
                </Button>
              </li>
            ))}
          </ul>
          <div>
            <Button
              size="sm"
              variant="outline"
              onClick={() => void (async () => {
                const chosen = await pickFolders({ title: "Choose a folder to watch", memoryKey: "watchdog.watch-folder", multiple: true }, onError);
                const folders = [...watch.input.folders];
                for (const folder of chosen) if (!folders.includes(folder)) folders.push(folder);
                if (chosen.length > 0) set({ input: { ...watch.input, folders } }, true);
              })()}
            >
              Add folder
            </Button>
          </div>
        </div>
        <SwitchRow label="Include subfolders" checked={watch.input.recursive} onChange={(on) => set({ input: { ...watch.input, recursive: on } })} />
        <div className="flex items-center gap-2 text-sm">
          <span>Output folder</span>
          <span className="ph-no-capture flex-1 truncate font-mono text-xs" title={watch.output.folder}>
            {watch.output.folder || "No folder selected"}
          </span>
          <Button
            size="sm"
            variant="outline"
            onClick={() => void (async () => {
              const [folder] = await pickFolders({ title: "Choose an output folder", memoryKey: "watchdog.output-folder" }, onError);
              if (folder) set({ output: { ...watch.output, folder } });
            })()}
          >
            Choose folder
          </Button>
        </div>
        <SwitchRow label="Preserve folder structure" checked={watch.output.preserveStructure} onChange={(on) => set({ output: { ...watch.output, preserveStructure: on } })} />
      </EditorCard>

      <EditorCard title="Convert plan" help="This watch keeps its own convert settings. Changing Convert later does not change it.">
        <FormatFilterCard
          description={FORMAT_DESCRIPTIONS[watch.module]}
          formats={formats}
          formatLabel={(format) => format.toUpperCase()}
          isSelected={(format) => selected.has(format)}
          onToggle={(format) => setFormats(selected.has(format) ? watch.input.includeFormats.filter((f) => f !== format) : [...watch.input.includeFormats, format])}
          allSelected={formats.every((format) => selected.has(format))}
          noneSelected={formats.every((format) => !selected.has(format))}
          onSelectAll={() => setFormats(watch.module === "audio" ? [...AUDIO_WATCH_FORMATS, ...watch.input.includeFormats.filter((f) => f === "other")] : formats)}
          onSelectNone={() => setFormats([])}
        />
        <Collapsible>
          <CollapsibleTrigger className="grid w-full gap-0.5 rounded-md border p-3 text-left text-sm">
            <span className="font-medium">Output formats and conversion options</span>
            <span className="text-xs text-muted-foreground">Set the destination format, quality, and other options</span>
          </CollapsibleTrigger>
          <CollapsiblePanel className="pt-3">
            {PlanEditor && <PlanEditor plan={watch.output.plan} onChange={(plan) => set({ output: { ...watch.output, plan } })} />}
          </CollapsiblePanel>
        </Collapsible>
      </EditorCard>

      <EditorCard title="When it runs" help="Folder watching and timers only run while the app is open.">
        <SwitchRow label="Watch folder for new files" checked={watch.triggers.onNewFiles} onChange={(on) => setTriggers({ onNewFiles: on })} />
        <SwitchRow label="Run on an interval" checked={typeof interval === "number" && interval > 0} onChange={(on) => setTriggers({ intervalMs: on ? 900_000 : null })} />
        {typeof interval === "number" && interval > 0 && (
          <label className="grid gap-1 text-sm">
            Interval (minutes)
            <Input
              type="number"
              min={1}
              defaultValue={String(minutesOfInterval(interval))}
              key={interval}
              onBlur={(event) => setTriggers({ intervalMs: intervalFromMinutes(event.currentTarget.value) })}
            />
          </label>
        )}
        <SwitchRow
          label="Quiet hours (pauses interval only)"
          checked={quiet !== undefined}
          onChange={(on) => {
            const triggers = { ...watch.triggers };
            if (on) triggers.quietHours = { start: "22:00", end: "07:00" };
            else delete triggers.quietHours;
            set({ triggers });
          }}
        />
        {quiet && (
          <div className="flex gap-3 text-sm">
            <label className="grid gap-1">
              Starts
              <Input value={quiet.start} onChange={(event) => setTriggers({ quietHours: { ...quiet, start: event.currentTarget.value } })} />
            </label>
            <label className="grid gap-1">
              Ends
              <Input value={quiet.end} onChange={(event) => setTriggers({ quietHours: { ...quiet, end: event.currentTarget.value } })} />
            </label>
          </div>
        )}
      </EditorCard>

      <EditorCard title="After convert" help="These choices apply without asking once the watch is running.">
        <div className="grid gap-1 text-sm">
          Existing files
          <Choice
            name="Existing files"
            value={watch.existingFilesPolicy}
            options={[
              ["new-only", "Only new files"],
              ["convert-existing", "Process files already there once"],
            ]}
            onChange={(policy) => set({ existingFilesPolicy: policy }, true)}
          />
          <p className="text-xs text-muted-foreground">
            Only new files is the default. Choose Process files already there once if this watch should convert the current folder contents when you start watching.
          </p>
        </div>
        <div className="grid gap-1 text-sm">
          After a successful convert
          <Choice
            name="After a successful convert"
            value={watch.onSuccess.sourceAction}
            options={[
              ["leave", "Leave source files"],
              ["move", "Move source files to a done folder"],
              ["delete", "Delete source files"],
            ]}
            onChange={(sourceAction) => setOnSuccess({ sourceAction })}
          />
          {watch.onSuccess.sourceAction === "move" && (
            <div>
              <Button
                size="sm"
                variant="outline"
                className="ph-no-capture"
                onClick={() => void (async () => {
                  const [folder] = await pickFolders({ title: "Choose a done folder", memoryKey: "watchdog.done-folder" }, onError);
                  if (folder) setOnSuccess({ processedFolder: folder });
                })()}
              >
                {watch.onSuccess.processedFolder || "Choose done folder"}
              </Button>
            </div>
          )}
          {watch.onSuccess.sourceAction === "delete" && (
            <SwitchRow
              label="I understand Start watching and Run now may delete source files after a successful convert"
              checked={watch.onSuccess.deleteConfirmed === true}
              onChange={(on) => setOnSuccess({ deleteConfirmed: on })}
            />
          )}
        </div>
        <div className="grid gap-1 text-sm">
          If an output already exists
          <Choice
            name="If an output already exists"
            value={conflictOf(watch)}
            options={[
              ["overwrite", "Overwrite"],
              ["rename", "Rename"],
              ["skip", "Skip"],
            ]}
            onChange={(choice) => onChange(withConflict(watch, choice))}
          />
        </div>
      </EditorCard>
    </div>
  );
}
