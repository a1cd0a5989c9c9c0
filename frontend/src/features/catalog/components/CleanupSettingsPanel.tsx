import { useEffect, useRef, useState, type ReactNode } from "react";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { PageHeader } from "../../../components/PageHeader";
import { pushShellNotice } from "../../../lib/notices";
import { readCatalogSettings, saveCatalogSettings, type CatalogSettings, type DestructiveAction } from "../model/settings";
import { LoudnessTargetControls } from "./LoudnessTargetControls";

const SAVED_PILL_MS = 1500;

function SwitchRow({ label, checked, onChange }: { label: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <label className="flex items-center gap-2 text-sm">
      <input type="checkbox" role="switch" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
}

function TextRow({ label, value, placeholder, help, onChange }: { label: string; value: string; placeholder: string; help?: string; onChange: (value: string) => void }) {
  return (
    <label className="grid gap-1 text-sm">
      <span className="font-medium">{label}</span>
      <input className="h-8 rounded-md border bg-background px-2 ph-no-capture" value={value} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
      {help && <span className="text-xs text-muted-foreground">{help}</span>}
    </label>
  );
}

function Section({ title, description, children }: { title: string; description?: string; children: ReactNode }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>{title}</CardTitle>
        {description && <CardDescription>{description}</CardDescription>}
      </CardHeader>
      <CardPanel className="grid gap-3">{children}</CardPanel>
    </Card>
  );
}

export function CleanupSettingsPanel() {
  const [settings, setSettings] = useState<CatalogSettings>(readCatalogSettings);
  const [saved, setSaved] = useState(0);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    try {
      saveCatalogSettings(settings);
      setSaved((count) => count + 1);
    } catch (error) {
      console.warn("[settings] save failed", error);
      pushShellNotice({
        level: "warning",
        source: "cleanup-settings",
        message: "Could not save settings. Your changes will not persist.",
        detail: error instanceof Error ? error.message : String(error),
      });
    }
  }, [settings]);

  const [pill, setPill] = useState(false);
  useEffect(() => {
    if (saved === 0) return undefined;
    setPill(true);
    const timer = setTimeout(() => setPill(false), SAVED_PILL_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const update = (patch: Partial<CatalogSettings>) => setSettings((current) => ({ ...current, ...patch }));
  const categories = settings.defaultCategories;
  const setCategory = (key: keyof typeof categories, value: boolean) => update({ defaultCategories: { ...categories, [key]: value } });
  const rename = settings.renameTemplate;
  const organize = settings.organize;

  return (
    <div className="grid gap-4" style={{ ["--module-accent" as string]: "var(--primary)" }} data-slot="catalog-settings">
      <PageHeader title="Organize settings" subtitle="Defaults applied to new scans and apply runs." status={pill ? <Badge variant="success">Saved</Badge> : null} />
      <Section title="Default detector toggles">
        <div className="flex flex-wrap gap-4">
          <SwitchRow label="Dedupe" checked={categories.dedupe} onChange={(v) => setCategory("dedupe", v)} />
          <SwitchRow label="Junk" checked={categories.junk} onChange={(v) => setCategory("junk", v)} />
          <SwitchRow label="Loudness" checked={categories.loudness} onChange={(v) => setCategory("loudness", v)} />
          <SwitchRow label="Metadata" checked={categories.metadata} onChange={(v) => setCategory("metadata", v)} />
          <SwitchRow label="Rename" checked={categories.rename} onChange={(v) => setCategory("rename", v)} />
        </div>
      </Section>
      <Section title="Folder scan">
        <SwitchRow label="Skip common junk folders when scanning" checked={settings.skipJunkDirectories} onChange={(v) => update({ skipJunkDirectories: v })} />
        <p className="text-xs text-muted-foreground">
          When enabled, scans do not enter folders such as Recycle Bin, AppData, Program Files, cloud-sync temp folders, node_modules, and other system or dependency caches. Turn off only if you deliberately need media inside those trees.
        </p>
      </Section>
      <Section title="Loudness">
        <div className="grid gap-1 text-sm">
          <span className="font-medium">Default target</span>
          <LoudnessTargetControls
            target={settings.loudnessTarget}
            targetLufs={settings.loudnessTargetLufs}
            onTargetChange={(target, lufs) => update({ loudnessTarget: target, loudnessTargetLufs: lufs })}
            onTargetLufsChange={(lufs) => update({ loudnessTargetLufs: lufs })}
          />
          <span className="text-xs text-muted-foreground">Profile sets true-peak and loudness-range defaults. Edit the LUFS number for a custom target (-70 to -5).</span>
        </div>
        <div className="grid gap-1 text-sm">
          <span className="font-medium">Prefer ReplayGain tags</span>
          <SwitchRow label="Enabled" checked={settings.preferReplayGain} onChange={(v) => update({ preferReplayGain: v })} />
          <span className="text-xs text-muted-foreground">When enabled, match volume writes ReplayGain tags using the target LUFS above. When off, apply re-encodes audio to that target instead.</span>
        </div>
      </Section>
      <Section title="Rename defaults">
        <TextRow label="Filename template" value={rename.filenameTemplate} placeholder="{originalName}.{ext}" onChange={(v) => update({ renameTemplate: { ...rename, filenameTemplate: v } })} />
        <TextRow label="Folder template" value={rename.folderTemplate} placeholder="(optional) e.g. {parentDir}" onChange={(v) => update({ renameTemplate: { ...rename, folderTemplate: v } })} />
        <div className="flex flex-wrap gap-4">
          <SwitchRow label="ASCII-only filenames" checked={rename.asciiOnly} onChange={(v) => update({ renameTemplate: { ...rename, asciiOnly: v } })} />
          <SwitchRow label="Replace spaces with underscores" checked={rename.underscoreSpaces} onChange={(v) => update({ renameTemplate: { ...rename, underscoreSpaces: v } })} />
          <SwitchRow label="Lowercase output" checked={rename.lowercase} onChange={(v) => update({ renameTemplate: { ...rename, lowercase: v } })} />
        </div>
      </Section>
      <Section title="Destructive actions">
        <label className="grid gap-1 text-sm">
          <span className="font-medium">Default action for junk + dedupe losers</span>
          <select className="h-8 w-64 rounded-md border bg-background px-2" value={settings.destructiveAction} onChange={(event) => update({ destructiveAction: event.target.value as DestructiveAction })}>
            <option value="recycle">Move to recycle bin</option>
            <option value="move">Move to a holding folder</option>
            <option value="delete">Delete permanently</option>
          </select>
        </label>
        {settings.destructiveAction === "move" && (
          <TextRow label="Holding folder" value={settings.holdingFolder} placeholder="Folder where removed duplicates and junk are moved" onChange={(v) => update({ holdingFolder: v })} />
        )}
        <TextRow label="Undo journal directory" value={settings.undoJournalDir} placeholder="(empty = app data folder)" onChange={(v) => update({ undoJournalDir: v })} />
      </Section>
      <Section
        title="Organize archive"
        description="Plan tab uses these paths to propose archive destinations for keepers. Outliers with no matching rule go to the outlier folder for manual review."
      >
        <TextRow label="Archive root" value={organize.archiveRoot} placeholder="e.g. D:\Archive" onChange={(v) => update({ organize: { ...organize, archiveRoot: v } })} />
        <TextRow label="Archive template" value={organize.archiveTemplate} placeholder="{person}/{mediaKind}/{year}/{name}.{ext}" help="Tokens: {person}, {mediaKind}, {year}, {name}, {ext}" onChange={(v) => update({ organize: { ...organize, archiveTemplate: v } })} />
        <TextRow label="Outlier folder" value={organize.outlierRoot} placeholder="Manual review queue for unmatched files" onChange={(v) => update({ organize: { ...organize, outlierRoot: v } })} />
        <div className="grid gap-2 text-sm">
          <span className="font-medium">Person map</span>
          <span className="text-xs text-muted-foreground">Map registered library roots to person labels used in archive paths.</span>
          {organize.personRoots.map((row, index) => (
            <div key={index} className="flex gap-2">
              <input className="h-8 flex-1 rounded-md border bg-background px-2 ph-no-capture" placeholder="Root path e.g. E:\Photos" value={row.rootPath}
                onChange={(event) => update({ organize: { ...organize, personRoots: organize.personRoots.map((r, i) => (i === index ? { ...r, rootPath: event.target.value } : r)) } })} />
              <input className="h-8 flex-1 rounded-md border bg-background px-2" placeholder="Person label e.g. Grandma" value={row.personLabel}
                onChange={(event) => update({ organize: { ...organize, personRoots: organize.personRoots.map((r, i) => (i === index ? { ...r, personLabel: event.target.value } : r)) } })} />
            </div>
          ))}
          <div>
            <Button variant="outline" size="sm" onClick={() => update({ organize: { ...organize, personRoots: [...organize.personRoots, { rootPath: "", personLabel: "" }] } })}>
              Add person mapping
            </Button>
          </div>
        </div>
      </Section>
    </div>
  );
}
