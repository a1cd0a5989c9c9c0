import { useEffect, useState } from "react";
import { SettingsSectionCard } from "../../../components/PageHeader";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";
import { detectPlatformKind } from "../../../platform/platformKind";
import { useT } from "../../i18n";
import { useAiAssistant } from "../AiAssistantProvider";
import type { PairingReview } from "../hostApi";

// The settings card that pairs an AI assistant by code and shows the
// connection's state.

const PAIRING_CODE = /^[0-9a-f]{64}$/;

/** A field the service supplied, as text a person can read. */
export function serviceText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value && typeof value === "object" && typeof (value as { name?: unknown }).name === "string") return (value as { name: string }).name;
  return value === null || value === undefined ? "" : JSON.stringify(value);
}

function useExpired(expires: unknown): boolean {
  const limit = typeof expires === "number" ? expires : undefined;
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (limit === undefined || limit <= now) return;
    const timer = setTimeout(() => setNow(Date.now()), Math.min(limit - now + 10, 2_147_000_000));
    return () => clearTimeout(timer);
  }, [limit, now]);
  return limit !== undefined && limit <= now;
}

export function AiAssistantCard() {
  const t = useT();
  const assistant = useAiAssistant();
  const [code, setCode] = useState("");
  const [pairing, setPairing] = useState<PairingReview | null>(null);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const expired = useExpired(pairing?.expires);
  if (!assistant) return null;
  const { info, status } = assistant;

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setFailed(false);
    try {
      await action();
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  const description = detectPlatformKind() === "windows" ? t("aiAssistant.descriptionWindows") : t("aiAssistant.description");
  const statusText = t(`aiAssistant.status.${status}`);
  const failure = failed && (
    <p role="alert" className="text-sm text-destructive">
      {t("aiAssistant.setupFailed")}
    </p>
  );

  let body;
  if (!info) {
    body = null;
  } else if (!info.configured) {
    body = <p className="text-sm text-muted-foreground">{t("aiAssistant.notConfigured")}</p>;
  } else if (info.connected) {
    body = (
      <>
        <p role="status" className="text-sm font-medium">
          {statusText}
        </p>
        <p className="text-sm text-muted-foreground">{t("aiAssistant.connectedReview")}</p>
        <p className="text-sm text-muted-foreground">{t("aiAssistant.connectedStop")}</p>
        <div>
          <Button variant="destructive" disabled={busy} onClick={() => void run(() => assistant.disconnect())}>
            {t("aiAssistant.disconnect")}
          </Button>
        </div>
        {failure}
      </>
    );
  } else if (pairing) {
    body = (
      <>
        <p className="ph-no-capture text-sm">{t("aiAssistant.requestingClient", { client: serviceText(pairing.client) })}</p>
        <p className="ph-no-capture text-sm">{t("aiAssistant.callback", { callback: serviceText(pairing.callback) })}</p>
        <p className="text-sm text-muted-foreground">{t("aiAssistant.approveWarning")}</p>
        <div className="flex flex-wrap gap-2">
          <Button
            disabled={busy || expired}
            onClick={() =>
              void run(async () => {
                try {
                  await assistant.approve();
                } finally {
                  // The pairing in review is used up either way.
                  setPairing(null);
                  setCode("");
                }
              })
            }
          >
            {t("aiAssistant.approve")}
          </Button>
          <Button
            variant="outline"
            disabled={busy}
            onClick={() =>
              void run(async () => {
                setPairing(null);
                setCode("");
                await assistant.disconnect();
              })
            }
          >
            {t("aiAssistant.cancelSetup")}
          </Button>
        </div>
        {failure}
      </>
    );
  } else {
    body = (
      <>
        <p className="text-sm">{t("aiAssistant.intro")}</p>
        <ol className="grid list-decimal gap-1 pl-5 text-sm">
          <li>
            <strong>{t("aiAssistant.stepClaudeLabel")}</strong>
            {t("aiAssistant.stepClaude")}
          </li>
          <li>
            <strong>{t("aiAssistant.stepCodexLabel")}</strong>
            {t("aiAssistant.stepCodex")}
          </li>
          <li>{t("aiAssistant.stepCode")}</li>
        </ol>
        {info.connectorUrl && (
          <label className="grid gap-1 text-sm">
            <span className="font-medium">{t("aiAssistant.connectorAddress")}</span>
            <Input readOnly value={info.connectorUrl} onFocus={(event) => event.currentTarget.select()} />
          </label>
        )}
        <label className="grid gap-1 text-sm">
          <span className="font-medium">{t("aiAssistant.pairingCode")}</span>
          <Input className="ph-no-capture" value={code} autoComplete="off" spellCheck={false} onChange={(event) => setCode(event.currentTarget.value.trim())} />
        </label>
        <div>
          <Button
            disabled={busy || !PAIRING_CODE.test(code)}
            onClick={() =>
              void run(async () => {
                setPairing(await assistant.review(code));
              })
            }
          >
            {t("aiAssistant.reviewRequest")}
          </Button>
        </div>
        <p role="status" className="text-sm text-muted-foreground">
          {statusText}
        </p>
        {failure}
      </>
    );
  }

  return (
    <SettingsSectionCard title={t("aiAssistant.title")} description={description} aria-label={t("aiAssistant.title")}>
      <div className="grid gap-3">
        <p className="text-sm text-muted-foreground">{t("aiAssistant.note")}</p>
        {body}
      </div>
    </SettingsSectionCard>
  );
}
