import { invoke } from "./bridge";

// Typed client of the shell's opener plugin. The host scopes open_url to
// http(s), mailto: and tel: addresses and open_path to local paths.

export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}

export function openPath(path: string): Promise<void> {
  return invoke<void>("plugin:opener|open_path", { path });
}

export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>("plugin:opener|reveal_item_in_dir", { paths: [path] });
}
