import { isDesktopApp } from "./bridge";
import { openUrl } from "./opener";

const ALLOWED_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

/** Whether an address is one the suite hands to the outside world at all. */
export function isExternalAddress(address: string): boolean {
  try {
    return ALLOWED_SCHEMES.has(new URL(address).protocol);
  } catch {
    return false;
  }
}

export interface ExternalOpeners {
  openUrl?: (url: string) => Promise<void>;
  openWindow?: (url: string) => void;
}

/**
 * Opens a web, mail or phone address outside the application: through the
 * desktop opener inside the suite's window, else (or when the opener fails) in
 * a new browsing context without opener or referrer. Any other kind of address
 * (file:, javascript:, custom schemes) is refused, because a link in a message
 * or a feed must never start a local program or open a file. Returns whether
 * the address was handed on.
 */
export async function openExternalUrl(address: string, openers: ExternalOpeners = {}): Promise<boolean> {
  if (!isExternalAddress(address)) {
    console.warn("[shell] refused to open a non-web address");
    return false;
  }
  const openWindow = openers.openWindow ?? ((url: string) => void window.open(url, "_blank", "noopener,noreferrer"));
  const viaOpener = openers.openUrl ?? (isDesktopApp() ? openUrl : undefined);
  if (!viaOpener) {
    openWindow(address);
    return true;
  }
  try {
    await viaOpener(address);
  } catch {
    openWindow(address);
  }
  return true;
}
