// The Save files dialogs: saved files and unfinished copies, inventoried
// files, coverage details, and the stop question.
import { Button } from "../../../components/ui/button";
import {
  AlertDialog,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogPopup,
  AlertDialogTitle,
  Dialog,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogPanel,
  DialogPopup,
  DialogTitle,
} from "../../../components/ui/dialog";
import { openFolderInNative } from "../../../lib/nativeOpen";
import { coverageText, formatSaveSize, type SaveInventory } from "../model/save";
import { count } from "./ManualViews";
import { Muted } from "./parts";
import type { SaveFilesController } from "./saveController";
import type { SaveDialog } from "./saveScreen";

const PAGE = 50;

const UNREADABLE_REASONS: Record<string, string> = {
  EACCES: "Windows denied access to this path.",
  EPERM: "Windows did not allow this path to be read.",
  ENOENT: "This path was removed or disconnected during the scan.",
  SYMLINK_NOT_FOLLOWED: "This is a link to another location. Choose that location directly to scan it.",
  DIRECTORY_CHANGED: "This folder changed during scanning.",
};

export function unreadableReason(code: string): string {
  return UNREADABLE_REASONS[code] ?? `Could not read this path (${code}).`;
}

function Pager({ offset, total, onPage, labels }: { offset: number; total: number; onPage: (offset: number) => void; labels: [string, string] }) {
  if (total <= PAGE) return null;
  return (
    <div className="flex gap-2">
      <Button size="sm" variant="outline" disabled={offset === 0} onClick={() => onPage(Math.max(0, offset - PAGE))}>
        {labels[0]}
      </Button>
      <Button size="sm" variant="outline" disabled={offset + PAGE >= total} onClick={() => onPage(offset + PAGE)}>
        {labels[1]}
      </Button>
    </div>
  );
}

function AttemptsDialog({ controller, dialog }: { controller: SaveFilesController; dialog: Extract<SaveDialog, { kind: "attempts" }> }) {
  const destinations = new Map(dialog.job.plan.destinations.map((destination) => [destination.id, destination]));
  return (
    <>
      <DialogHeader>
        <DialogTitle>Saved files and unfinished copies</DialogTitle>
        <DialogDescription>Each row is one file at one destination. Verified means its bytes matched at the recorded check.</DialogDescription>
      </DialogHeader>
      <DialogPanel className="grid gap-3">
        <div className="flex flex-wrap gap-2">
          {dialog.job.plan.destinations
            .filter((destination) => destination.kind !== "tamsel")
            .map((destination) => (
              <Button key={destination.id} size="sm" variant="outline" onClick={() => void openFolderInNative(destination.rootPath)}>
                Open {destination.label}
              </Button>
            ))}
          <Button size="sm" variant="outline" onClick={() => void controller.recoveryFiles(0)}>
            Review recovery files
          </Button>
        </div>
        {dialog.artifacts && (
          <div className="grid gap-1 text-sm" data-slot="save-recovery-files">
            <p>{count(dialog.artifacts.total)} recorded temporary paths. Some may no longer exist. Originals are not included.</p>
            <ul className="break-all">
              {dialog.artifacts.paths.map((path) => (
                <li key={path}>{path}</li>
              ))}
            </ul>
            <Pager
              offset={dialog.artifacts.offset}
              total={dialog.artifacts.total}
              onPage={(offset) => void controller.recoveryFiles(offset)}
              labels={["Previous recovery files", "Next recovery files"]}
            />
          </div>
        )}
        {dialog.error && <p className="text-sm text-destructive">{dialog.error}</p>}
        {dialog.attempts === null ? (
          <Muted>Loading files...</Muted>
        ) : (
          <ul className="grid gap-2 text-sm">
            {dialog.attempts.map((attempt) => (
              <li key={`${attempt.fileId}-${attempt.destinationId}`} className="rounded-md border p-2" data-slot="save-attempt">
                <p className="break-all font-medium">{attempt.relativePath}</p>
                <p className="text-muted-foreground">
                  {destinations.get(attempt.destinationId)?.label ?? attempt.destinationId} · {attempt.status}
                  {attempt.verifiedAt !== undefined && ` · Checked ${new Date(attempt.verifiedAt).toLocaleString()}`}
                </p>
                {attempt.error && <p>{attempt.error}</p>}
                {attempt.temporaryPath && <p className="break-all">Recovery file: {attempt.temporaryPath}</p>}
              </li>
            ))}
          </ul>
        )}
        <Pager offset={dialog.offset} total={dialog.total} onPage={(offset) => void controller.attemptsPage(offset)} labels={["Previous files", "Next files"]} />
      </DialogPanel>
      <DialogFooter>
        <Button variant="proceed" onClick={() => void controller.continueJob(dialog.job.id)}>
          Recheck copies and continue
        </Button>
      </DialogFooter>
    </>
  );
}

function FilesDialog({ controller, dialog }: { controller: SaveFilesController; dialog: Extract<SaveDialog, { kind: "files" }> }) {
  return (
    <>
      <DialogHeader>
        <DialogTitle>Inventoried files</DialogTitle>
        <DialogDescription>These are source files, not saved copies. Category selection controls the reviewed scope.</DialogDescription>
      </DialogHeader>
      <DialogPanel className="grid gap-2">
        {dialog.error && <p className="text-sm text-destructive">{dialog.error}</p>}
        {dialog.files === null ? (
          <Muted>Loading files...</Muted>
        ) : (
          <ul className="grid gap-1 text-sm">
            {dialog.files.map((file) => (
              <li key={file.id} className="flex justify-between gap-2" data-slot="save-inventory-file">
                <span className="break-all">{file.relativePath}</span>
                <span className="shrink-0 text-muted-foreground">{formatSaveSize(file.sizeBytes)}</span>
              </li>
            ))}
          </ul>
        )}
        <Pager offset={dialog.offset} total={dialog.total} onPage={(offset) => void controller.reviewFolders(offset)} labels={["Previous files", "Next files"]} />
      </DialogPanel>
    </>
  );
}

function CoverageDialog({ inventory }: { inventory: SaveInventory | null }) {
  const coverage = inventory?.coverage;
  return (
    <>
      <DialogHeader>
        <DialogTitle>Coverage details</DialogTitle>
        <DialogDescription>{coverageText(coverage)}</DialogDescription>
      </DialogHeader>
      {coverage && (
        <DialogPanel className="grid gap-3 text-sm">
          <ul className="grid gap-1 break-all">
            {coverage.unreadableSamples.map((sample) => (
              <li key={sample.path}>
                {sample.path}: {unreadableReason(sample.code)}
              </li>
            ))}
          </ul>
          {coverage.skippedDirectoryCount > 0 && (
            <div className="grid gap-1">
              <p className="font-medium">Automatically excluded folders ({count(coverage.skippedDirectoryCount)})</p>
              <Muted>
                Installed software and dependency folders are excluded because they are not personal media. These exclusions do not mean the folders are
                unreadable.
              </Muted>
              <ul className="break-all">
                {coverage.skippedDirectorySamples.map((folder) => (
                  <li key={folder}>{folder}: skipped by scan rules</li>
                ))}
              </ul>
            </div>
          )}
          {coverage.samplesTruncated && <Muted>Only the first 100 entries of each kind are shown. Counts above include all reported areas.</Muted>}
        </DialogPanel>
      )}
    </>
  );
}

export function SaveDialogs({ controller }: { controller: SaveFilesController }) {
  const dialog = controller.screen.dialog;
  const close = (open: boolean) => {
    if (!open) controller.closeDialog();
  };
  return (
    <>
      <Dialog open={dialog !== null && dialog.kind !== "stop"} onOpenChange={close}>
        <DialogPopup className="sm:max-w-2xl">
          {dialog?.kind === "attempts" && <AttemptsDialog controller={controller} dialog={dialog} />}
          {dialog?.kind === "files" && <FilesDialog controller={controller} dialog={dialog} />}
          {dialog?.kind === "coverage" && <CoverageDialog inventory={controller.inventory} />}
        </DialogPopup>
      </Dialog>
      <AlertDialog open={dialog?.kind === "stop"} onOpenChange={close}>
        <AlertDialogPopup>
          <AlertDialogHeader>
            <AlertDialogTitle>Stop this save?</AlertDialogTitle>
            <AlertDialogDescription>
              The current file will finish and be checked. Completed copies remain, and you can resume the remaining files later.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <Button variant="outline" onClick={() => controller.closeDialog()}>
              Keep saving
            </Button>
            <Button variant="destructive" onClick={() => void controller.pause()}>
              Stop after current file
            </Button>
          </AlertDialogFooter>
        </AlertDialogPopup>
      </AlertDialog>
    </>
  );
}
