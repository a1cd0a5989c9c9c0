import { Alert, AlertDescription, AlertTitle } from "../../../../components/ui/alert";
import { Button } from "../../../../components/ui/button";
import { Card, CardAction, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../../components/ui/card";
import { Progress, Switch } from "../../../../components/ui/controls";
import { audioOutputFormatLabel, type AudioOutputFormat } from "../../../../lib/audioFormats";
import type { CommitTagChangesReply } from "../../../sidecar";
import { useT } from "../../../i18n";
import { backupExplanation, METADATA_OUTPUT_FORMATS, resultHeading, reviewDescription, writeButtonLabel, writeModeExplanation } from "../../metadata/metadataFlow";
import type { MetadataEditor } from "../../metadata/useMetadataController";

const PAGE = 50;

/** The "Review & write" step: the exact changes, how to save them, and the result. */
export function ReviewWriteStep({ editor }: { editor: MetadataEditor }) {
  const c = editor.controller;
  const t = useT();
  const preview = c.preview;
  const result = c.get("writeResult") as CommitTagChangesReply | null;
  const mode = c.writeMode;
  const dryRun = c.dryRun;
  const folder = c.get("outputFolder") as string;
  const format = c.outputFormat as AudioOutputFormat;
  const count = c.writeFileCount;
  const writing = c.isWriting;
  const wroteForReal = result !== null && !preview && !result.cancelled && !dryRun;
  const progress = c.get("writeProgress") as { completed: number; total: number };

  const lines = (preview?.rows ?? []).flatMap((row) =>
    Object.keys(row.diffs)
      .sort()
      .map((field) => ({ path: row.path, warnings: row.warnings, field, diff: row.diffs[field]! })),
  );
  const warningRows = (preview?.rows ?? []).filter((row) => Object.keys(row.diffs).length === 0 && row.warnings.length > 0);
  const offset = preview?.offset ?? 0;
  const changed = preview?.changedFileCount ?? 0;
  const paged = preview !== null && (changed > PAGE || offset > 0 || preview.hasMore);

  const blocked = count <= 0 || writing || (mode === "convertPass" && !folder) || !preview;
  const hint =
    mode === "convertPass" && !folder
      ? "Choose an output folder before applying converted files."
      : preview && changed === 0
        ? "Nothing would change. No files will be written."
        : !preview
          ? "Go back to the Editor and choose Review changes."
          : null;

  return (
    <>
      <Card data-slot="metadata-review">
        <CardHeader>
          <CardTitle>{t("metadata.reviewTitle")}</CardTitle>
          <CardDescription>
            {reviewDescription({ operations: c.operationCount, selected: c.selectedCount, editedFiles: c.editedFiles, preview, wroteForReal })}
          </CardDescription>
          <CardAction>
            <Button size="sm" variant="outline" onClick={() => c.setStep("history")}>
              {t("metadata.history")}
            </Button>
          </CardAction>
        </CardHeader>
        <CardPanel className="flex flex-col gap-3">
          {!preview && !result ? (
            <Alert variant="warning">
              <AlertTitle>Preview is no longer available</AlertTitle>
              <AlertDescription>Go back to the Editor and choose Review changes. Nothing has been written yet.</AlertDescription>
            </Alert>
          ) : null}
          {preview && preview.warningCount > 0 ? (
            <Alert variant="warning">
              <AlertTitle>{preview.warningCount} warning(s) in this batch</AlertTitle>
              <AlertDescription>Inspect the warning text beside each file before you apply. Failed or unreadable files are not written.</AlertDescription>
            </Alert>
          ) : null}
          {preview && preview.unchangedFileCount > 0 ? <p className="text-sm">{preview.unchangedFileCount} selected file(s) would stay the same.</p> : null}
          {preview && preview.failedFileCount > 0 ? <p className="text-sm">{preview.failedFileCount} file(s) could not be read and are not in this preview.</p> : null}
          {preview ? (
            <>
              {paged ? (
                <div className="flex items-center gap-2 text-sm">
                  <span>
                    Showing files {changed === 0 ? 0 : offset + 1}-{Math.min(offset + PAGE, changed)} of {changed} changed
                  </span>
                  <Button size="sm" variant="outline" disabled={offset === 0 || c.previewLoading} onClick={() => void c.loadPreviewWindow(Math.max(0, offset - PAGE))}>
                    Previous
                  </Button>
                  <Button size="sm" variant="outline" disabled={!preview.hasMore || c.previewLoading} onClick={() => void c.loadPreviewWindow(offset + PAGE)}>
                    Next
                  </Button>
                </div>
              ) : null}
              <div className="max-h-96 overflow-auto rounded-md border">
                <table className="w-full text-sm" data-slot="metadata-changes">
                  <thead className="sticky top-0 bg-muted text-left text-xs">
                    <tr>
                      <th className="p-2">File</th>
                      <th className="p-2">Tag</th>
                      <th className="p-2">Before</th>
                      <th className="p-2">After</th>
                    </tr>
                  </thead>
                  <tbody>
                    {lines.map((line) => (
                      <tr key={`${line.path}\u0000${line.field}`} className="border-t">
                        <td className="p-2 font-mono text-xs break-all">
                          {line.path}
                          {line.warnings.length > 0 ? <span className="block text-warning">{line.warnings.join(" · ")}</span> : null}
                        </td>
                        <td className="p-2">{line.field}</td>
                        <td className="p-2">{line.diff.from || "--"}</td>
                        <td className="p-2">{line.diff.to || "--"}</td>
                      </tr>
                    ))}
                    {warningRows.map((row) => (
                      <tr key={`${row.path}\u0000warning`} className="border-t">
                        <td className="p-2 font-mono text-xs break-all">
                          {row.path}
                          <span className="block text-warning">{row.warnings.join(" · ")}</span>
                        </td>
                        <td className="p-2" colSpan={3}>
                          --
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
                {lines.length === 0 ? (
                  <p className="p-3 text-sm text-muted-foreground">
                    {c.previewLoading ? "Loading the next preview page." : changed === 0 ? "Nothing would change. No files will be written." : "No tag changes in this page."}
                  </p>
                ) : null}
              </div>
            </>
          ) : null}

          <section className="flex flex-col gap-2" aria-label="How to save changes">
            <h3 className="font-medium">How to save changes</h3>
            <div role="radiogroup" className="grid gap-2 sm:grid-cols-2">
              {(
                [
                  ["inPlace", "Update files directly", "Rewrites tags in the original files. Current audio format stays."],
                  ["convertPass", "Create converted files", "Writes new files in the output folder. Originals stay unchanged."],
                ] as const
              ).map(([value, title, text]) => (
                <button
                  key={value}
                  type="button"
                  role="radio"
                  aria-checked={mode === value}
                  className={`rounded-lg border p-3 text-left ${mode === value ? "border-primary bg-primary/10" : ""}`}
                  onClick={() => c.setWriteSettings({ writeMode: value })}
                >
                  <span className="block font-medium">{title}</span>
                  <span className="block text-sm text-muted-foreground">{text}</span>
                </button>
              ))}
            </div>
            <p className="text-sm text-muted-foreground">{writeModeExplanation(mode, dryRun)}</p>
          </section>

          {mode === "convertPass" ? (
            <section className="flex flex-col gap-2 rounded-lg border p-3" aria-label="Converted file options">
              <h3 className="font-medium">Converted file options</h3>
              <p className="text-sm text-muted-foreground">
                {folder
                  ? `New files use ${audioOutputFormatLabel(format)} in the selected folder. Originals are not overwritten.`
                  : "Choose an output folder before you apply. Converted files are not written until a folder is set."}
              </p>
              <label className="flex items-center gap-2 text-sm">
                Output format
                <select className="h-8 rounded-md border bg-background px-2" value={format} onChange={(event) => c.setWriteSettings({ outputFormat: event.target.value })}>
                  {METADATA_OUTPUT_FORMATS.map((item) => (
                    <option key={item} value={item}>
                      {audioOutputFormatLabel(item)}
                    </option>
                  ))}
                </select>
              </label>
              {format === "ogg-opus" || format === "ogg-vorbis" ? (
                <div role="radiogroup" aria-label="OGG type" className="flex gap-2 text-sm">
                  OGG type
                  {(
                    [
                      ["opus", "ogg-opus", "OGG Opus"],
                      ["vorbis", "ogg-vorbis", "OGG Vorbis"],
                    ] as const
                  ).map(([codec, value, label]) => (
                    <Button key={codec} size="sm" role="radio" aria-checked={format === value} variant={format === value ? "secondary" : "outline"} onClick={() => c.setWriteSettings({ oggCodec: codec, outputFormat: value })}>
                      {label}
                    </Button>
                  ))}
                </div>
              ) : null}
              <Button size="sm" variant="outline" className="self-start" aria-label={folder ? `Change output folder: ${folder}` : "Choose output folder"} onClick={() => void c.pickOutputFolderForConvertPass()}>
                {folder ? `Change` : "Pick output folder…"}
              </Button>
              {folder ? <span className="font-mono text-xs break-all">{folder}</span> : null}
            </section>
          ) : null}

          <label className="flex flex-col gap-1 text-sm">
            <span className="flex items-center gap-2">
              <Switch checked={dryRun} onCheckedChange={(checked) => c.setWriteSettings({ dryRun: checked })} aria-label="Preview only (don't modify files)" />
              Preview only (don't modify files)
            </span>
            <span className="text-muted-foreground">{dryRun ? `Validate ${count} file(s) will not modify any files.` : `Apply changes to ${count} file(s) will write the previewed tag values.`}</span>
          </label>
          <label className="flex flex-col gap-1 text-sm">
            <span className="flex items-center gap-2">
              <Switch checked={c.get("createBackup") === true} onCheckedChange={(checked) => c.setWriteSettings({ createBackup: checked })} aria-label="Create file backup" />
              Create file backup
            </span>
            <span className="text-muted-foreground">{backupExplanation(mode, dryRun)}</span>
          </label>

          {writing ? (
            <div className="flex items-center gap-3" data-slot="metadata-write-progress">
              <Progress value={progress.total > 0 ? (100 * progress.completed) / progress.total : 0} className="flex-1" />
              <span className="text-sm">
                {progress.completed} / {progress.total} ({progress.total > 0 ? Math.round((100 * progress.completed) / progress.total) : 0}%)
              </span>
              <Button size="sm" variant="outline" onClick={() => void c.cancelPrepareOrWrite()}>
                Cancel
              </Button>
            </div>
          ) : null}
          {result ? (
            <section className="flex flex-col gap-1" data-slot="metadata-write-result">
              <p className="font-medium">{resultHeading(result, dryRun)}</p>
              <ul className="max-h-64 overflow-auto text-sm">
                {result.rows.map((row) => (
                  <li key={row.id} className="flex gap-2 border-t py-1">
                    <span className="w-20 shrink-0">{row.status}</span>
                    <span className="min-w-0 flex-1 font-mono text-xs break-all">{row.inputFile}</span>
                    <span className="text-muted-foreground">{row.detail}</span>
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
        </CardPanel>
      </Card>
      <div className="flex items-center justify-between gap-3">
        <Button variant="outline" disabled={writing} onClick={() => c.setStep("editor")}>
          {t("metadata.editor")}
        </Button>
        <div className="flex items-center gap-3">
          {hint ? <span className="text-sm text-muted-foreground">{hint}</span> : null}
          <Button disabled={blocked} onClick={() => void c.startWrite()}>
            {writing ? (dryRun ? "Previewing…" : "Writing…") : writeButtonLabel(dryRun, count)}
          </Button>
        </div>
      </div>
    </>
  );
}
