// The analytics vendor's client in its variant that never loads outside
// scripts (the page's security policy allows none), with the session
// recorder bundled in so recording needs no download either.
import posthog from "posthog-js/no-external";
import "posthog-js/dist/lazy-recorder";

export default posthog;
