import { useEffect } from "react";
import { Button } from "../../../../components/ui/button";
import { Card, CardAction, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../../components/ui/card";
import { useT } from "../../../i18n";
import { historyChanges } from "../../metadata/metadataFlow";
import type { MetadataEditor } from "../../metadata/useMetadataController";

/** The log of metadata writes, from which one can be reverted. */
export function HistoryStep({ editor }: { editor: MetadataEditor }) {
  const c = editor.controller;
  const t = useT();
  useEffect(() => {
    void c.refreshHistory();
  }, [c]);
  return (
    <>
      <Card data-slot="metadata-history">
        <CardHeader>
          <CardTitle>{t("metadata.history")}</CardTitle>
          <CardDescription>Append-only log of metadata writes. Revert restores previous tags (and the file backup, when one was captured).</CardDescription>
          <CardAction>
            <Button size="sm" variant="outline" onClick={() => void c.refreshHistory()}>
              Refresh
            </Button>
          </CardAction>
        </CardHeader>
        <CardPanel>
          {c.history.length === 0 ? (
            <p className="text-sm text-muted-foreground">No history entries yet.</p>
          ) : (
            <div className="max-h-[60vh] overflow-auto rounded-md border">
              <table className="w-full text-sm">
                <thead className="sticky top-0 bg-muted text-left text-xs">
                  <tr>
                    <th className="p-2">When</th>
                    <th className="p-2">File</th>
                    <th className="p-2">Mode</th>
                    <th className="p-2">Changed fields</th>
                    <th className="p-2">Revert</th>
                  </tr>
                </thead>
                <tbody>
                  {c.history.map((entry) => (
                    <tr key={entry.id} className="border-t align-top" data-slot="metadata-history-row">
                      <td className="p-2 whitespace-nowrap">{new Date(entry.ts).toLocaleString()}</td>
                      <td className="p-2 font-mono text-xs break-all">{entry.file}</td>
                      <td className="p-2">{entry.mode}</td>
                      <td className="p-2">{historyChanges(entry.prevTags, entry.newTags)}</td>
                      <td className="p-2">
                        <Button size="sm" variant="outline" aria-label={`Revert ${entry.file}`} onClick={() => void c.revert(entry.id)}>
                          Revert
                        </Button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </CardPanel>
      </Card>
      <div>
        <Button variant="outline" onClick={() => c.setStep("review-write")}>
          {t("common.back")}
        </Button>
      </div>
    </>
  );
}
