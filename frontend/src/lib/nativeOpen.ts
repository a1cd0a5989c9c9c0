import { openPath } from "../platform/opener";
import { containingFolder } from "./paths";
import { pushShellNotice } from "./notices";

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function openFolderInNative(path: string, open: (path: string) => Promise<void> = openPath): Promise<void> {
  if (!path) return;
  try {
    await open(path);
  } catch (error) {
    console.warn("[convert] openFolderInNative failed:", error);
    pushShellNotice({
      level: "warning",
      source: "convert",
      message: "Could not open folder in the system file manager.",
      detail: errorText(error),
    });
  }
}

/** Opens a folder, or the folder that contains a file, in the system file manager. */
export async function revealPathInNative(
  path: string,
  kind: "file" | "folder" = "file",
  open: (path: string) => Promise<void> = openPath,
): Promise<void> {
  try {
    await open(kind === "folder" ? path : containingFolder(path));
  } catch (error) {
    console.warn("[convert] revealPathInNative failed:", error);
    pushShellNotice({
      level: "warning",
      source: "convert",
      message: "Could not reveal file location in the system file manager.",
      detail: errorText(error),
    });
  }
}
