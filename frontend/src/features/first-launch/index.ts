export { FirstLaunchDialog, type FirstLaunchAnalytics, type FirstLaunchDialogProps } from "./FirstLaunchDialog";
export { pendingFirstLaunchStep, type FirstLaunchFacts, type FirstLaunchStep } from "./model";
export { useFirstLaunchStep } from "./useFirstLaunchStep";
export { useTermsAccepted, type TermsAccepted } from "./useTermsAccepted";
