import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

/** The fields of scripts/build-profile that the front end compiles in. */
export interface BuildProfile {
  productName: string;
  identifier: string;
  modules: string;
  channel: string;
  appDataNamespace: string;
}

const profileScript = fileURLToPath(new URL("../scripts/build-profile", import.meta.url));

// The host reads the same script when it builds its context, so running it
// here (rather than repeating its values) keeps the channel and namespace of
// the page and of the host in step for every custom build.
export function readBuildProfile(): BuildProfile {
  const text = execFileSync("bash", [profileScript], { encoding: "utf8", env: process.env });
  const parsed = JSON.parse(text) as Partial<BuildProfile>;
  const field = (key: keyof BuildProfile): string => {
    const value = parsed[key];
    if (typeof value !== "string") throw new Error(`scripts/build-profile printed no "${key}" text`);
    return value;
  };
  return {
    productName: field("productName"),
    identifier: field("identifier"),
    modules: field("modules"),
    channel: field("channel"),
    appDataNamespace: field("appDataNamespace"),
  };
}
