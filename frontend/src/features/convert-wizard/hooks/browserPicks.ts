import type { SourceEntry } from "../../../lib/paths";
import { isDevBuild } from "../../../platform/buildInfo";

// Outside the desktop shell (the developer's browser preview) a page never
// learns real paths: picked and dropped files get stand-in paths that name
// them, and an output folder is known by its name alone.

export const PICKER_QUEUE_KEY = "norvo-dev::picker-queue";
export const BROWSER_FOLDER_FALLBACK = "selected-folder";

/** A file's size as the source list shows it: B, rounded KB, MB with one decimal, GB with two. */
export function browserSizeLabel(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  return `${(bytes / (1024 * 1024 * 1024)).toFixed(2)} GB`;
}

export function browserFilePath(name: string, size: number, index: number): string {
  return `browser:file:${name}:${size}:${index}`;
}

/** The stand-in path of a folder; a path beginning with "/" loses the slash. */
export function browserFolderPath(name: string): string {
  return `browser:folder:${name.startsWith("/") ? name.slice(1) : name}`;
}

export function browserFolderEntry(name: string): SourceEntry {
  const folder = name.startsWith("/") ? name.slice(1) : name;
  return { kind: "folder", path: browserFolderPath(folder), displayName: folder };
}

interface PickedFile {
  name: string;
  size: number;
  webkitRelativePath?: string;
}

/**
 * Files from an input or a drop: those that came with a folder (a relative
 * path) become one entry for that folder, named after its first segment;
 * the others become file entries with their size.
 */
export function browserFileEntries(files: readonly PickedFile[]): SourceEntry[] {
  const entries: SourceEntry[] = [];
  const folders = new Set<string>();
  files.forEach((file, index) => {
    const relative = file.webkitRelativePath ?? "";
    if (relative !== "") {
      const folder = relative.split("/")[0] || BROWSER_FOLDER_FALLBACK;
      if (folders.has(folder)) return;
      folders.add(folder);
      entries.push(browserFolderEntry(folder));
      return;
    }
    entries.push({ kind: "file", path: browserFilePath(file.name, file.size, index), displayName: file.name, sizeLabel: browserSizeLabel(file.size) });
  });
  return entries;
}

interface DroppedItem {
  kind: string;
  getAsFile(): File | null;
  webkitGetAsEntry?: () => { isDirectory: boolean; name: string } | null;
}

/** A browser drop: a dropped folder is one folder entry; dropped files go through `browserFileEntries`. */
export function browserDropEntries(data: { items?: ArrayLike<DroppedItem>; files: ArrayLike<PickedFile> }): SourceEntry[] {
  const items = data.items ? Array.from(data.items) : [];
  if (items.length === 0) return browserFileEntries(Array.from(data.files));
  const entries: SourceEntry[] = [];
  const files: PickedFile[] = [];
  for (const item of items) {
    if (item.kind !== "file") continue;
    const entry = item.webkitGetAsEntry?.();
    if (entry?.isDirectory) {
      entries.push(browserFolderEntry(entry.name || BROWSER_FOLDER_FALLBACK));
      continue;
    }
    const file = item.getAsFile();
    if (file) files.push(file);
  }
  return [...entries, ...browserFileEntries(files)];
}

/** Takes the first path of the developer's picker queue, if any; only developer builds have the queue. */
export function takeQueuedPickerPath(storage: Storage | undefined = globalThis.sessionStorage): string | undefined {
  if (!isDevBuild || !storage) return undefined;
  let queue: unknown;
  try {
    queue = JSON.parse(storage.getItem(PICKER_QUEUE_KEY) ?? "[]");
  } catch {
    return undefined;
  }
  if (!Array.isArray(queue) || queue.length === 0) return undefined;
  const [first, ...rest] = queue as unknown[];
  storage.setItem(PICKER_QUEUE_KEY, JSON.stringify(rest));
  return typeof first === "string" && first !== "" ? first : undefined;
}

export function browserOutputNote(name: string): string {
  return `Output folder selected in browser mode: ${name}. Only the folder name is available here.`;
}

/** Opens a hidden file input and settles with the chosen files, or none when the person cancels. */
export function chooseWithHiddenInput(options: { multiple: boolean; folder: boolean; accept?: string }): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = options.multiple;
    if (options.folder) input.setAttribute("webkitdirectory", "");
    if (options.accept) input.accept = options.accept;
    input.style.display = "none";
    const finish = (files: File[]) => {
      input.remove();
      resolve(files);
    };
    input.addEventListener("change", () => finish(Array.from(input.files ?? [])), { once: true });
    input.addEventListener("cancel", () => finish([]), { once: true });
    document.body.append(input);
    input.click();
  });
}

interface DirectoryPickerWindow {
  showDirectoryPicker?: (options?: { id?: string }) => Promise<{ name: string }>;
}

/** The output folder in a browser: the picker queue, else the directory picker, else a hidden folder input. */
export async function pickBrowserOutputFolder(pickerId = "convert-output"): Promise<{ path: string; note: string }> {
  const queued = takeQueuedPickerPath();
  if (queued !== undefined) return { path: queued, note: "" };
  const picker = (window as DirectoryPickerWindow).showDirectoryPicker;
  if (picker) {
    try {
      const handle = await picker({ id: pickerId });
      return { path: `/${handle.name}`, note: browserOutputNote(handle.name) };
    } catch {
      return { path: "", note: "" };
    }
  }
  const files = await chooseWithHiddenInput({ multiple: false, folder: true });
  const name = files[0]?.webkitRelativePath.split("/")[0];
  return name ? { path: `/${name}`, note: browserOutputNote(name) } : { path: "", note: "" };
}

/** Source files in a browser, as stand-in file entries. */
export async function pickBrowserSourceFiles(accept?: string): Promise<SourceEntry[]> {
  return browserFileEntries(await chooseWithHiddenInput({ multiple: true, folder: false, accept }));
}

/** A source folder in a browser: the picker queue, else a hidden folder input. */
export async function pickBrowserSourceFolder(): Promise<SourceEntry[]> {
  const queued = takeQueuedPickerPath();
  if (queued !== undefined) return [browserFolderEntry(queued)];
  return browserFileEntries(await chooseWithHiddenInput({ multiple: false, folder: true }));
}
