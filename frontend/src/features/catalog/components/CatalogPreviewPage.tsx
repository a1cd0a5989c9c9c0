import { useState } from "react";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import { formatCount } from "../../../lib/text";
import {
  exampleCollections,
  organizeTools,
  PREVIEW_BANNER,
  PREVIEW_DIALOG_DESCRIPTION,
  type ExampleCollection,
  type ExampleTool,
} from "../model/preview";

type PreviewDialog = { kind: "tool"; tool: ExampleTool } | { kind: "add" } | { kind: "verify" } | { kind: "cloud" };

const dialogTitle = (dialog: PreviewDialog): string =>
  dialog.kind === "tool" ? dialog.tool.title : dialog.kind === "add" ? "Add another copy" : dialog.kind === "verify" ? "Verify copies" : "Tamsel cloud archive";

const filesAndSize = (collection: ExampleCollection) => `${formatCount(collection.files)} files · ${collection.size}`;

function CollectionChooser({ collection, onChoose }: { collection: ExampleCollection; onChoose: (id: ExampleCollection["id"]) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="grid gap-1 rounded-lg border bg-card p-3" data-slot="collection-chooser">
      <div className="text-[0.7rem] font-semibold tracking-wide text-muted-foreground">WORKING ON A COLLECTION</div>
      <div className="flex flex-wrap items-center gap-3">
        <div className="relative">
          <Button variant="outline" aria-haspopup="listbox" aria-expanded={open} onClick={() => setOpen((value) => !value)}>
            {`${collection.name} ▾`}
          </Button>
          {open && (
            <ul role="listbox" aria-label="Collections" className="absolute z-10 mt-1 grid min-w-48 gap-0.5 rounded-md border bg-popover p-1 shadow-sm">
              {exampleCollections.map((item) => (
                <li
                  key={item.id}
                  role="option"
                  aria-selected={item.id === collection.id}
                  tabIndex={0}
                  className="cursor-pointer rounded px-2 py-1 text-sm hover:bg-accent"
                  onClick={() => {
                    onChoose(item.id);
                    setOpen(false);
                  }}
                  onKeyDown={(event) => {
                    if (event.key !== "Enter" && event.key !== " ") return;
                    event.preventDefault();
                    onChoose(item.id);
                    setOpen(false);
                  }}
                >
                  {item.name}
                </li>
              ))}
            </ul>
          )}
        </div>
        <span className="text-sm text-muted-foreground">{filesAndSize(collection)}</span>
      </div>
    </div>
  );
}

function DialogBody({ dialog, collection }: { dialog: PreviewDialog; collection: ExampleCollection }) {
  if (dialog.kind === "tool") {
    return (
      <div className="grid gap-2 text-sm">
        <p>{`Collection: ${collection.name}`}</p>
        <p className="font-medium">Example proposal</p>
        <p className="rounded-md bg-muted/60 px-2 py-1 font-mono text-xs">{dialog.tool.example}</p>
        <p className="text-muted-foreground">
          Review file scope and proposed changes here before applying anything. No modifications are selected in this preview.
        </p>
      </div>
    );
  }
  if (dialog.kind === "cloud") return <p className="text-sm">No cloud account is connected in this UI preview.</p>;
  return (
    <div className="grid gap-2 text-sm">
      <p>{`Collection: ${collection.name} · ${filesAndSize(collection)}`}</p>
      <p>
        {dialog.kind === "verify"
          ? "Check available copies against recorded checksums. Offline copies remain unchecked."
          : "Save another checked copy to a separate device. Another folder on the same disk does not protect against disk failure."}
      </p>
      <Alert>
        <AlertDescription>Example plan only. Actual copying and verification are not connected to this UI yet.</AlertDescription>
      </Alert>
    </div>
  );
}

function OrganizeView({ open }: { open: (dialog: PreviewDialog) => void }) {
  return (
    <div className="grid gap-3">
      <div className="grid gap-2 sm:grid-cols-2 lg:grid-cols-3">
        {organizeTools.map((tool) => (
          <button
            key={tool.title}
            type="button"
            className="grid gap-1 rounded-lg border bg-card p-3 text-left hover:bg-accent"
            onClick={() => open({ kind: "tool", tool })}
          >
            <span className="font-medium">{tool.title}</span>
            <span className="text-sm text-muted-foreground">{tool.description}</span>
            <span className="font-mono text-xs text-muted-foreground">{tool.example}</span>
          </button>
        ))}
      </div>
      <p className="text-sm text-muted-foreground">Changes apply only to the chosen collection. Each tool previews the affected files first.</p>
    </div>
  );
}

function ProtectView({
  collection,
  open,
  choose,
}: {
  collection: ExampleCollection;
  open: (dialog: PreviewDialog) => void;
  choose: (id: ExampleCollection["id"]) => void;
}) {
  return (
    <div className="grid gap-3">
      <Alert variant={collection.notice.warning ? "warning" : "default"}>
        <AlertDescription>{collection.notice.text}</AlertDescription>
      </Alert>
      <Card>
        <CardHeader className="flex flex-wrap items-center justify-between gap-2">
          <CardTitle>{`Copies of ${collection.name}`}</CardTitle>
          <Button size="sm" variant="outline" onClick={() => open({ kind: "add" })}>
            + Add another copy
          </Button>
        </CardHeader>
        <CardPanel>
          <ul className="grid gap-2" aria-label="Saved locations">
            {collection.locations.map((location, index) => (
              <li key={location} className="flex flex-wrap items-center justify-between gap-2 rounded-md border p-2">
                <div className="grid">
                  <span className="font-medium">{location}</span>
                  <span className="text-xs text-muted-foreground">{filesAndSize(collection)}</span>
                  <span className="text-xs text-muted-foreground">{`Last verification: ${collection.checked}`}</span>
                </div>
                {collection.firstOffline && index === 0 ? <Badge variant="warning">Offline</Badge> : <Badge variant="success">Last check passed</Badge>}
              </li>
            ))}
          </ul>
        </CardPanel>
      </Card>
      <div className="flex flex-wrap items-center gap-3">
        <Button variant="outline" onClick={() => open({ kind: "verify" })}>
          Verify copies
        </Button>
        <span className="text-sm text-muted-foreground">Compare saved files with their recorded checksums.</span>
      </div>
      <Card>
        <CardHeader className="grid gap-1">
          <div className="text-[0.7rem] font-semibold tracking-wide text-muted-foreground">OFF-SITE OPTION</div>
          <CardTitle>Tamsel cloud archive</CardTitle>
          <CardDescription>A copy away from your home and devices.</CardDescription>
        </CardHeader>
        <CardPanel>
          <Button variant="outline" onClick={() => open({ kind: "cloud" })}>
            Explore cloud archive
          </Button>
        </CardPanel>
      </Card>
      <section className="grid gap-2" aria-label="Across your Library">
        <h2 className="font-semibold">Across your Library</h2>
        {exampleCollections.map((item) => (
          <div key={item.id} className="flex flex-wrap items-center justify-between gap-2 rounded-md border p-2">
            <div className="grid">
              <span className="font-medium">{item.name}</span>
              <span className="text-xs text-muted-foreground">{`${item.locations.length} saved locations · ${item.checked}`}</span>
            </div>
            <Button size="sm" variant={item.id === collection.id ? "secondary" : "ghost"} onClick={() => choose(item.id)}>
              {item.health}
            </Button>
          </div>
        ))}
      </section>
    </div>
  );
}

/** The simulated Organize and Protect pages: example data, every action a dialog that changes nothing. */
export function CatalogPreviewPage({ view }: { view: "organize" | "protect" }) {
  const [collectionId, setCollectionId] = useState<ExampleCollection["id"]>(exampleCollections[0]!.id);
  const [dialog, setDialog] = useState<PreviewDialog | null>(null);
  const collection = exampleCollections.find((item) => item.id === collectionId) ?? exampleCollections[0]!;
  const organize = view === "organize";
  return (
    <div className="mx-auto grid w-full max-w-5xl gap-4 p-6" data-slot="catalog-preview">
      <Alert variant="info">
        <AlertDescription>{PREVIEW_BANNER}</AlertDescription>
      </Alert>
      <header className="grid gap-1">
        <div className="text-[0.7rem] font-semibold tracking-wide text-muted-foreground">{organize ? "CHANGE IT" : "KEEP IT SAFE"}</div>
        <h1 className="text-2xl font-semibold">{organize ? "Organize" : "Protect"}</h1>
        <p className="text-sm text-muted-foreground">
          {organize
            ? "Give a collection useful names, folders and details. Review changes before applying them."
            : "Know where your copies are and when they were last checked."}
        </p>
      </header>
      <CollectionChooser collection={collection} onChoose={setCollectionId} />
      {organize ? (
        <OrganizeView open={setDialog} />
      ) : (
        <ProtectView collection={collection} open={setDialog} choose={setCollectionId} />
      )}
      <Dialog open={dialog !== null} onOpenChange={(next) => (next ? undefined : setDialog(null))}>
        {dialog && (
          <DialogPopup showCloseButton={false}>
            <DialogHeader>
              <DialogTitle>{dialogTitle(dialog)}</DialogTitle>
              <DialogDescription>{PREVIEW_DIALOG_DESCRIPTION}</DialogDescription>
            </DialogHeader>
            <DialogPanel>
              <DialogBody dialog={dialog} collection={collection} />
            </DialogPanel>
            <DialogFooter>
              <Button variant="outline" onClick={() => setDialog(null)}>
                Close preview
              </Button>
            </DialogFooter>
          </DialogPopup>
        )}
      </Dialog>
    </div>
  );
}
