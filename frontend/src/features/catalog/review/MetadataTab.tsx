import { useState } from "react";
import { PathDisplayProvider, PathLinkText } from "../../../components/PathText";
import { Button } from "../../../components/ui/button";
import { Card, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { PresetControls, type PresetLibraryClient } from "../../presets";
import { userErrorMessage } from "../../sidecar";
import type { CatalogScanResult } from "../model/discover";
import { readCatalogSettings } from "../model/settings";
import { TabApplyResult } from "./ApplyResultCard";
import { ApplyErrorCard, useMounted } from "./findingShared";
import { percent, sliderValue } from "./findingModel";
import { outcomeOfLevelApply } from "./levelModel";
import {
  DEFAULT_METADATA_FLOOR,
  floorFromPreset,
  meetsFloor,
  metadataFixes,
  metadataItemIds,
  metadataPage,
  metadataPageCount,
  metadataPageLine,
  METADATA_PAGE_SIZE,
  proposalsAtFloor,
  reduceScanByMetadata,
  tagValueText,
  writtenPaths,
} from "./metadataModel";
import { markCatalogApplied, type CatalogReviewApi } from "./reviewApi";
import { journalBaseDirOption, type ApplyOutcome, type MetadataProposal } from "./reviewModel";

type MetadataApi = Pick<CatalogReviewApi, "applyMetadataFixes" | "catalogMarkApplied" | "revertApplyJournal">;

/**
 * One metadata apply: stores the outcome, then hands back the scan result
 * without the files the tool reports written and marks only their metadata
 * items, so a skipped file stays listed. Answers after the tab has left the
 * screen are dropped.
 */
function useMetadataApply(api: MetadataApi, scanResult: CatalogScanResult | null, onApplied: (reduced: CatalogScanResult | null) => void) {
  const mounted = useMounted();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<ApplyOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async (fixes: ReturnType<typeof metadataFixes>) => {
    setBusy(true);
    setError(null);
    try {
      const reply = await api.applyMetadataFixes({ fixes, ...journalBaseDirOption(readCatalogSettings()) });
      if (!mounted.current) return;
      setOutcome(outcomeOfLevelApply(reply));
      const done = writtenPaths(reply);
      if (reply.ok > 0) {
        // The items close before the review reloads, or the reload would list them again.
        try {
          await markCatalogApplied(api, metadataItemIds(done), []);
        } finally {
          onApplied(reduceScanByMetadata(scanResult, done));
        }
      }
    } catch (failure) {
      if (mounted.current) setError(userErrorMessage(failure, "cleanup-metadata-apply"));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  return { busy, outcome, error, run };
}

function fileName(path: string): string {
  return path.split(/[\\/]/).pop() || path;
}

function ProposalCard({ proposal, floor }: { proposal: MetadataProposal; floor: number }) {
  return (
    <Card data-slot="metadata-proposal">
      <CardHeader>
        <CardTitle>{fileName(proposal.path)}</CardTitle>
        <div className="text-sm text-muted-foreground">
          <PathLinkText path={proposal.path} />
          {` · mean confidence ${percent(proposal.meanConfidence)}`}
        </div>
      </CardHeader>
      <CardPanel className="grid gap-2 text-sm">
        <table className="w-full text-left">
          <thead>
            <tr>
              <th>Field</th>
              <th>Current</th>
              <th>Proposed</th>
              <th>Conf.</th>
              <th>Reason</th>
            </tr>
          </thead>
          <tbody>
            {proposal.diffs.map((diff) => (
              <tr key={diff.field} data-below-floor={meetsFloor(diff, floor) ? undefined : "true"} className={meetsFloor(diff, floor) ? undefined : "opacity-50"}>
                <td>{diff.field}</td>
                <td>{tagValueText(diff.current)}</td>
                <td>{tagValueText(diff.proposed)}</td>
                <td className="tabular-nums">{percent(diff.confidence)}</td>
                <td>{diff.reason}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {proposal.warnings.length > 0 && (
          <ul className="list-disc pl-5 text-warning">
            {proposal.warnings.map((warning, index) => (
              <li key={index}>{warning}</li>
            ))}
          </ul>
        )}
      </CardPanel>
    </Card>
  );
}

export interface MetadataTabProps {
  proposals: MetadataProposal[];
  scanResult: CatalogScanResult | null;
  api: MetadataApi;
  onApplied: (reduced: CatalogScanResult | null) => void;
  presetClient?: PresetLibraryClient;
}

export function MetadataTab({ proposals, scanResult, api, onApplied, presetClient }: MetadataTabProps) {
  const { busy, outcome, error, run } = useMetadataApply(api, scanResult, onApplied);
  const [floor, setFloor] = useState(DEFAULT_METADATA_FLOOR);
  const [page, setPage] = useState(1);
  const matching = proposalsAtFloor(proposals, floor);
  const pages = metadataPageCount(matching.length);
  const shownPage = Math.min(page, pages);
  const shown = metadataPage(matching, shownPage);

  const changeFloor = (next: number) => {
    setFloor(next);
    setPage(1);
  };
  const apply = () => {
    if (matching.length === 0) return;
    void run(metadataFixes(proposals, floor));
  };

  const result = outcome && <TabApplyResult key="apply-result" outcome={outcome} error={error} api={api} onUndone={() => onApplied(null)} />;
  const errorCard = result ?? (error && <ApplyErrorCard key="apply-error" error={error} />);

  if (proposals.length === 0) {
    return (
      <div className="grid gap-3" data-slot="metadata-tab">
        <p className="text-sm text-muted-foreground">No metadata changes proposed. Either everything looks fine or the metadata category was disabled.</p>
        {errorCard}
      </div>
    );
  }
  return (
    <div className="grid gap-3" data-slot="metadata-tab">
      <PresetControls
        operation="cleanup.metadata"
        settings={{ confidenceFloor: floor }}
        onApply={(settings) => changeFloor(floorFromPreset(floor, settings))}
        disabled={busy}
        {...(presetClient ? { client: presetClient } : {})}
      />
      <Card>
        <CardHeader>
          <CardTitle>Apply metadata fixes</CardTitle>
        </CardHeader>
        <CardPanel className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            Confidence floor
            <input
              type="range"
              min={0}
              max={1}
              step={0.05}
              value={floor}
              aria-label="Metadata confidence floor"
              disabled={busy}
              onChange={(event) => changeFloor(sliderValue(Number(event.target.value)))}
            />
            <span className="tabular-nums">{percent(floor)}</span>
          </label>
          <Button size="sm" disabled={busy || matching.length === 0} onClick={apply}>
            {busy ? "Applying…" : `Apply to ${matching.length}`}
          </Button>
        </CardPanel>
      </Card>
      {errorCard}
      {matching.length === 0 ? (
        <p className="text-sm text-muted-foreground">No proposals meet the current confidence floor.</p>
      ) : (
        <PathDisplayProvider paths={shown.map((proposal) => proposal.path)}>
          {shown.map((proposal) => (
            <ProposalCard key={proposal.path} proposal={proposal} floor={floor} />
          ))}
          <div className="flex flex-wrap items-center gap-2 text-sm">
            <span>{metadataPageLine(shownPage, matching.length)}</span>
            {matching.length > METADATA_PAGE_SIZE && (
              <>
                <Button size="sm" variant="outline" disabled={shownPage <= 1} onClick={() => setPage(shownPage - 1)}>
                  Previous
                </Button>
                <Button size="sm" variant="outline" disabled={shownPage >= pages} onClick={() => setPage(shownPage + 1)}>
                  Next
                </Button>
              </>
            )}
          </div>
        </PathDisplayProvider>
      )}
    </div>
  );
}
