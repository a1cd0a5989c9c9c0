import { isDesktopApp } from "../../platform/bridge";
import { isDevBuild } from "../../platform/buildInfo";

/**
 * Whether module clients are mocks: a developer build running in a plain
 * browser, where no module process can be started. False in every shipped
 * build, where the condition is settled when the page is built.
 */
export function isMockMode(): boolean {
  return isDevBuild && !isDesktopApp();
}
