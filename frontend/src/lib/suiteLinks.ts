// The suite's addresses on the web, kept in one place: the launcher's
// "Read more" and the first-launch dialog's legal links open them outside the
// application.
export const SUITE_LINKS = {
  website: "https://norvo.app/",
  terms: "https://norvo.app/terms",
  privacy: "https://norvo.app/privacy",
} as const;
