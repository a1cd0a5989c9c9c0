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
