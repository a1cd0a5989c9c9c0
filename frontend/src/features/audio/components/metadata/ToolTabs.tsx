import { useState } from "react";
import { Button } from "../../../../components/ui/button";
import { Switch } from "../../../../components/ui/controls";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../../components/ui/dialog";
import { identificationReason } from "../../metadata/lookupModel";
import type { MetadataEditor } from "../../metadata/useMetadataController";

function Heading({ title, text }: { title: string; text: string }) {
  return (
    <div>
      <h3 className="font-semibold">{title}</h3>
      <p className="text-sm text-muted-foreground">{text}</p>
    </div>
  );
}

export function ArtworkTab({ editor }: { editor: MetadataEditor }) {
  const { controller: c, tools } = editor;
  const selected = c.getLoadedSelectedFiles().length;
  const busy = tools.busy !== null;
  return (
    <div className="flex flex-col gap-3" data-slot="metadata-artwork">
      <Heading title="Album art" text="Embed a single image into selected files, or extract embedded art to a folder." />
      <p className="text-sm">{selected > 0 ? `${selected} file(s) selected.` : "Select one or more rows in the table first."}</p>
      <div className="flex gap-2">
        <Button disabled={busy} onClick={() => void tools.embedArt()}>
          Embed cover image
        </Button>
        <Button variant="outline" disabled={busy} onClick={() => void tools.extractArt()}>
          Extract embedded art
        </Button>
      </div>
    </div>
  );
}

const RENAME_TEMPLATE = "{track:02} - {artist} - {title}";

export function RenameTab({ editor }: { editor: MetadataEditor }) {
  const { tools } = editor;
  const [template, setTemplate] = useState(RENAME_TEMPLATE);
  const [dryRun, setDryRun] = useState(true);
  return (
    <div className="flex flex-col gap-3" data-slot="metadata-rename">
      <Heading title="Rename files from tags" text="Build new filenames from the current tag values." />
      <label className="flex flex-col gap-1 text-sm">
        Filename template
        <input className="h-8 rounded-md border bg-background px-2 font-mono" aria-label="Filename template" value={template} placeholder={RENAME_TEMPLATE} onChange={(event) => setTemplate(event.target.value)} />
        <span className="text-xs text-muted-foreground">Use tag placeholders like {"{track:02}"}, {"{artist}"}, or {"{title}"}. Existing names get a -copy(N) suffix on collision.</span>
      </label>
      <label className="flex items-center gap-2 text-sm">
        <Switch checked={dryRun} onCheckedChange={setDryRun} aria-label="Preview only (don't change files)" />
        Preview only (don't change files)
      </label>
      <Button className="self-start" disabled={tools.busy !== null} onClick={() => void tools.renameFromTags(template, dryRun)}>
        Rename from tags
      </Button>
    </div>
  );
}

export function LookupTab({ editor }: { editor: MetadataEditor }) {
  const { controller: c, tools } = editor;
  const [query, setQuery] = useState("");
  const [artist, setArtist] = useState("");
  const [release, setRelease] = useState("");
  const selected = c.selectedCount;
  const running = tools.busy === "lookup";
  const open = tools.openMatches;
  const field = (label: string, value: string, set: (value: string) => void, placeholder?: string) => (
    <label className="flex flex-col gap-1 text-sm">
      {label}
      <input className="h-8 rounded-md border bg-background px-2" aria-label={label} value={value} placeholder={placeholder} onChange={(event) => set(event.target.value)} />
    </label>
  );
  return (
    <div className="flex flex-col gap-4" data-slot="metadata-lookup">
      <Heading title="Online lookup" text="Search by text or look up the files you select. Review matches and tag changes before saving." />
      <section className="flex flex-col gap-2">
        <h4 className="font-medium">Search by text</h4>
        {field("Artist, album or search query", query, setQuery, "For example: Pink Floyd The Wall")}
        <p className="text-sm font-medium">Refine artist and album</p>
        <div className="grid gap-2 sm:grid-cols-2">
          {field("Artist", artist, setArtist)}
          {field("Release / Album", release, setRelease)}
        </div>
        <p className="text-xs text-muted-foreground">Sends your search text to MusicBrainz. Searching does not change files. Choose a match, then review tag changes before saving.</p>
        <Button className="self-start" disabled={running} onClick={() => void tools.searchByText(query, artist, release)}>
          Search by text
        </Button>
      </section>
      <section className="flex flex-col gap-2">
        <h4 className="font-medium">Look up selected files</h4>
        <p className="text-sm text-muted-foreground">
          {selected} file(s) selected. Uses artist and album tags, or filenames when tags are missing. Search terms go to MusicBrainz; audio files are not uploaded.
        </p>
        <div className="flex gap-2">
          <Button disabled={running || selected === 0} onClick={() => void tools.lookUpSelected()}>
            Look up selected files ({selected})
          </Button>
          {running ? (
            <Button variant="outline" onClick={() => tools.cancelLookup()}>
              Cancel lookup
            </Button>
          ) : null}
        </div>
        {tools.searches.length === 0 ? (
          <p className="text-sm text-muted-foreground">No lookup results.</p>
        ) : (
          <div className="max-h-80 overflow-auto rounded-md border">
            <table className="w-full text-sm">
              <thead className="sticky top-0 bg-muted text-left text-xs">
                <tr>
                  <th className="p-2">Search</th>
                  <th className="p-2">Selected files</th>
                  <th className="p-2">Result</th>
                  <th className="p-2">Matches</th>
                </tr>
              </thead>
              <tbody>
                {tools.searches.map((search) => (
                  <tr key={search.id} className="border-t">
                    <td className="p-2">{search.query}</td>
                    <td className="p-2">{search.files.length}</td>
                    <td className="p-2">{search.status}</td>
                    <td className="p-2">
                      <Button size="sm" variant="outline" disabled={search.matches.length === 0} onClick={() => tools.showMatches(search)}>
                        Review matches
                      </Button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
      <section className="flex flex-col gap-2">
        <h4 className="font-medium">Identify audio when tags are missing</h4>
        <p className="text-sm text-muted-foreground">
          AcoustID sends fingerprints and duration, not audio files. Requires fpcalc and an AcoustID API key in Audio settings. Missing setup is reported without changing files.
        </p>
        <Button className="self-start" disabled={running || selected === 0} onClick={() => void tools.identifySelected()}>
          Identify selected audio ({selected})
        </Button>
        {tools.identified.length === 0 ? (
          <p className="text-sm text-muted-foreground">No identification results.</p>
        ) : (
          <div className="max-h-80 overflow-auto rounded-md border">
            <table className="w-full text-sm">
              <thead className="sticky top-0 bg-muted text-left text-xs">
                <tr>
                  <th className="p-2">Selected file</th>
                  <th className="p-2">Identification</th>
                  <th className="p-2">Title</th>
                  <th className="p-2">Artist</th>
                  <th className="p-2">Reason / next step</th>
                  <th className="p-2">Match</th>
                </tr>
              </thead>
              <tbody>
                {tools.identified.map((row) => (
                  <tr key={row.inputFile} className="border-t">
                    <td className="p-2 font-mono text-xs break-all">{row.inputFile}</td>
                    <td className="p-2">{row.status}</td>
                    <td className="p-2">{row.title || "--"}</td>
                    <td className="p-2">{row.artist || "--"}</td>
                    <td className="p-2">{identificationReason(row.detail)}</td>
                    <td className="p-2">
                      <Button size="sm" variant="outline" disabled={row.status !== "matched"} onClick={() => tools.queueIdentification(row)}>
                        Queue match for 1 file
                      </Button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
      {tools.queued ? (
        <Button className="self-start" onClick={() => void c.prepareReview()}>
          Review tag changes before saving
        </Button>
      ) : null}
      <Dialog open={open !== null} onOpenChange={(next) => (next ? undefined : tools.showMatches(null))}>
        <DialogPopup>
          <DialogHeader>
            <DialogTitle>Choose a release match</DialogTitle>
            <DialogDescription>
              Queue album tags for exactly {open?.files.length ?? 0} selected file(s). Track titles stay unchanged. Review the before/after changes before saving.
            </DialogDescription>
          </DialogHeader>
          <DialogPanel className="flex flex-col gap-2">
            {open?.matches.map((match) => (
              <div key={match.releaseId} className="flex items-center justify-between gap-2 rounded-md border p-2">
                <div>
                  <p className="font-medium">{match.title}</p>
                  <p className="text-sm text-muted-foreground">
                    {match.artist} · {match.year !== undefined && String(match.year) !== "" ? match.year : "Year unknown"} · {match.trackCount} tracks
                  </p>
                </div>
                <Button size="sm" onClick={() => tools.queueRelease(open, match)}>
                  Queue album tags for {open.files.length} file(s)
                </Button>
              </div>
            ))}
          </DialogPanel>
          <DialogFooter>
            <Button variant="outline" onClick={() => tools.showMatches(null)}>
              Cancel
            </Button>
          </DialogFooter>
        </DialogPopup>
      </Dialog>
    </div>
  );
}
