import { useState } from "react";
import { baseName, parentDir, type SourceEntry } from "../../../lib/paths";
import { readShellSetting, writeShellSetting } from "../../../lib/shellSettings";
import { isDesktopApp } from "../../../platform/bridge";
import { open, save, type DialogFilter } from "../../../platform/dialog";
import { pickBrowserOutputFolder, pickBrowserSourceFiles, pickBrowserSourceFolder } from "./browserPicks";

// Native open and save dialogs that remember the last folder per memory key,
// and the source and output pickers of the wizards built on them.

export const OPEN_DIALOG_FAILED = "Could not open the system file picker.";
export const SAVE_DIALOG_FAILED = "Could not open the system save dialog.";

export function rememberedFolder(memoryKey: string): string {
  const stored = readShellSetting("picker-last-directories")[memoryKey];
  return typeof stored === "string" && stored.trim() !== "" ? stored : "";
}

export function rememberFolder(memoryKey: string, folder: string): void {
  if (folder.trim() === "") return;
  const all = readShellSetting("picker-last-directories");
  writeShellSetting("picker-last-directories", { ...all, [memoryKey]: folder });
}

/** The folder a chosen path remembers: a folder itself, a file its parent ("C:" becomes "C:\"). */
function folderToRemember(path: string, directory: boolean): string {
  if (directory) return path;
  const parent = parentDir(path);
  return /^[A-Za-z]:$/.test(parent) ? `${parent}\\` : parent;
}

function asError(error: unknown, sentence: string): Error {
  return error instanceof Error ? error : new Error(sentence);
}

export interface OpenPathOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  memoryKey: string;
  defaultPath?: string;
}

export async function openPathDialog(options: OpenPathOptions): Promise<string[]> {
  const start = options.defaultPath || rememberedFolder(options.memoryKey) || undefined;
  let chosen: string | string[] | null;
  try {
    chosen = await open({
      title: options.title,
      directory: options.directory ?? false,
      multiple: options.multiple ?? false,
      filters: options.filters,
      defaultPath: start,
    });
  } catch (error) {
    console.error("[pathDialog]", error);
    throw asError(error, OPEN_DIALOG_FAILED);
  }
  const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
  const first = paths.find((path) => path.trim() !== "");
  if (first) rememberFolder(options.memoryKey, folderToRemember(first, options.directory ?? false));
  return paths;
}

export async function savePathDialog(options: { title?: string; filters?: DialogFilter[]; memoryKey: string; defaultPath?: string }): Promise<string | null> {
  const remembered = rememberedFolder(options.memoryKey);
  const given = options.defaultPath ?? "";
  let start: string | undefined;
  if (/[\\/]/.test(given)) start = given;
  else if (given && remembered) start = `${remembered.replace(/[\\/]+$/, "")}${remembered.includes("\\") ? "\\" : "/"}${given}`;
  else start = remembered || given || undefined;
  let chosen: string | null;
  try {
    chosen = await save({ title: options.title, filters: options.filters, defaultPath: start });
  } catch (error) {
    console.error("[pathDialog]", error);
    throw asError(error, SAVE_DIALOG_FAILED);
  }
  if (chosen) rememberFolder(options.memoryKey, folderToRemember(chosen, false));
  return chosen;
}

/** A dialog's extension filters as a file input's accept list. */
function browserAccept(filters: DialogFilter[] | undefined): string | undefined {
  const extensions = (filters ?? []).flatMap((filter) => filter.extensions).filter((ext) => ext !== "*");
  return extensions.length > 0 ? extensions.map((ext) => `.${ext}`).join(",") : undefined;
}

export async function pickSourceFiles(options: { memoryKey?: string; title?: string; filters?: DialogFilter[] } = {}): Promise<SourceEntry[]> {
  if (!isDesktopApp()) return pickBrowserSourceFiles(browserAccept(options.filters));
  const paths = await openPathDialog({
    memoryKey: options.memoryKey ?? "convert.source-files",
    title: options.title ?? "Select source files",
    multiple: true,
    filters: options.filters,
  });
  return paths.map((path) => ({ kind: "file", path, displayName: baseName(path) }));
}

export async function pickSourceFolder(options: { memoryKey?: string; title?: string; multiple?: boolean } = {}): Promise<SourceEntry[]> {
  if (!isDesktopApp()) return pickBrowserSourceFolder();
  const paths = await openPathDialog({
    memoryKey: options.memoryKey ?? "convert.source-folder",
    title: options.title ?? "Select source folder",
    directory: true,
    multiple: options.multiple !== false,
  });
  return paths.map((path) => ({ kind: "folder", path, displayName: baseName(path) }));
}

export async function pickOutputFolder(memoryKey = "convert.output-folder"): Promise<{ path: string; note: string }> {
  if (!isDesktopApp()) return pickBrowserOutputFolder();
  const [path] = await openPathDialog({ memoryKey, title: "Select output folder", directory: true });
  if (!path) return { path: "", note: "" };
  return { path, note: `Output folder selected: ${baseName(path)}.` };
}

export function useRememberedFolder(memoryKey: string): [string, (folder: string) => void] {
  const [folder, setFolder] = useState(() => rememberedFolder(memoryKey));
  return [
    folder,
    (next: string) => {
      setFolder(next);
      rememberFolder(memoryKey, next);
    },
  ];
}
