import type { ColumnDef } from "@tanstack/react-table";
import { useMemo } from "react";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import type { ResultColumnOptions } from "../../convert-wizard";
import type { AudioConvertController } from "../controller/AudioConvertController";
import { compressSizeText } from "../model/compressSizes";
import { QUARANTINE_NOTE, resultBadges, resultStatusPresentation, type AudioResultRow } from "../model/resultWording";

/**
 * The columns of the audio results table: each row's status, its output (or
 * the quarantined copy), the detail with its badges, the compressed size when
 * compressing, and the Restore action of a quarantined file. They stay the same
 * objects between renders unless what they show changes.
 */
export function useAudioResultColumns(c: AudioConvertController, compress: boolean, restoringIds: string[]): ResultColumnOptions<AudioResultRow & { detail: string }> {
  return useMemo((): ResultColumnOptions<AudioResultRow & { detail: string }> => {
    const sizeColumn: ColumnDef<AudioResultRow & { detail: string }, unknown>[] = compress
      ? [
          {
            id: "size",
            header: "Size",
            accessorFn: (row) => row.compression?.outputSizeBytes ?? -1,
            size: 200,
            minSize: 120,
            maxSize: 320,
            cell: ({ row }) => <span className="tabular-nums text-xs">{compressSizeText(row.original) ?? "-"}</span>,
          },
        ]
      : [];
    return {
      getStatusPresentation: (row) => resultStatusPresentation(row),
      renderOutputCell: (row) =>
        row.status === "completed" ? (
          <span className="ph-no-capture truncate">{row.outputFile}</span>
        ) : row.status === "failed" && row.quarantinedOutputFile ? (
          <span className="ph-no-capture grid text-xs">
            <span>Quarantined copy</span>
            <span className="truncate">{row.quarantinedOutputFile}</span>
            <span className="text-muted-foreground">Planned output: {row.outputFile}</span>
          </span>
        ) : (
          <span className="ph-no-capture grid text-xs">
            <span className="text-muted-foreground">Planned output</span>
            <span className="truncate">{row.outputFile}</span>
          </span>
        ),
      renderDetail: (row) => (
        <span className="grid gap-1 text-xs">
          <span>
            {row.detail}
            {row.quarantinedOutputFile ? ` ${QUARANTINE_NOTE}` : ""}
          </span>
          <span className="flex flex-wrap gap-1">
            {resultBadges(row).map((badge) => (
              <Badge key={badge.label} variant={badge.tone}>
                {badge.label}
              </Badge>
            ))}
          </span>
        </span>
      ),
      extraColumns: [
        ...sizeColumn,
        {
          id: "actions",
          header: "Actions",
          meta: { pinEnd: true },
          accessorFn: (row) => (row.quarantinedOutputFile ? 0 : 1),
          cell: ({ row }) =>
            row.original.quarantinedOutputFile ? (
              <Button size="xs" variant="outline" disabled={restoringIds.includes(row.original.id)} onClick={() => void c.restoreQuarantined(row.original)}>
                {restoringIds.includes(row.original.id) ? "Restoring…" : "Restore"}
              </Button>
            ) : (
              "-"
            ),
        },
      ],
    };
  }, [c, compress, restoringIds]);
}
