import { useEffect, useState } from "react";
import { useBlockingThrobberWhile } from "../../../../components/BlockingThrobber";
import { Alert, AlertDescription, AlertTitle } from "../../../../components/ui/alert";
import { Badge } from "../../../../components/ui/badge";
import { Button } from "../../../../components/ui/button";
import { Card, CardAction, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../../components/ui/card";
import { useDesktopDropPaths, useTestHandover } from "../../../convert-wizard";
import { useT } from "../../../i18n";
import { headerBadges, editorHint } from "../../metadata/editorModel";
import { useMetadataUpdates, type MetadataEditor } from "../../metadata/useMetadataController";
import { AUDIO_INPUT_FAMILIES } from "../../model/inputFormats";
import { BulkEditTab } from "./BulkEditTab";
import { HistoryStep } from "./HistoryStep";
import { ReviewWriteStep } from "./ReviewWriteStep";
import { TagTable } from "./TagTable";
import { ArtworkTab, LookupTab, RenameTab } from "./ToolTabs";

type ToolTab = "bulk" | "art" | "rename" | "lookup";

/** The tag editor on "/audio/metadata": sources, the tag table and its tools, the review and the history. */
export function MetadataScreen({ editor }: { editor: MetadataEditor }) {
  useMetadataUpdates(editor);
  const c = editor.controller;
  const t = useT();
  const step = c.step;
  const status = c.get("statusMessage") as string | null;
  const error = c.get("errorMessage") as string | null;

  // A change of selection or session stops the tools' lookups.
  useEffect(() => c.subscribeFlow(() => editor.tools.noteSelection()), [c, editor.tools]);

  const writing = c.isWriting;
  const overlay = writing
    ? c.dryRun
      ? { message: "Previewing changes", detail: "Preview-only. Nothing will be written.", cancellable: true }
      : { message: "Writing tags", detail: "You can cancel. History can restore completed writes.", cancellable: true }
    : c.loading;
  useBlockingThrobberWhile(overlay !== null, {
    message: overlay?.message,
    detail: overlay?.detail,
    actionLabel: overlay?.cancellable ? "Cancel" : undefined,
    onAction: overlay?.cancellable ? () => void c.cancelPrepareOrWrite() : undefined,
  });

  // Test builds hand over files through an event, where a person would use the file dialog.
  useTestHandover({ importSources: (paths) => void c.loadFromFiles(paths) });
  useDesktopDropPaths((entries) => void c.loadFromSourceEntries(entries), step === "pick-files" && c.loading === null);

  return (
    <section className="mx-auto flex w-full max-w-6xl flex-col gap-4 p-6" data-slot="metadata-screen">
      {error ? (
        <Alert variant="error" role="alert">
          <AlertTitle>Something went wrong</AlertTitle>
          <AlertDescription>{error}</AlertDescription>
        </Alert>
      ) : status ? (
        <p className="text-sm text-muted-foreground" role="status" data-slot="metadata-status">
          {status}
        </p>
      ) : null}
      {step === "pick-files" ? <PickFilesStep editor={editor} /> : null}
      {step === "editor" ? <EditorStep editor={editor} /> : null}
      {step === "review-write" ? <ReviewWriteStep editor={editor} /> : null}
      {step === "history" ? <HistoryStep editor={editor} /> : null}
      {step === "pick-files" ? (
        <div className="flex items-center justify-end gap-3">
          {c.sessionId ? null : <span className="text-sm text-muted-foreground">Add at least one supported audio file to continue.</span>}
          <Button disabled={!c.sessionId || c.loading !== null} onClick={() => c.setStep("editor")}>
            {t("metadata.nextEditor")}
          </Button>
        </div>
      ) : null}
    </section>
  );
}

function PickFilesStep({ editor }: { editor: MetadataEditor }) {
  const c = editor.controller;
  const t = useT();
  const busy = c.loading !== null;
  return (
    <Card data-slot="metadata-pick-files">
      <CardHeader>
        <CardTitle>{t("metadata.pickTitle")}</CardTitle>
        <CardDescription>Drop files or a folder to read tags. Or load a tag list you exported earlier.</CardDescription>
      </CardHeader>
      <CardPanel className="flex flex-col gap-4">
        <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed p-8 text-center">
          <p className="font-medium">Drop files or folders here</p>
          <p className="text-sm text-muted-foreground">Formats: {AUDIO_INPUT_FAMILIES.map((family) => family.label).join(", ")}</p>
          <p className="text-sm" data-slot="metadata-picker-note">
            {c.get("pickerNote") as string}
          </p>
          <p className="text-xs text-muted-foreground">Folders are scanned for supported audio files.</p>
          <div className="flex gap-2">
            <Button disabled={busy} onClick={() => void c.pickFiles()}>
              Add files
            </Button>
            <Button variant="outline" disabled={busy} onClick={() => void c.pickFolder()}>
              Add folder
            </Button>
          </div>
        </div>
        <div className="flex flex-col gap-2">
          <p className="font-medium">Or load a tag list</p>
          <p className="text-sm text-muted-foreground">Same CSV or JSON you saved from the editor - any folder, via the system open dialog.</p>
          <div className="flex gap-2">
            <Button variant="outline" disabled={busy} onClick={() => void c.importTagsFromFile("csv")}>
              Load CSV…
            </Button>
            <Button variant="outline" disabled={busy} onClick={() => void c.importTagsFromFile("json")}>
              Load JSON…
            </Button>
          </div>
        </div>
      </CardPanel>
    </Card>
  );
}

function EditorStep({ editor }: { editor: MetadataEditor }) {
  const c = editor.controller;
  const t = useT();
  const [tab, setTab] = useState<ToolTab>("bulk");
  const [filter, setFilter] = useState(c.filterQuery);
  const badges = headerBadges({
    total: c.total,
    visibleTotal: c.visibleTotal,
    filtering: c.filterQuery !== "",
    selected: c.selectedCount,
    unsaved: c.editedFiles,
    operations: c.operationCount,
    scanned: c.scanned,
  });
  const tabs: [ToolTab, string][] = [
    ["bulk", t("metadata.tabBulk")],
    ["art", t("metadata.tabArt")],
    ["rename", t("metadata.tabRename")],
    ["lookup", t("metadata.tabLookup")],
  ];
  return (
    <>
      <Card data-slot="metadata-editor">
        <CardHeader>
          <CardTitle>{t("metadata.editorTitle")}</CardTitle>
          <CardAction className="flex gap-2">
            <Button size="sm" variant="outline" onClick={() => void c.pickFiles()}>
              Add files
            </Button>
            <Button size="sm" variant="outline" onClick={() => void c.exportTagsToFile("csv")}>
              CSV
            </Button>
            <Button size="sm" variant="outline" onClick={() => void c.exportTagsToFile("json")}>
              JSON
            </Button>
          </CardAction>
        </CardHeader>
        <CardPanel className="flex flex-col gap-3">
          <div className="flex flex-wrap items-center gap-2">
            <input
              className="h-8 min-w-64 flex-1 rounded-md border bg-background px-2 text-sm"
              placeholder="Search files and tags…"
              aria-label="Search files and tags"
              value={filter}
              onChange={(event) => {
                setFilter(event.target.value);
                c.setFilterQuery(event.target.value);
              }}
            />
            {badges.map((badge) => (
              <Badge key={badge} variant="outline" data-slot="metadata-badge">
                {badge}
              </Badge>
            ))}
          </div>
          <TagTable controller={c} />
          <p className="text-sm text-muted-foreground" data-slot="metadata-hint">
            {editorHint(c.operationCount, c.cellEdits, c.selectedCount)}
          </p>
        </CardPanel>
      </Card>
      <Card>
        <CardHeader>
          <div role="tablist" aria-label="Metadata tools" className="flex gap-1">
            {tabs.map(([id, label]) => (
              <Button key={id} role="tab" aria-selected={tab === id} size="sm" variant={tab === id ? "default" : "ghost"} onClick={() => setTab(id)}>
                {label}
              </Button>
            ))}
          </div>
        </CardHeader>
        <CardPanel>
          {tab === "bulk" ? <BulkEditTab controller={c} /> : null}
          {tab === "art" ? <ArtworkTab editor={editor} /> : null}
          {tab === "rename" ? <RenameTab editor={editor} /> : null}
          {tab === "lookup" ? <LookupTab editor={editor} /> : null}
        </CardPanel>
      </Card>
      <div className="flex items-center justify-between gap-3">
        <Button variant="outline" onClick={() => c.setStep("pick-files")}>
          {t("metadata.files")}
        </Button>
        <Button disabled={c.loading !== null} onClick={() => void c.prepareReview()}>
          {t("metadata.reviewChanges")}
        </Button>
      </div>
    </>
  );
}
