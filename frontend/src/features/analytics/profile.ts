import { buildProfile } from "../../platform/buildInfo";

// The common facts every event carries. The shell replaces the defaults once
// it knows the suite profile and the installed version.

interface AnalyticsProfile {
  buildProfileId: string;
  productName: string;
  appVersion: string;
}

const profile: AnalyticsProfile = {
  buildProfileId: "norvo-suite",
  productName: buildProfile.productName,
  appVersion: "1.0.0-beta.6",
};

export function analyticsProfile(): Readonly<AnalyticsProfile> {
  return profile;
}

export function setAnalyticsSuiteProfile(buildProfileId: string, productName: string): void {
  profile.buildProfileId = buildProfileId;
  profile.productName = productName;
}

/** The installed version as the shell reports it; it replaces the compiled one in every later event. */
export function setAnalyticsAppVersion(version: string): void {
  if (version.trim() !== "") profile.appVersion = version;
}
