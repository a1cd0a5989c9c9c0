// The Tamsel card: connection badge and actions, pairing, albums, the upload
// and pull lines, the action row, and the archived originals of the album.
import { useState } from "react";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardAction, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Input } from "../../../components/ui/controls";
import { ALBUM_TITLE_MAX, formatArchiveSize, originalState, pullCanResume, pullIsMoving, pullLine, totalSize } from "./archiveModel";
import type { CloudArchiveController } from "./archiveController";
import { connectionBadge } from "./tamselConnection";

const BADGES = {
  disconnected: { label: "Not connected", variant: "outline" },
  connecting: { label: "Connecting", variant: "secondary" },
  ready: { label: "Connected", variant: "default" },
} as const;

function Summary({ label, value }: { label: string; value: string }) {
  return (
    <div className="grid gap-0.5 rounded-md border p-2">
      <dt className="text-xs text-muted-foreground">{label}</dt>
      <dd className="ph-no-capture truncate text-sm font-medium">{value}</dd>
    </div>
  );
}

function AlbumPicker({ controller }: { controller: CloudArchiveController }) {
  const connection = controller.connection;
  const [name, setName] = useState("");
  const albums = connection.albums ?? [];
  const create = async () => {
    if (await connection.createAlbum(name)) setName("");
  };
  return (
    <div className="grid gap-2 sm:grid-cols-2">
      <label className="grid gap-1 text-sm">
        <span className="font-medium">Album</span>
        <select
          className="h-8 rounded-md border bg-background px-2"
          value={connection.album ? connection.albumId : ""}
          onChange={(event) => controller.chooseAlbum(event.target.value)}
        >
          <option value="" disabled>
            Choose an album
          </option>
          {albums.map((album) => (
            <option key={album.id} value={album.id}>
              {album.title}
            </option>
          ))}
        </select>
      </label>
      <form
        className="grid gap-1 text-sm"
        onSubmit={(event) => {
          event.preventDefault();
          void create();
        }}
      >
        <span className="font-medium">New album name</span>
        <span className="flex gap-2">
          <Input
            aria-label="New album name"
            maxLength={ALBUM_TITLE_MAX}
            placeholder="For example: Family photos 2005-2020"
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
          <Button type="submit" variant="outline" disabled={name.trim() === "" || connection.busy}>
            Create album
          </Button>
        </span>
      </form>
    </div>
  );
}

function CloudItems({ controller }: { controller: CloudArchiveController }) {
  const originals = controller.originals;
  const selected = controller.selectedOriginals;
  const all = originals.length > 0 && selected.length === originals.length;
  return (
    <section className="grid gap-2" aria-label="Cloud archive">
      <div className="flex flex-wrap items-baseline justify-between gap-2">
        <div>
          <h3 className="text-sm font-semibold">Cloud archive</h3>
          <p className="text-xs text-muted-foreground">Service-backed items and integrity state will appear here.</p>
        </div>
        <span className="text-sm tabular-nums">{`${selected.length} selected, ${formatArchiveSize(totalSize(selected))}`}</span>
      </div>
      {originals.length === 0 ? (
        <div className="rounded-md border border-dashed p-3 text-sm">
          <p className="font-medium">{controller.connected ? "No Tamsel items yet" : "Connect Tamsel to load cloud items"}</p>
          <p className="text-muted-foreground">Archived, verifying, failed, and restore-ready items will be listed separately from the local preserved catalog.</p>
        </div>
      ) : (
        <table className="w-full table-fixed text-sm">
          <thead className="text-left text-xs text-muted-foreground">
            <tr>
              <th className="w-8">
                <input type="checkbox" aria-label="Select all Tamsel items" checked={all} onChange={() => controller.toggleAllCloud()} />
              </th>
              <th>Name</th>
              <th>Path</th>
              <th className="w-24">State</th>
              <th className="w-20">Size</th>
              <th className="w-28">Archived</th>
            </tr>
          </thead>
          <tbody>
            {originals.map((original) => {
              const state = originalState(original);
              return (
                <tr key={original.id} className="border-t">
                  <td>
                    <input
                      type="checkbox"
                      aria-label={`Select ${original.name} from Tamsel`}
                      checked={controller.cloudSelected.has(original.id)}
                      onChange={() => controller.toggleCloud(original.id)}
                    />
                  </td>
                  <td className="ph-no-capture truncate py-1 pr-2">{original.name}</td>
                  <td className="ph-no-capture truncate pr-2 text-muted-foreground" title={original.folderPath}>
                    {original.folderPath}
                  </td>
                  <td>
                    <Badge variant={state === "Archived" ? "default" : "outline"}>{state}</Badge>
                  </td>
                  <td className="tabular-nums">{formatArchiveSize(original.sizeBytes)}</td>
                  {/* The service reports no archive date for an original yet. */}
                  <td>N/A</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </section>
  );
}

export function TamselCard({ controller }: { controller: CloudArchiveController }) {
  const connection = controller.connection;
  const state = connection.state;
  const badge = BADGES[connectionBadge(state)];
  const connected = state.status === "connected";
  const account = connected ? state.email || state.serverUrl || "Not connected" : "Not connected";
  const album = connection.album;
  const pull = controller.pull;
  const message = controller.notice ?? ("message" in state && typeof state.message === "string" ? state.message : null);
  const localCount = controller.local.selected.size;
  return (
    <Card data-slot="tamsel-card">
      <CardHeader>
        <CardTitle>Tamsel cloud</CardTitle>
        <CardAction className="flex items-center gap-2">
          <Badge variant={badge.variant} data-slot="tamsel-badge">
            {badge.label}
          </Badge>
          {connected ? (
            <Button size="sm" variant="outline" disabled={connection.busy} onClick={() => void connection.disconnect()}>
              Disconnect this computer
            </Button>
          ) : (
            <Button size="sm" disabled={connectionBadge(state) === "connecting"} onClick={() => controller.openDialog("connect")}>
              Connect account
            </Button>
          )}
        </CardAction>
      </CardHeader>
      <CardPanel className="grid gap-3">
        <p className="text-sm text-muted-foreground">
          Archive selected files to Tamsel, wait for service verification, then restore them later from this same screen. A file is not shown as archived until
          the service reports verification complete.
        </p>
        <dl className="grid grid-cols-2 gap-2 sm:grid-cols-4">
          <Summary label="Account" value={account} />
          <Summary label="Plan" value={album ? `Album: ${album.title}` : "No plan loaded"} />
          <Summary label="Storage used" value="N/A" />
          <Summary label="Active uploads" value={String(controller.activeUploads)} />
        </dl>
        {state.status === "pairing" && (
          <div className="grid gap-2 rounded-md border p-3 text-sm" data-slot="tamsel-pairing">
            <p>
              Approve this computer in Tamsel with the code <strong className="font-mono">{state.userCode}</strong>. Sign in as the family archive owner, open Devices,
              and enter the code. This screen continues by itself once it is approved.
            </p>
            {state.retrying && <p className="text-muted-foreground">Tamsel is not answering right now. Still checking.</p>}
            <div className="flex gap-2">
              <Button size="sm" variant="outline" onClick={() => connection.openVerifyPage()}>
                Open Tamsel
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void connection.cancelPairing()}>
                Cancel
              </Button>
            </div>
          </div>
        )}
        {connection.error && (
          <Alert variant="error">
            <AlertDescription data-slot="tamsel-error">{connection.error}</AlertDescription>
          </Alert>
        )}
        {connected && connection.albums !== null && <AlbumPicker controller={controller} />}
        {controller.upload && <p className="text-sm" data-slot="tamsel-upload">{controller.upload}</p>}
        {pull && (
          <div className="flex flex-wrap items-center gap-2 text-sm">
            <p className="ph-no-capture" data-slot="tamsel-pull">
              {pullLine(pull)}
            </p>
            {pullIsMoving(pull) && (
              <Button size="xs" variant="outline" onClick={() => void controller.pausePull()}>
                Pause
              </Button>
            )}
            {pullCanResume(pull) && (
              <Button size="xs" variant="outline" onClick={() => void controller.resumePull()}>
                Resume
              </Button>
            )}
          </div>
        )}
        {message ? (
          <p className="text-sm" data-slot="tamsel-message">
            {message}
          </p>
        ) : (
          state.status === "disconnected" && (
            <p className="text-sm text-muted-foreground">
              Connect this computer to send saves to an Tamsel album and bring files back later. To upload, choose Tamsel as a destination when you save files.
            </p>
          )
        )}
        <div role="group" aria-label="Tamsel archive actions" className="flex flex-wrap gap-2">
          <Button size="sm" variant="outline" disabled>
            Upload files
          </Button>
          <Button size="sm" variant="outline" disabled>
            Upload folder
          </Button>
          <Button
            size="sm"
            variant="outline"
            disabled={!connected || localCount === 0}
            title={connected ? undefined : "Connect an Tamsel account before reviewing uploads."}
            onClick={() => controller.openDialog("review")}
          >
            {`Review ${localCount} selected`}
          </Button>
          <Button
            size="sm"
            disabled={!connected || controller.cloudSelected.size === 0}
            title={connected ? undefined : "Connect an Tamsel account before restoring."}
            onClick={() => {
              connection.showError(null);
              controller.openDialog("restore");
            }}
          >
            Restore selected
          </Button>
        </div>
        <p className="text-sm text-muted-foreground">
          {localCount > 0
            ? `${localCount} local file(s) selected, ${formatArchiveSize(totalSize(controller.selectedLocal))} total.`
            : "Select preserved files below to prepare an Tamsel upload manifest."}
        </p>
        <CloudItems controller={controller} />
      </CardPanel>
    </Card>
  );
}
