import { joinPath } from "../../../lib/paths";
import { standInFileName } from "../../../lib/standInPaths";

// Paths that stand for files picked in a browser, where a page never learns
// real paths. The mock module clients read names and sizes back out of them:
//   browser:file:<name>:<size>:<index>
//   browser:folder:<folder key>
//   browser:folder-file:<folder key>:<relative path>:<size>

export interface MockFolderFile {
  relativePath: string;
  size: number;
}

const FILE_PREFIX = "browser:file:";
const FOLDER_PREFIX = "browser:folder:";
const FOLDER_FILE_PREFIX = "browser:folder-file:";

const registeredFolders = new Map<string, MockFolderFile[]>();

/** The stand-in path of a folder; a path beginning with "/" loses the slash. */
export function mockFolderPath(name: string): string {
  return `${FOLDER_PREFIX}${name.startsWith("/") ? name.slice(1) : name}`;
}

export function mockFolderFilePath(folderKey: string, relativePath: string, size: number): string {
  return `${FOLDER_FILE_PREFIX}${folderKey}:${relativePath}:${size}`;
}

/** Gives a mock folder the files a scan of it finds; an unregistered folder yields generated files. */
export function registerMockFolder(folderKey: string, files: readonly MockFolderFile[]): void {
  registeredFolders.set(folderKey, [...files]);
}

export function clearMockFolders(): void {
  registeredFolders.clear();
}

/** The folder key of a mock folder path, or undefined for any other path. */
export function mockFolderKey(path: string): string | undefined {
  return path.startsWith(FOLDER_PREFIX) ? path.slice(FOLDER_PREFIX.length) : undefined;
}

export function registeredMockFolder(folderKey: string): readonly MockFolderFile[] | undefined {
  return registeredFolders.get(folderKey);
}

/** The file name a path stands for: the picked name, the last segment of a folder file, or the path's own last segment. */
export function mockPathName(path: string): string {
  const name = standInFileName(path);
  if (name !== undefined) return name;
  const trimmed = path.replace(/[\\/]+$/, "");
  return trimmed.split(/[\\/]/).at(-1) ?? trimmed;
}

/** The size a mock path carries, or undefined when it names none. */
export function mockPathSize(path: string): number | undefined {
  if (!path.startsWith(FILE_PREFIX) && !path.startsWith(FOLDER_FILE_PREFIX)) return undefined;
  const fields = path.split(":");
  const size = Number(path.startsWith(FILE_PREFIX) ? fields.at(-2) : fields.at(-1));
  return Number.isSafeInteger(size) && size >= 0 ? size : undefined;
}

/** The extension of a path's file name, lower-cased and without the dot; "" when it has none. */
export function mockPathExtension(path: string): string {
  const name = mockPathName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

/** The output file of an input in a folder: the input's base name with the new extension. */
export function mockOutputFile(outputDir: string, input: string, extension: string): string {
  const name = mockPathName(input);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return joinPath(outputDir, `${stem}.${extension}`);
}
