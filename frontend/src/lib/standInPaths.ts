// In a browser a page never learns real paths: picked files get stand-in
// paths that carry their name, size and position instead,
//   browser:file:<name>:<size>:<index>
//   browser:folder-file:<folder key>:<relative path>:<size>
// so a file's type is read from the name inside, not from the path's end.

const FILE_PREFIX = "browser:file:";
const FOLDER_FILE_PREFIX = "browser:folder-file:";

/** The file name a stand-in path carries, or undefined for a real path. */
export function standInFileName(path: string): string | undefined {
  if (path.startsWith(FILE_PREFIX)) {
    // The name may itself hold colons; size and index are the last two fields.
    const fields = path.slice(FILE_PREFIX.length).split(":");
    return fields.length >= 3 ? fields.slice(0, -2).join(":") : undefined;
  }
  if (path.startsWith(FOLDER_FILE_PREFIX)) {
    const fields = path.slice(FOLDER_FILE_PREFIX.length).split(":");
    if (fields.length < 3) return undefined;
    const relative = fields.slice(1, -1).join(":");
    return relative.slice(relative.lastIndexOf("/") + 1);
  }
  return undefined;
}

/** The path whose end names the file's type: a stand-in's file name, else the path itself. */
export function typedPath(path: string): string {
  return standInFileName(path) ?? path;
}
