import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Checkbox, Collapsible, CollapsiblePanel, CollapsibleTrigger, Progress } from "../../../components/ui/controls";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "../../../components/ui/table";
import { PathLink } from "../../../components/PathText";
import { Spinner } from "../../../components/ui/spinner";
import { openFolderInNative } from "../../../lib/nativeOpen";
import { baseName } from "../../../lib/paths";
import { useT, type TranslateFn } from "../../i18n";
import type { IconMakerController, IconMakerState } from "./controller";
import { messageText } from "./pickers";
import { progressLabel, progressPercent, sizeCounts, TARGET_DISPLAY_ORDER, TARGET_INFO, targetLabel, type IconSetResult } from "./model";

interface StepProps {
  c: IconMakerController;
  s: IconMakerState;
}

function PreflightBlock({ c, s, t }: StepProps & { t: TranslateFn }) {
  if (s.preflightBusy) {
    return (
      <p className="flex items-center gap-2 text-sm text-muted-foreground" data-slot="preflight-busy">
        <Spinner className="size-4" />
        {t("icons.preflight.busy")}
      </p>
    );
  }
  if (s.preflightError) {
    return (
      <Alert variant="error" data-slot="preflight-error">
        <AlertTitle>{t("icons.preflight.errorTitle")}</AlertTitle>
        <AlertDescription>{s.preflightError}</AlertDescription>
      </Alert>
    );
  }
  if (!s.preflight) return null;
  const { answer } = s.preflight;
  const { requested, missing } = sizeCounts(answer.targets);
  const usable = requested - missing;
  return (
    <div className="grid gap-2" data-slot="preflight">
      <p className="text-sm">
        {t("icons.preflight.summary", { width: answer.sourceWidth, height: answer.sourceHeight, requested, count: answer.targets.length })}
      </p>
      {s.allowUpscale && <p className="text-sm text-muted-foreground">{t("icons.preflight.upscaling")}</p>}
      {missing > 0 ? (
        <Alert variant="warning" data-slot="preflight-missing">
          <AlertTitle>{t("icons.preflight.missingTitle", { missing })}</AlertTitle>
          <AlertDescription className="grid gap-2">
            <span>{t("icons.preflight.missingBody", { usable, requested })}</span>
            <ul className="grid gap-0.5">
              {answer.targets
                .filter((target) => target.missingSizes.length > 0)
                .map((target) => (
                  <li key={target.target}>
                    {targetLabel(t, target.target)}
                    {t("icons.preflight.missingJoin")}
                    {target.missingSizes.join(", ")}px
                  </li>
                ))}
            </ul>
            <div className="flex flex-wrap gap-2">
              <Button variant="outline" size="sm" onClick={() => c.goTo("source")}>
                {t("icons.preflight.chooseLarger")}
              </Button>
              <Button variant="outline" size="sm" onClick={() => c.setAllowUpscale(true)}>
                {t("icons.preflight.allowUpscaling")}
              </Button>
            </div>
            <label className="flex items-center gap-2">
              <Checkbox checked={s.partialAcknowledged} onCheckedChange={(on) => c.setPartialAcknowledged(on === true)} />
              {t("icons.preflight.partial", { usable, missing })}
            </label>
          </AlertDescription>
        </Alert>
      ) : (
        <p className="text-sm text-success" data-slot="preflight-ok">
          {t("icons.preflight.allOk")}
        </p>
      )}
    </div>
  );
}

function ResultCard({ result, t }: { result: IconSetResult; t: TranslateFn }) {
  const { requested, missing } = sizeCounts(result.sizeSummary);
  const written = new Set(result.outputs.map((output) => output.target)).size;
  const incompleteTargets = new Set((result.sizeSummary ?? []).filter((r) => r.missingSizes.length > 0).map((r) => r.target));
  return (
    <Card data-slot="icon-results">
      <CardHeader>
        <CardTitle>{t("icons.result.title")}</CardTitle>
      </CardHeader>
      <CardPanel className="grid gap-3">
        <p className="text-sm">
          {requested > 0 ? t("icons.result.rendered", { usable: requested - missing, requested }) : ""}
          {t(written === 1 ? "icons.result.writtenOne" : "icons.result.writtenMany", { count: written })}
        </p>
        {result.outputs.length > 0 && (
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>{t("icons.result.target")}</TableHead>
                <TableHead>{t("icons.result.path")}</TableHead>
                <TableHead>{t("icons.result.files")}</TableHead>
                <TableHead>{t("icons.result.status")}</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {result.outputs.map((output, index) => (
                <TableRow key={`${output.target}-${index}`} data-target={output.target}>
                  <TableCell>{targetLabel(t, output.target)}</TableCell>
                  <TableCell className="max-w-80">
                    <PathLink path={output.path} kind="folder" />
                  </TableCell>
                  <TableCell>{output.files?.length ?? 1}</TableCell>
                  <TableCell>{incompleteTargets.has(output.target) ? t("icons.result.incomplete") : t("icons.result.writtenStatus")}</TableCell>
                </TableRow>
              ))}
            </TableBody>
          </Table>
        )}
        {result.warnings.length > 0 && (
          <Alert variant="warning" data-slot="icon-warnings">
            <AlertTitle>{missing > 0 ? t("icons.result.missingTitle", { missing }) : t("icons.result.warningsTitle")}</AlertTitle>
            <AlertDescription>
              <Collapsible defaultOpen={false}>
                <CollapsibleTrigger className="text-left text-sm underline-offset-2 hover:underline">
                  {t("icons.result.details", { count: result.warnings.length })}
                </CollapsibleTrigger>
                <CollapsiblePanel>
                  <ul className="mt-2 grid list-disc gap-1 pl-5 text-xs">
                    {result.warnings.map((warning, index) => (
                      <li key={index}>{warning}</li>
                    ))}
                  </ul>
                </CollapsiblePanel>
              </Collapsible>
            </AlertDescription>
          </Alert>
        )}
      </CardPanel>
    </Card>
  );
}

export function IconReviewStep({ c, s }: StepProps) {
  const t = useT();
  const done = s.status === "done";
  const chips = TARGET_DISPLAY_ORDER.filter((target) => s.targets.includes(target));
  return (
    <div className="grid gap-4">
      <Card>
        <CardHeader className="grid gap-1">
          <CardTitle>{done ? t("icons.review.writtenTitle") : t("icons.review.planTitle")}</CardTitle>
          <CardDescription>{done ? t("icons.review.writtenDescription") : t("icons.review.planDescription")}</CardDescription>
        </CardHeader>
        <CardPanel className="grid gap-3">
          <dl className="grid gap-2 text-sm sm:grid-cols-[10rem_1fr]">
            <dt className="font-medium">{t("icons.sourceImage")}</dt>
            <dd className="ph-no-capture min-w-0 truncate" title={s.sourcePath}>
              {baseName(s.sourcePath)}
            </dd>
            <dt className="font-medium">{t("icons.outputFolder")}</dt>
            <dd className="ph-no-capture min-w-0 truncate" title={s.outputDir}>
              {s.outputDir}
            </dd>
            <dt className="font-medium">{t("icons.review.targets")}</dt>
            <dd className="grid gap-2">
              <span>{t(s.targets.length === 1 ? "icons.review.platformsOne" : "icons.review.platformsMany", { count: s.targets.length })}</span>
              <span className="flex flex-wrap gap-1.5">
                {chips.map((target) => (
                  <Badge key={target} variant="outline">
                    {t(TARGET_INFO[target].labelKey)}
                    {TARGET_INFO[target].hint && <span className="ml-1 font-mono text-muted-foreground">{TARGET_INFO[target].hint}</span>}
                  </Badge>
                ))}
              </span>
            </dd>
          </dl>
          {!done && <PreflightBlock c={c} s={s} t={t} />}
          {!done && <p className="text-xs text-muted-foreground">{t("icons.review.note")}</p>}
          {done && s.outputDir.trim() !== "" && (
            <div>
              <Button variant="outline" onClick={() => void openFolderInNative(s.outputDir)}>
                {t("icons.openOutput")}
              </Button>
            </div>
          )}
        </CardPanel>
      </Card>
      {s.status === "running" && s.progress && (
        <Card data-slot="icon-progress">
          <CardPanel className="grid gap-2 pt-4">
            <div className="flex items-center justify-between gap-3 text-sm">
              <span className="font-medium">{progressLabel(t, s.progress)}</span>
              <span>{progressPercent(s.progress)}%</span>
            </div>
            <Progress value={progressPercent(s.progress)} />
            {s.progress.detail && <p className="ph-no-capture truncate text-xs text-muted-foreground">{s.progress.detail}</p>}
          </CardPanel>
        </Card>
      )}
      {s.generationError && (
        <Alert variant="error" data-slot="generation-error">
          <AlertTitle>{t("icons.error.generationTitle")}</AlertTitle>
          <AlertDescription>{messageText(t, s.generationError)}</AlertDescription>
        </Alert>
      )}
      {s.result && <ResultCard result={s.result} t={t} />}
    </div>
  );
}
