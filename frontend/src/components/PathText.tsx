import { createContext, useContext, useMemo, type ReactNode } from "react";
import { commonPathRoot, relativeDisplayPath } from "../lib/paths";
import { revealPathInNative } from "../lib/nativeOpen";

export interface PathLinkProps {
  path?: string;
  kind?: "file" | "folder";
  ariaLabel?: string;
  children?: ReactNode;
}

/** A path the user can click to see it in the file manager. */
export function PathLink({ path, kind = "file", ariaLabel, children }: PathLinkProps) {
  if (!path) return <span className="ph-no-capture">{children}</span>;
  const label = ariaLabel ?? (kind === "folder" ? `Open folder ${path}` : `Reveal ${path} in folder`);
  return (
    <button
      type="button"
      title={path}
      aria-label={label}
      className="ph-no-capture max-w-full cursor-pointer truncate text-left underline-offset-2 hover:underline"
      onClick={(event) => {
        event.stopPropagation();
        void revealPathInNative(path, kind);
      }}
    >
      {children ?? path}
    </button>
  );
}

const RootContext = createContext("");

/** Shows the paths inside it relative to their common folder. */
export function PathDisplayProvider({ paths, children }: { paths: readonly string[]; children: ReactNode }) {
  const root = useMemo(() => commonPathRoot(paths), [paths]);
  return <RootContext.Provider value={root}>{children}</RootContext.Provider>;
}

export function PathText({ path }: { path: string }) {
  const root = useContext(RootContext);
  const shown = relativeDisplayPath(root, path);
  const cut = Math.max(shown.lastIndexOf("/"), shown.lastIndexOf("\\")) + 1;
  // In a narrow cell the folder gives way first, so the file's own name stays in view.
  return (
    <span className="ph-no-capture flex min-w-0" title={path}>
      {cut > 0 && <span className="min-w-0 truncate">{shown.slice(0, cut)}</span>}
      <span className="max-w-full shrink-0 truncate">{shown.slice(cut)}</span>
    </span>
  );
}

export function PathLinkText({ path, kind, ariaLabel }: { path: string; kind?: "file" | "folder"; ariaLabel?: string }) {
  const root = useContext(RootContext);
  return (
    <PathLink path={path} kind={kind} ariaLabel={ariaLabel}>
      {relativeDisplayPath(root, path)}
    </PathLink>
  );
}
