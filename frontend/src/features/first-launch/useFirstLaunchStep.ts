import { useAnalyticsSettings } from "../analytics";
import { pendingFirstLaunchStep, type FirstLaunchStep } from "./model";
import { useTermsAccepted } from "./useTermsAccepted";

/** The first-launch step that is pending now, recomputed after every answer. */
export function useFirstLaunchStep(): FirstLaunchStep | null {
  const { accepted } = useTermsAccepted();
  const analytics = useAnalyticsSettings();
  return pendingFirstLaunchStep({ termsAccepted: accepted, consentResolved: analytics.consentResolved, analyticsAvailable: analytics.isAvailable });
}
