import { openPath } from "../platform/opener";
import { containingFolder } from "./paths";
import { pushShellNotice } from "./notices";

type Opener = (path: string) => Promise<void>;

// A failed open is logged for diagnosis and told to the user as a warning
// notice; it never throws into the screen that asked.
async function openWithNotice(path: string, open: Opener, logTag: string, message: string): Promise<void> {
  try {
    await open(path);
  } catch (error) {
    console.warn(logTag, error);
    pushShellNotice({
      level: "warning",
      source: "convert",
      message,
      detail: error instanceof Error ? error.message : String(error),
    });
  }
}

export async function openFolderInNative(path: string, open: Opener = openPath): Promise<void> {
  if (!path) return;
  await openWithNotice(path, open, "[convert] openFolderInNative failed:", "Could not open folder in the system file manager.");
}

/** Opens a folder, or the folder that contains a file, in the system file manager. */
export async function revealPathInNative(path: string, kind: "file" | "folder" = "file", open: Opener = openPath): Promise<void> {
  const target = kind === "folder" ? path : containingFolder(path);
  await openWithNotice(target, open, "[convert] revealPathInNative failed:", "Could not reveal file location in the system file manager.");
}
