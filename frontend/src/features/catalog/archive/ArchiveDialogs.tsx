// The Cloud archive screen's three dialogs: connecting this computer,
// reviewing an upload's scope, and restoring chosen originals into a folder.
import { useState } from "react";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import { formatArchiveSize, totalSize } from "./archiveModel";
import type { CloudArchiveController } from "./archiveController";

export const EXAMPLE_ADDRESS = "https://archive.tamsel.example";

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="grid gap-0.5">
      <dt className="text-xs text-muted-foreground">{label}</dt>
      <dd className="ph-no-capture text-sm font-medium">{value}</dd>
    </div>
  );
}

function ConnectDialog({ controller }: { controller: CloudArchiveController }) {
  const [address, setAddress] = useState(() => controller.connection.storedAddress);
  return (
    <>
      <DialogHeader>
        <DialogTitle>Connect Tamsel</DialogTitle>
        <DialogDescription>Connect this computer to Tamsel</DialogDescription>
      </DialogHeader>
      <DialogPanel className="grid gap-3">
        <p className="text-sm">
          Tamsel shows a short code to approve in its website. This computer then stays connected until you disconnect it here or in Tamsel.
        </p>
        <label className="grid gap-1 text-sm">
          <span className="font-medium">Tamsel address</span>
          <Input value={address} placeholder={EXAMPLE_ADDRESS} onChange={(event) => setAddress(event.target.value)} />
        </label>
      </DialogPanel>
      <DialogFooter>
        <Button variant="outline" onClick={() => controller.openDialog(null)}>
          Cancel
        </Button>
        <Button disabled={address.trim() === ""} onClick={() => void controller.connect(address)}>
          Get a pairing code
        </Button>
      </DialogFooter>
    </>
  );
}

function ReviewDialog({ controller }: { controller: CloudArchiveController }) {
  const files = controller.selectedLocal;
  const state = controller.connection.state;
  const account = state.status === "connected" ? state.email || state.serverUrl : "Not connected";
  return (
    <>
      <DialogHeader>
        <DialogTitle>Review Tamsel upload</DialogTitle>
        <DialogDescription>Confirm the exact scope before any file bytes leave this computer.</DialogDescription>
      </DialogHeader>
      <DialogPanel className="grid gap-3">
        <dl className="grid grid-cols-2 gap-3">
          <Figure label="Files" value={String(files.length)} />
          <Figure label="Total size" value={formatArchiveSize(totalSize(files))} />
          <Figure label="Destination" value="Tamsel cloud" />
          <Figure label="Account" value={account} />
          <Figure label="Completion" value="Uploading → Verifying → Archived" />
        </dl>
        <p className="text-sm text-muted-foreground">
          Connect a working Tamsel service before starting this upload. Reviewing the manifest does not upload or modify any local file.
        </p>
      </DialogPanel>
      <DialogFooter>
        <Button variant="outline" onClick={() => controller.openDialog(null)}>
          Cancel
        </Button>
        <Button disabled>{`Start upload of ${files.length} file(s)`}</Button>
      </DialogFooter>
    </>
  );
}

function RestoreDialog({ controller }: { controller: CloudArchiveController }) {
  const originals = controller.selectedOriginals;
  const error = controller.connection.error;
  return (
    <>
      <DialogHeader>
        <DialogTitle>Review Tamsel restore</DialogTitle>
        <DialogDescription>Restore from Tamsel</DialogDescription>
      </DialogHeader>
      <DialogPanel className="grid gap-3">
        <p className="text-sm">
          Bring the chosen originals back into a folder you pick. Each file is checked against its recorded checksum before it appears there.
        </p>
        <dl className="grid grid-cols-3 gap-3">
          <Figure label="Items" value={String(originals.length)} />
          <Figure label="Stored size" value={formatArchiveSize(totalSize(originals))} />
          <Figure label="Expected wait" value="Minutes to hours for deep storage" />
        </dl>
        <p className="text-sm text-muted-foreground">
          Nothing in Tamsel is changed. Files already in the chosen folder are never overwritten; a file whose bytes do not match is not saved.
        </p>
        {error && (
          <Alert variant="error">
            <AlertDescription>{error}</AlertDescription>
          </Alert>
        )}
      </DialogPanel>
      <DialogFooter>
        <Button variant="outline" onClick={() => controller.openDialog(null)}>
          Cancel
        </Button>
        <Button onClick={() => void controller.restore()}>{`Choose a folder for ${originals.length} file(s)`}</Button>
      </DialogFooter>
    </>
  );
}

export function ArchiveDialogs({ controller }: { controller: CloudArchiveController }) {
  const dialog = controller.dialog;
  return (
    <Dialog
      open={dialog !== null}
      onOpenChange={(open) => {
        if (!open) controller.openDialog(null);
      }}
    >
      <DialogPopup className="sm:max-w-lg">
        {dialog === "connect" && <ConnectDialog controller={controller} />}
        {dialog === "review" && <ReviewDialog controller={controller} />}
        {dialog === "restore" && <RestoreDialog controller={controller} />}
      </DialogPopup>
    </Dialog>
  );
}
