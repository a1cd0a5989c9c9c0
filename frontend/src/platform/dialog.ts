import { invoke } from "./bridge";

// Typed client of the shell's file-dialog plugin: the desktop's own chooser,
// modal to the suite's window. Every picker resolves with null when the
// person cancels.

export interface DialogFilter {
  name: string;
  /** Extensions without the dot ("mp3"), matched in either case; "*" matches every file. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  /** Choose folders instead of files. */
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  /** The folder to start in (a file path starts in its folder). */
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  /** An absolute path proposes its folder and name; a bare name only the name. */
  defaultPath?: string;
}

/** The chosen paths (one or several), or null when cancelled. */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
/** The chosen path, or null when cancelled. */
export function open(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export function open(options?: OpenDialogOptions): Promise<string | string[] | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const answer = TEST_HOOKS ? pendingOpenAnswers.shift() : undefined;
  if (answer !== undefined) return Promise.resolve(options.multiple ? answer : (answer[0] ?? null));
  return invoke<string | string[] | null>("plugin:dialog|open", { ...options });
}

// End-to-end tests cannot drive the desktop's own chooser: test builds let
// them answer the next open dialogs instead. Release builds fold this away.
const TEST_HOOKS = import.meta.env.VITE_NORVO_TEST_HOOKS === "1";
const pendingOpenAnswers: string[][] = [];
const pendingSaveAnswers: string[] = [];

/** Test builds only: the next open dialog resolves with these paths without showing. */
export function answerNextOpenDialog(paths: string[]): void {
  if (!TEST_HOOKS) throw new Error("Dialog answers exist only in test builds.");
  pendingOpenAnswers.push([...paths]);
}

/** Test builds only: the next save dialog resolves with this path without showing. */
export function answerNextSaveDialog(path: string): void {
  if (!TEST_HOOKS) throw new Error("Dialog answers exist only in test builds.");
  pendingSaveAnswers.push(path);
}

/** The path to save to, or null when cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  const answer = TEST_HOOKS ? pendingSaveAnswers.shift() : undefined;
  if (answer !== undefined) return Promise.resolve(answer);
  return invoke<string | null>("plugin:dialog|save", { ...options });
}
