import { invoke } from "./bridge";

// Typed client of the shell's app plugin: what the installed build says
// about itself.

/** The installed version, e.g. "1.0.0-beta.6". */
export const getVersion = () => invoke<string>("plugin:app|version");

/** The product name, e.g. "Norvo Suite". */
export const getName = () => invoke<string>("plugin:app|name");

/** The reverse-domain application identifier. */
export const getIdentifier = () => invoke<string>("plugin:app|identifier");
