import { useCallback, useEffect, useReducer } from "react";
import { isProductAvailable } from "../../registry";
import { useFlowStore } from "../../jobs";
import type { DuplicateAnalysisJob } from "../controller/catalogApi";
import type { CatalogScanResult } from "../model/discover";
import { CatalogReviewScreen } from "./CatalogReviewScreen";
import { CLEAN_UP_TABS, ORGANIZE_TABS, type ReviewStage, type ReviewTab } from "./reviewModel";

/** A review stage over the catalog flow's scan result and initial tab. */
export function CatalogReviewRoute({ stage, navigate }: { stage: ReviewStage; navigate: (path: string) => void }) {
  const flow = useFlowStore("cleanup");
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => flow.subscribeAny(redraw), [flow]);
  const scanResult = flow.get<CatalogScanResult | null>("scanResult", null);
  const initialTab = flow.get<ReviewTab | null>("reviewInitialTab", null);
  const consumed = useCallback(() => flow.set("reviewInitialTab", null), [flow]);
  const duplicateAnalysis = flow.get<DuplicateAnalysisJob | null>("duplicateAnalysis", null);
  return (
    <CatalogReviewScreen
      stage={stage}
      allowedTabs={stage === "Clean Up" ? CLEAN_UP_TABS : ORGANIZE_TABS}
      scanResult={scanResult}
      onNewScan={() => flow.set("scanResult", null)}
      onResultChange={(result) => flow.set("scanResult", result)}
      navigate={navigate}
      initialTab={initialTab}
      onInitialTabConsumed={consumed}
      audioPresent={isProductAvailable("audio")}
      duplicateAnalysis={duplicateAnalysis}
    />
  );
}
