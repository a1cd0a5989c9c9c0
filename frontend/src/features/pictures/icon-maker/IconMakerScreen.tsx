import { ImagePlus } from "lucide-react";
import { useRef, type DragEvent } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { baseName } from "../../../lib/paths";
import { isDesktopApp } from "../../../platform/bridge";
import { useDesktopDropPaths, useTestHandover, WizardFrame, type WizardChrome } from "../../convert-wizard";
import { useT, type TranslateFn } from "../../i18n";
import type { IconMakerApi, IconMakerController, IconMakerState } from "./controller";
import { IconOptionsStep } from "./IconOptionsStep";
import { IconReviewStep } from "./IconReviewStep";
import { canGenerate, generateLabel, isIncomplete, planKey, progressPercent, SOURCE_EXTENSIONS } from "./model";
import { messageText, pickIconSource } from "./pickers";
import { useIconMakerController } from "./useIconMakerController";

export interface IconMakerScreenProps {
  /** Leads "Home"; without it the first step has no way back. */
  navigate?: (path: string) => void;
  api?: IconMakerApi;
}

const STEPS = ["source", "options", "review"] as const;

function stepChrome(t: TranslateFn, s: IconMakerState, c: IconMakerController, navigate?: (path: string) => void): WizardChrome {
  const index = STEPS.indexOf(s.step);
  const generateEnabled = canGenerate({ ...s, currentPlanKey: planKey(c.plan()), partialAcknowledged: s.partialAcknowledged });
  const incomplete = s.status === "done" && s.result !== null && isIncomplete(s.result, s.targets.length);
  const base = {
    steps: [
      { id: "source" as const, label: t("icons.step.source") },
      { id: "output" as const, label: t("icons.step.options") },
      { id: "review" as const, label: t("icons.step.review") },
    ],
    activeIndex: index,
    caption: t("icons.stepCaption", { index: index + 1 }),
    showStepper: true,
  };
  if (s.step === "source") {
    return {
      ...base,
      heading: s.sourcePath
        ? { title: t("icons.source.readyTitle"), subtitle: t("icons.source.readySubtitle") }
        : { title: t("icons.source.pickTitle"), subtitle: t("icons.source.pickSubtitle") },
      nav: {
        hint: s.sourcePath ? undefined : t("icons.source.hint"),
        back: navigate ? { label: t("icons.home"), onClick: () => navigate("/") } : undefined,
        next: { label: t("icons.nextOptions"), disabled: !s.sourcePath, onClick: () => c.goTo("options") },
      },
    };
  }
  if (s.step === "options") {
    const hint = s.outputDir.trim() === "" ? t("icons.options.hintFolder") : s.targets.length === 0 ? t("icons.options.hintTargets") : undefined;
    return {
      ...base,
      heading: { title: t("icons.options.title"), subtitle: t("icons.options.subtitle") },
      nav: {
        hint,
        back: { label: t("common.back"), onClick: () => c.goTo("source") },
        next: { label: t("icons.nextReview"), disabled: hint !== undefined, onClick: () => c.goTo("review") },
      },
    };
  }
  const running = s.status === "running";
  const heading =
    s.status === "done"
      ? incomplete
        ? { title: t("icons.review.incompleteTitle"), subtitle: t("icons.review.incompleteSubtitle") }
        : { title: t("icons.review.readyTitle"), subtitle: t("icons.review.readySubtitle") }
      : { title: t("icons.review.title"), subtitle: t("icons.review.subtitle") };
  const hint = running
    ? undefined
    : s.status === "done"
      ? incomplete
        ? t("icons.review.hintIncomplete")
        : t("icons.review.hintDone")
      : t(s.targets.length === 1 ? "icons.review.hintWritesOne" : "icons.review.hintWritesMany", { count: s.targets.length });
  const percent = s.progress ? progressPercent(s.progress) : undefined;
  return {
    ...base,
    heading,
    nav: {
      hint,
      back: { label: t("common.back"), disabled: running, onClick: () => c.goTo("options") },
      next: {
        label: generateLabel(t, s.status, s.targets),
        disabled: !generateEnabled,
        busy: running,
        busyLabel: t("icons.generating"),
        onClick: () => void c.generate(),
        blockingMessage: t("icons.overlay.title"),
        blockingDetail: t("icons.overlay.detail"),
        blockingProgress: percent,
        blockingActionLabel: t("icons.cancel"),
        blockingOnAction: () => c.cancel(),
      },
    },
  };
}

function SourceStepView({ c, s, t }: { c: IconMakerController; s: IconMakerState; t: TranslateFn }) {
  const input = useRef<HTMLInputElement>(null);
  const choose = () => {
    if (isDesktopApp()) void pickIconSource(c, t).catch(() => {});
    else input.current?.click();
  };
  const browserDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    const files = Array.from(event.dataTransfer.files);
    c.dropPaths(files.map((file) => (file as File & { path?: string }).path ?? file.name));
  };
  const fileInput = (
    <input
      ref={input}
      type="file"
      hidden
      accept={SOURCE_EXTENSIONS.map((ext) => `.${ext}`).join(",")}
      onChange={(event) => {
        const files = Array.from(event.target.files ?? []);
        c.chooseFromFileInput(files.map((file) => (file as File & { path?: string }).path));
        event.target.value = "";
      }}
    />
  );
  if (s.sourcePath) {
    return (
      <Card>
        <CardHeader className="grid gap-1">
          <CardTitle>{t("icons.source.selectedTitle")}</CardTitle>
          <CardDescription>{t("icons.source.bestResults")}</CardDescription>
        </CardHeader>
        <CardPanel className="flex flex-wrap items-center gap-4">
          {s.thumbnail && <img src={s.thumbnail} alt="" className="size-20 rounded-md border object-contain" />}
          <div className="grid min-w-0 flex-1 gap-0.5">
            <span className="ph-no-capture truncate font-medium">{baseName(s.sourcePath)}</span>
            <span className="ph-no-capture truncate text-xs text-muted-foreground">{s.sourcePath}</span>
          </div>
          <Button variant="outline" onClick={choose}>
            {t("icons.changeImage")}
          </Button>
          {fileInput}
        </CardPanel>
      </Card>
    );
  }
  return (
    <div
      data-slot="icon-source-drop"
      onDragOver={(event) => event.preventDefault()}
      onDrop={browserDrop}
      className="flex flex-col items-center justify-center gap-3 rounded-xl border-2 border-dashed p-10 text-center"
    >
      <ImagePlus className="size-10 text-muted-foreground" aria-hidden />
      <p className="text-lg font-medium">{t("icons.source.dropTitle")}</p>
      <p className="text-sm text-muted-foreground">{t("icons.source.formats")}</p>
      <p className="text-sm text-muted-foreground">{t("icons.source.bestResults")}</p>
      <Button onClick={choose}>{t("icons.source.choose")}</Button>
      {fileInput}
    </div>
  );
}

export function IconMakerScreen({ navigate, api }: IconMakerScreenProps) {
  const t = useT();
  const [c, s] = useIconMakerController(api);

  useDesktopDropPaths((entries) => c.dropPaths(entries.filter((entry) => entry.kind === "file").map((entry) => entry.path)), s.step === "source" && s.status !== "running");

  // A test build's page takes the first path it is handed as the source.
  useTestHandover({ importSources: ([first]) => first && c.chooseSource(first), setOutputPath: (path) => c.setOutputDir(path) });

  return (
    <WizardFrame step={s.step} chrome={stepChrome(t, s, c, navigate)}>
      <div data-slot="icon-maker" data-step={s.step} data-status={s.status} className="grid gap-4">
        {s.fileError && (
          <Alert variant="error">
            <AlertTitle>{t("icons.error.fileTitle")}</AlertTitle>
            <AlertDescription>{messageText(t, s.fileError)}</AlertDescription>
          </Alert>
        )}
        {s.step === "source" && <SourceStepView c={c} s={s} t={t} />}
        {s.step === "options" && <IconOptionsStep c={c} s={s} />}
        {s.step === "review" && <IconReviewStep c={c} s={s} />}
      </div>
    </WizardFrame>
  );
}
