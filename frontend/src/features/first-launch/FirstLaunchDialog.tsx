import { AlertDialog as AlertDialogPrimitive } from "@base-ui/react/alert-dialog";
import { ChartColumn, Check, LogOut } from "lucide-react";
import { useState } from "react";
import { LogoTitle } from "../../components/PageHeader";
import { Button } from "../../components/ui/button";
import { Checkbox } from "../../components/ui/controls";
import { Tooltip } from "../../components/ui/tooltip";
import { cn } from "../../lib/cn";
import { SUITE_LINKS } from "../../lib/suiteLinks";
import { openExternalUrl } from "../../platform/openExternalUrl";
import { useT } from "../i18n";
import type { FirstLaunchStep } from "./model";
import { useTermsAccepted } from "./useTermsAccepted";

/** What the dialog needs of the analytics settings hook. */
export interface FirstLaunchAnalytics {
  isAvailable: boolean;
  consentResolved: boolean;
  resolveConsent: (enabled: boolean, replay?: boolean) => void;
}

export interface FirstLaunchDialogProps {
  step: FirstLaunchStep | null;
  analytics: FirstLaunchAnalytics;
  productName: string;
  /** Closes the window through the close guard. */
  onQuit: () => void;
}

function ConsentBoxes({ analytics, replay, onAnalytics, onReplay }: { analytics: boolean; replay: boolean; onAnalytics: (on: boolean) => void; onReplay: (on: boolean) => void }) {
  const t = useT();
  return (
    <div className="grid gap-3 text-left">
      <Tooltip content={t("firstLaunch.analyticsTooltip")}>
        <label className="flex items-center gap-2 text-sm">
          <Checkbox checked={analytics} onCheckedChange={(on) => onAnalytics(on === true)} />
          {t("firstLaunch.analyticsCheckbox")}
        </label>
      </Tooltip>
      <Tooltip content={t("firstLaunch.sessionReplayTooltip")}>
        <label className={cn("flex items-center gap-2 text-sm", !analytics && "opacity-60")}>
          <Checkbox checked={replay} disabled={!analytics} onCheckedChange={(on) => onReplay(on === true)} />
          {t("firstLaunch.sessionReplayCheckbox")}
        </label>
      </Tooltip>
    </div>
  );
}

function WelcomeStep({ productName, askConsent, onStart, onQuit }: { productName: string; askConsent: boolean; onStart: (analytics: boolean, replay: boolean) => void; onQuit: () => void }) {
  const t = useT();
  const [analytics, setAnalytics] = useState(true);
  const [replay, setReplay] = useState(true);
  return (
    <>
      <div className="grid justify-items-center gap-2 px-6 pt-8 pb-4 text-center">
        <LogoTitle as="p" tone="hero">
          {productName}
        </LogoTitle>
        <h2 className="text-lg font-semibold">{t("firstLaunch.welcome")}</h2>
      </div>
      <div className="grid justify-items-center gap-5 px-6 pb-6">
        {askConsent && <ConsentBoxes analytics={analytics} replay={replay} onAnalytics={setAnalytics} onReplay={setReplay} />}
        <Button variant="proceed" size="xl" onClick={() => onStart(analytics, replay)}>
          {t("firstLaunch.getStarted")}
        </Button>
      </div>
      <div className="flex items-center justify-between gap-3 border-t bg-muted/60 px-5 py-3">
        <nav aria-label={t("firstLaunch.legal")} className="flex items-center gap-2 text-sm">
          <LegalLink href={SUITE_LINKS.terms}>{t("firstLaunch.terms")}</LegalLink>
          <span aria-hidden="true" className="text-muted-foreground">
            ·
          </span>
          <LegalLink href={SUITE_LINKS.privacy}>{t("firstLaunch.privacy")}</LegalLink>
        </nav>
        <Button variant="outline" size="sm" onClick={onQuit}>
          <LogOut /> {t("firstLaunch.quit")}
        </Button>
      </div>
    </>
  );
}

function LegalLink({ href, children }: { href: string; children: string }) {
  return (
    <a
      href={href}
      className="text-primary underline-offset-4 hover:underline"
      onClick={(event) => {
        // The page never leaves the app: the address opens in the desktop's browser.
        event.preventDefault();
        void openExternalUrl(href);
      }}
    >
      {children}
    </a>
  );
}

function AnalyticsStep({ productName, onAnswer, onQuit }: { productName: string; onAnswer: (analytics: boolean, replay: boolean) => void; onQuit: () => void }) {
  const t = useT();
  const [analytics, setAnalytics] = useState(true);
  const [replay, setReplay] = useState(true);
  const facts = ["firstLaunch.analyticsOnlyFacts", "firstLaunch.analyticsSettingsFact", "firstLaunch.analyticsNoAdsFact"];
  return (
    <>
      <div className="grid gap-1 px-6 pt-6 pb-2">
        <LogoTitle as="p">{productName}</LogoTitle>
        <h2 className="text-lg font-semibold">{t("firstLaunch.analytics")}</h2>
        <p className="text-sm text-muted-foreground">{t("firstLaunch.analyticsDescription")}</p>
      </div>
      <div className="grid gap-4 px-6 py-4">
        <div className="flex items-start gap-3">
          <ChartColumn aria-hidden="true" className="mt-0.5 size-6 shrink-0 text-primary" />
          <div className="grid gap-1">
            <h3 className="font-semibold">{t("firstLaunch.analyticsTitle")}</h3>
            <p className="text-sm text-muted-foreground">{t("firstLaunch.analyticsDescription")}</p>
          </div>
        </div>
        <ul aria-label={t("firstLaunch.analyticsFactsLabel")} className="grid gap-1.5 text-sm">
          {facts.map((key) => (
            <li key={key} className="flex items-center gap-2">
              <Check aria-hidden="true" className="size-4 shrink-0 text-success" />
              {t(key)}
            </li>
          ))}
        </ul>
        <ConsentBoxes analytics={analytics} replay={replay} onAnalytics={setAnalytics} onReplay={setReplay} />
        <div className="flex flex-wrap justify-end gap-2">
          <Button variant="outline" onClick={() => onAnswer(false, false)}>
            {t("firstLaunch.keepOff")}
          </Button>
          <Button onClick={() => onAnswer(analytics, analytics && replay)}>{t("firstLaunch.saveChoices")}</Button>
        </div>
      </div>
      <div className="flex justify-end border-t bg-muted/60 px-5 py-3">
        <Button variant="ghost" size="sm" onClick={onQuit}>
          {t("firstLaunch.quitApp")}
        </Button>
      </div>
    </>
  );
}

/**
 * The dialog that greets a new installation. It can only be completed or
 * quit: it has no close button, and Escape and presses outside it are
 * ignored because the dialog's open state follows the pending step alone.
 */
export function FirstLaunchDialog({ step, analytics, productName, onQuit }: FirstLaunchDialogProps) {
  const t = useT();
  const terms = useTermsAccepted();
  if (step === null) return null;
  const askConsent = analytics.isAvailable && !analytics.consentResolved;
  return (
    <AlertDialogPrimitive.Root open onOpenChange={() => {}}>
      <AlertDialogPrimitive.Portal>
        <AlertDialogPrimitive.Backdrop data-slot="first-launch-backdrop" className="fixed inset-0 z-50 bg-background/80 backdrop-blur-sm" />
        <AlertDialogPrimitive.Viewport className="fixed inset-0 z-50 flex items-center justify-center p-6">
          <AlertDialogPrimitive.Popup
            data-slot="first-launch"
            data-step={step}
            aria-label={t("firstLaunch.setup")}
            className="flex max-h-full w-full max-w-lg flex-col overflow-y-auto rounded-xl border bg-popover text-popover-foreground shadow-sm"
          >
            {step === "terms" ? (
              <WelcomeStep
                productName={productName}
                askConsent={askConsent}
                onQuit={onQuit}
                onStart={(on, replay) => {
                  // The consent is stored first, so accepting the terms can
                  // never leave the analytics step pending behind it.
                  if (askConsent) analytics.resolveConsent(on, replay);
                  terms.accept();
                }}
              />
            ) : (
              <AnalyticsStep productName={productName} onQuit={onQuit} onAnswer={(on, replay) => analytics.resolveConsent(on, replay)} />
            )}
          </AlertDialogPrimitive.Popup>
        </AlertDialogPrimitive.Viewport>
      </AlertDialogPrimitive.Portal>
    </AlertDialogPrimitive.Root>
  );
}
