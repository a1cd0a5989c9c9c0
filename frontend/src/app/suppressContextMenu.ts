function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.closest("input, textarea, [contenteditable=''], [contenteditable='true']") !== null;
}

/**
 * The browser's own context menu (reload, inspect, back) makes no sense in a
 * desktop window; editable fields keep theirs for copy and paste.
 */
export function suppressContextMenu(target: Document = document): () => void {
  const onContextMenu = (event: MouseEvent) => {
    if (!isEditable(event.target)) event.preventDefault();
  };
  target.addEventListener("contextmenu", onContextMenu);
  return () => target.removeEventListener("contextmenu", onContextMenu);
}
