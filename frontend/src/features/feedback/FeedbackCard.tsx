import { useEffect, useId, useState, useSyncExternalStore } from "react";
import { SettingsChoiceGroup, SettingsSectionCard } from "../../components/PageHeader";
import { Button } from "../../components/ui/button";
import { Input } from "../../components/ui/controls";
import { useAnalyticsSettings } from "../analytics";
import { useT } from "../i18n";
import { feedbackOrigin, subscribeFeedbackOrigin } from "./config";
import { sendFeedback } from "./sendFeedback";
import {
  FeedbackSendError,
  FeedbackUnavailableError,
  FeedbackValidationError,
  MAX_EMAIL_LENGTH,
  MAX_MESSAGE_LENGTH,
  replyEmailProblem,
  type FeedbackCategory,
} from "./validation";

export const THANKS_SHOWN_MS = 3000;

export interface FeedbackCardProps {
  send?: typeof sendFeedback;
}

function useFeedbackOrigin(): string | null {
  return useSyncExternalStore(subscribeFeedbackOrigin, feedbackOrigin, feedbackOrigin);
}

/** The feedback form; the whole card is kept out of session recordings. */
export function FeedbackCard({ send = sendFeedback }: FeedbackCardProps) {
  const t = useT();
  const ids = useId();
  const origin = useFeedbackOrigin();
  const { isActive } = useAnalyticsSettings();
  const [category, setCategory] = useState<FeedbackCategory>("bug");
  const [email, setEmail] = useState("");
  const [message, setMessage] = useState("");
  const [sending, setSending] = useState(false);
  const [thanks, setThanks] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!thanks) return;
    const timer = setTimeout(() => setThanks(false), THANKS_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [thanks]);

  const emailProblem = replyEmailProblem(email);
  const trimmedLength = message.trim().length;
  const canSend = origin !== null && isActive && trimmedLength >= 1 && trimmedLength <= MAX_MESSAGE_LENGTH && emailProblem === null && !sending;
  const description = !origin
    ? t("settings.feedbackDescriptionUnavailable")
    : isActive
      ? t("settings.feedbackDescriptionAvailable")
      : t("settings.feedbackDescriptionRequiresAnalytics");

  const submit = async () => {
    setSending(true);
    setFailure(null);
    setThanks(false);
    try {
      await send({ category, message, replyEmail: email });
      setMessage("");
      setEmail("");
      setThanks(true);
    } catch (error) {
      const own = error instanceof FeedbackValidationError || error instanceof FeedbackUnavailableError || error instanceof FeedbackSendError;
      setFailure(own ? error.message : t("settings.feedbackSendFailed"));
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="ph-no-capture" data-slot="feedback-card">
      <SettingsSectionCard title={t("settings.feedbackTitle")} description={description}>
        <form
          className="grid gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            if (canSend) void submit();
          }}
        >
          <div className="grid gap-2">
            <span className="text-sm font-medium">{t("settings.feedbackCategory")}</span>
            <SettingsChoiceGroup
              name={`${ids}-category`}
              inline
              value={category}
              onChange={setCategory}
              choices={[
                { value: "bug", label: t("settings.feedbackBug") },
                { value: "suggestion", label: t("settings.feedbackSuggestion") },
              ]}
            />
          </div>
          <label className="grid gap-1 text-sm">
            <span className="font-medium">
              {t("settings.feedbackReplyEmail")} <span className="font-normal text-muted-foreground">({t("common.optional")})</span>
            </span>
            <Input
              type="email"
              aria-label={t("settings.feedbackReplyEmail")}
              aria-invalid={emailProblem !== null}
              aria-describedby={emailProblem ? `${ids}-email-problem` : undefined}
              autoComplete="email"
              maxLength={MAX_EMAIL_LENGTH}
              value={email}
              onChange={(event) => setEmail(event.currentTarget.value)}
            />
            {emailProblem && (
              <span id={`${ids}-email-problem`} className="text-xs text-destructive">
                {emailProblem}
              </span>
            )}
          </label>
          <label className="grid gap-1 text-sm">
            <span className="font-medium">{t("settings.feedbackMessage")}</span>
            <textarea
              aria-label={t("settings.feedbackMessage")}
              rows={5}
              maxLength={MAX_MESSAGE_LENGTH}
              placeholder={t("settings.feedbackPlaceholder")}
              value={message}
              onChange={(event) => setMessage(event.currentTarget.value)}
              className="w-full resize-y rounded-md border bg-background p-2 text-sm shadow-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/40"
            />
          </label>
          <div className="flex flex-wrap items-center gap-3">
            <Button type="submit" disabled={!canSend}>
              {sending ? t("settings.sending") : t("settings.sendFeedback")}
            </Button>
            {thanks && (
              <span role="status" className="text-sm">
                {t("settings.feedbackThanks")}
              </span>
            )}
            {failure && (
              <span role="alert" className="text-sm text-destructive">
                {failure}
              </span>
            )}
          </div>
        </form>
      </SettingsSectionCard>
    </div>
  );
}
