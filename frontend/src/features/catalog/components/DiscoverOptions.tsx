// The configuration cards of Discover: sources for the run, file types,
// detectors with their presets, and the run options.
import { Button } from "../../../components/ui/button";
import { Card, CardAction, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { cn } from "../../../lib/cn";
import type { CatalogRoot } from "../controller/catalogApi";
import {
  costClasses,
  detectorEstimate,
  detectorPresets,
  discoverFileCategories,
  matchingPreset,
  normalizeExtensions,
  scanDetectors,
  type DiscoverFileFilter,
} from "../model/discover";
import { catalogRootId, normalizeCatalogPath } from "../model/paths";
import type { ScanCategories } from "../model/settings";

export function SourcesCard(props: {
  roots: CatalogRoot[];
  selected: string[];
  onToggle: (path: string) => void;
  onSelectOnline: () => void;
  onClear: () => void;
  onOpenSources: () => void;
}) {
  const isSelected = (path: string) =>
    props.selected.some((p) => catalogRootId(p) === catalogRootId(path) || normalizeCatalogPath(p) === normalizeCatalogPath(path));
  return (
    <Card>
      <CardHeader>
        <CardTitle>Sources for this run</CardTitle>
        <CardAction className="flex gap-2">
          <Button variant="outline" size="sm" onClick={props.onSelectOnline}>
            Select online
          </Button>
          {props.selected.length > 0 && (
            <Button variant="ghost" size="sm" onClick={props.onClear}>
              Clear
            </Button>
          )}
        </CardAction>
      </CardHeader>
      <CardPanel>
        {props.roots.length === 0 ? (
          <div className="grid justify-items-start gap-2">
            <p className="text-sm text-muted-foreground">Discover scans folders you register under Sources. Add at least one source, then come back here to run detectors.</p>
            <Button size="sm" onClick={props.onOpenSources}>
              Open Sources
            </Button>
          </div>
        ) : (
          <ul aria-label="Registered sources" className="grid gap-1">
            {props.roots.map((root) => {
              const offline = root.online === false;
              const checked = isSelected(root.rootPath);
              return (
                <li key={`${root.id}|${root.rootPath}`} className={cn("flex min-w-0 items-center gap-2 text-sm", offline && "opacity-60")}>
                  <input type="checkbox" aria-label={root.label} checked={checked} disabled={offline && !checked} onChange={() => props.onToggle(root.rootPath)} />
                  <span className="max-w-[40%] shrink-0 truncate font-medium ph-no-capture" title={root.label}>
                    {root.label}
                  </span>
                  <span className="min-w-0 flex-1 truncate text-xs text-muted-foreground ph-no-capture" title={root.rootPath}>
                    {root.rootPath}
                  </span>
                  <span className="shrink-0 text-xs text-muted-foreground">
                    {offline ? "Offline" : "Online"} · {root.fileCount} indexed
                  </span>
                </li>
              );
            })}
          </ul>
        )}
      </CardPanel>
    </Card>
  );
}

export function FileTypesCard({ filter, onChange }: { filter: DiscoverFileFilter; onChange: (filter: DiscoverFileFilter) => void }) {
  const selected = new Set(filter.extensions);
  const setExtensions = (list: string[]) => onChange({ ...filter, extensions: normalizeExtensions(list) });
  return (
    <Card>
      <CardHeader>
        <CardTitle>File types</CardTitle>
        <CardDescription>Choose exact extensions per category, or include every file under the selected sources.</CardDescription>
      </CardHeader>
      <CardPanel className="grid gap-3">
        <div className="flex flex-wrap items-center gap-3">
          <Button variant={filter.includeAllFiles ? "default" : "outline"} size="sm" aria-pressed={filter.includeAllFiles} onClick={() => onChange({ ...filter, includeAllFiles: !filter.includeAllFiles })}>
            {filter.includeAllFiles ? "Including every file" : "Include every file"}
          </Button>
          <span className="text-xs text-muted-foreground">
            {filter.includeAllFiles
              ? "Extension filters are ignored while every file is on."
              : `${filter.extensions.length} extension${filter.extensions.length === 1 ? "" : "s"} selected`}
          </span>
        </div>
        <div className={cn("grid gap-2", filter.includeAllFiles && "opacity-50")}>
          {discoverFileCategories.map((category) => {
            const total = category.extensions.length;
            const count = category.extensions.filter((ext) => selected.has(ext)).length;
            const summary = count === 0 ? "None" : count === total ? `All ${total}` : `${count} of ${total}`;
            return (
              <details key={category.id} className="rounded-md border p-2">
                <summary className="flex cursor-pointer items-center gap-2 text-sm">
                  <span className="font-medium">{category.label}</span>
                  <span className="text-xs text-muted-foreground">{summary}</span>
                </summary>
                <div className="mt-2 flex gap-2">
                  <Button variant="outline" size="xs" disabled={filter.includeAllFiles || count === total} onClick={() => setExtensions([...filter.extensions, ...category.extensions])}>
                    Select all
                  </Button>
                  <Button variant="ghost" size="xs" disabled={filter.includeAllFiles || count === 0} onClick={() => setExtensions(filter.extensions.filter((ext) => !(category.extensions as readonly string[]).includes(ext)))}>
                    Clear
                  </Button>
                </div>
                <div role="group" aria-label={`${category.label} extensions`} className="mt-2 flex flex-wrap gap-3">
                  {category.extensions.map((ext) => (
                    <label key={ext} className="flex items-center gap-1 text-xs">
                      <input
                        type="checkbox"
                        disabled={filter.includeAllFiles}
                        checked={selected.has(ext)}
                        onChange={(event) => setExtensions(event.target.checked ? [...filter.extensions, ext] : filter.extensions.filter((e) => e !== ext))}
                      />
                      .{ext}
                    </label>
                  ))}
                </div>
              </details>
            );
          })}
        </div>
        {!filter.includeAllFiles && filter.extensions.length === 0 && (
          <p className="text-sm text-warning">Select at least one extension, or turn on Include every file.</p>
        )}
      </CardPanel>
    </Card>
  );
}

export function DetectorsCard({ categories, onChange }: { categories: ScanCategories; onChange: (categories: ScanCategories) => void }) {
  const preset = matchingPreset(categories);
  const estimate = detectorEstimate(categories);
  return (
    <Card>
      <CardHeader>
        <CardTitle>Detectors</CardTitle>
        {estimate && <CardAction className="text-xs text-muted-foreground">{estimate}</CardAction>}
      </CardHeader>
      <CardPanel className="grid gap-3">
        <div className="flex flex-wrap items-center gap-2">
          {detectorPresets.map((item) => (
            <Button key={item.id} size="xs" variant={preset === item.id ? "default" : "outline"} aria-pressed={preset === item.id} onClick={() => onChange({ ...item.categories })}>
              {item.label}
            </Button>
          ))}
          {preset === "custom" && <span className="text-xs text-muted-foreground">Custom</span>}
        </div>
        {preset === "index" && (
          <p className="text-xs text-muted-foreground">Walks matching files into the Library only. No probes, hashes, or cleanup findings. Use this for large libraries.</p>
        )}
        {scanDetectors.map((detector) => (
          <label key={detector.key} className="flex items-start gap-2 text-sm">
            <input type="checkbox" className="mt-1" checked={categories[detector.key]} onChange={(event) => onChange({ ...categories, [detector.key]: event.target.checked })} />
            <span className="grid gap-0.5">
              <span className="font-medium">
                {detector.label}
                {detector.cost === "slow" && (
                  <span className="ml-2 rounded border px-1 text-[0.65rem] text-muted-foreground" title={costClasses.slow.text}>
                    decode-bound
                  </span>
                )}
              </span>
              <span className="text-xs text-muted-foreground">{detector.description}</span>
            </span>
          </label>
        ))}
      </CardPanel>
    </Card>
  );
}
