import type { ReactNode } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { WizardNavBar, type WizardBack, type WizardNext } from "../../../components/WizardNavBar";
import { useT } from "../../i18n";
import { stepperPercent, type StepperStep } from "../model/steps";

export interface WizardNav {
  hint?: string;
  back?: WizardBack;
  next?: WizardNext;
  startSlot?: ReactNode;
}

export interface WizardChrome {
  steps: StepperStep[];
  activeIndex: number;
  caption?: string;
  showStepper: boolean;
  heading: { title: string; subtitle?: string };
  startSlot?: ReactNode;
  nav: WizardNav;
}

export function WizardStepper({ steps, activeIndex, caption }: { steps: StepperStep[]; activeIndex: number; caption?: string }) {
  if (steps.length === 0) return null;
  const percent = stepperPercent(activeIndex, steps.length);
  return (
    <div className="grid gap-1">
      {caption && <p className="text-xs text-muted-foreground">{caption}</p>}
      <div
        role="progressbar"
        aria-label={caption ?? "Wizard progress"}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
        className="h-1 overflow-hidden rounded-full bg-muted"
      >
        <div className="h-full bg-primary transition-[width]" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

/** The frame every module's wizard shares: error banner, stepper and heading, the step, the navigation bar. */
export function WizardFrame({
  step,
  runtimeError,
  hideErrorOnResults = true,
  chrome,
  children,
}: {
  step: string;
  isSetupView?: boolean;
  runtimeError?: string | null;
  hideErrorOnResults?: boolean;
  chrome: WizardChrome;
  children: ReactNode;
}) {
  const t = useT();
  const showError = Boolean(runtimeError) && !(step === "results" && hideErrorOnResults);
  return (
    <section className="flex h-full min-h-0 flex-col">
      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-6">
        {showError && (
          <Alert variant="error">
            <AlertTitle>{t("error.title")}</AlertTitle>
            <AlertDescription className="whitespace-pre-line">{runtimeError}</AlertDescription>
          </Alert>
        )}
        <header className="grid gap-3">
          {chrome.showStepper && <WizardStepper steps={chrome.steps} activeIndex={chrome.activeIndex} caption={chrome.caption} />}
          <div className="flex flex-wrap items-start justify-between gap-3">
            <div className="grid gap-1">
              <h1 className="text-2xl font-semibold tracking-tight">{chrome.heading.title}</h1>
              {chrome.heading.subtitle && <p className="text-sm text-muted-foreground">{chrome.heading.subtitle}</p>}
            </div>
            {chrome.startSlot}
          </div>
        </header>
        {children}
      </div>
      <WizardNavBar hint={chrome.nav.hint} back={chrome.nav.back} next={chrome.nav.next} startSlot={chrome.nav.startSlot} />
    </section>
  );
}
