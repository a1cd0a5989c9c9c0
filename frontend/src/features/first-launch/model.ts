export type FirstLaunchStep = "terms" | "analytics";

export interface FirstLaunchFacts {
  termsAccepted: boolean;
  consentResolved: boolean;
  analyticsAvailable: boolean;
}

/**
 * The one step the dialog shows, or null when nothing is pending: the
 * welcome until the terms are accepted, then the analytics question while a
 * build with analytics has no answer yet.
 */
export function pendingFirstLaunchStep({ termsAccepted, consentResolved, analyticsAvailable }: FirstLaunchFacts): FirstLaunchStep | null {
  if (!termsAccepted) return "terms";
  if (analyticsAvailable && !consentResolved) return "analytics";
  return null;
}
