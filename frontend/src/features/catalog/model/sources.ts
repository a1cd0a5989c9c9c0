// The Sources screen's own wording. Cleaning the chosen paths, spotting whole
// drives and registering the folders are shared with the file manager's
// requests and live in lib/catalogSources.

export function scanDriveConfirmation(drives: readonly string[]): string {
  return `You selected an entire drive (${drives.join(", ")}). Norvo Catalog will scan it using the Discover file-type filters (or every file, if that is on). Continue?`;
}

export function sourcesAddedMessage(count: number): string {
  const head = count === 1 ? `${count} source added.` : `${count} source folders added.`;
  return `${head} Open Discover when you are ready to index and scan them.`;
}

export function removeSourceConfirmation(rootPath: string): string {
  return `Remove this source from Norvo Catalog?\n\n${rootPath}\n\nThis removes its catalog entries only. Files on disk are not deleted.`;
}
