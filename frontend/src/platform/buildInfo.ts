// Values fixed at build time from scripts/build-profile and package.json.

export interface CompiledBuildProfile {
  productName: string;
  identifier: string;
  modules: string;
  channel: string;
  appDataNamespace: string;
}

declare const __NORVO_BUILD_PROFILE__: CompiledBuildProfile;
declare const __NORVO_APP_VERSION__: string;

export const buildProfile: CompiledBuildProfile = __NORVO_BUILD_PROFILE__;
export const appVersion: string = __NORVO_APP_VERSION__;

// Developer builds (VITE_NORVO_DEV_BUILD=1) add the developer tools; the
// shipped build leaves the switch off and the condition is false at build time.
export const isDevBuild: boolean = import.meta.env.VITE_NORVO_DEV_BUILD === "1";
