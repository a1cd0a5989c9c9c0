import type { SourceEntry } from "../../../lib/paths";
import { WEB_FOLDER_NOTE, webPlacesNote } from "../model/optimizeWeb";

/** Where Optimize for Web puts its copies, under the source list once there are sources. */
export function OptimizeWebNote({
  sourceEntries,
  outputPath,
  onOpenFolder,
}: {
  sourceEntries: readonly SourceEntry[];
  outputPath: string;
  onOpenFolder: () => void;
}) {
  if (sourceEntries.length === 0) return null;
  const places = webPlacesNote(sourceEntries);
  return (
    <div className="grid gap-1 text-sm" data-testid="web-folder-note">
      <p>
        {WEB_FOLDER_NOTE}{" "}
        {outputPath !== "" && (
          <button
            type="button"
            className="ph-no-capture break-all text-primary underline-offset-2 hover:underline"
            onClick={onOpenFolder}
          >
            {outputPath}
          </button>
        )}
      </p>
      {places && <p className="text-muted-foreground">{places}</p>}
    </div>
  );
}

/** The two savings lines of an Optimize for Web run. */
export function WebSavings({ lines }: { lines: readonly [string, string] }) {
  return (
    <div className="grid gap-0.5 text-center" data-testid="web-savings">
      <p className="text-sm tabular-nums">{lines[0]}</p>
      <p className="text-lg font-semibold">{lines[1]}</p>
    </div>
  );
}
