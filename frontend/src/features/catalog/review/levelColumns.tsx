import type { ColumnDef } from "@tanstack/react-table";
import { PathLinkText } from "../../../components/PathText";

/** A level tool's row: the file, and the tool's note or the error that kept it from measuring. */
interface LevelRow {
  path: string;
  note?: string;
  error?: string;
}

/** The file's path, as a link that opens its folder. */
export function levelPathColumn<T extends LevelRow>(): ColumnDef<T, unknown> {
  return { id: "path", header: "Path", accessorKey: "path", cell: ({ row }) => <PathLinkText path={row.original.path} /> };
}

/** The tool's note, else the error in the error style. */
export function levelNoteColumn<T extends LevelRow>(): ColumnDef<T, unknown> {
  return {
    id: "note",
    header: "Note",
    accessorFn: (row) => row.note || row.error || "",
    cell: ({ row }) =>
      row.original.note ? <span>{row.original.note}</span> : row.original.error ? <span className="text-destructive">{row.original.error}</span> : null,
  };
}
