import { describe, expect, it, vi } from "vitest";
import { openExternalUrl } from "./openExternalUrl";
import { installFakeBridge } from "../test/fakeBridge";

describe("openExternalUrl", () => {
  it.each(["file:///etc/passwd", "javascript:alert(1)", "norvo://x", "smb://server/share", "not a url", ""])(
    "refuses %j without opening anything",
    async (address) => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const openUrl = vi.fn(async () => {});
      const openWindow = vi.fn();
      expect(await openExternalUrl(address, { openUrl, openWindow })).toBe(false);
      expect(openUrl).not.toHaveBeenCalled();
      expect(openWindow).not.toHaveBeenCalled();
      // The refusal is logged without the address, which may be anything.
      expect(warn.mock.calls).toEqual([["[shell] refused to open a non-web address"]]);
    },
  );

  it.each(["https://norvo.app/help", "http://example.org", "mailto:help@norvo.app", "tel:+4930123"])(
    "hands %s to the desktop opener",
    async (address) => {
      const fake = installFakeBridge().on("plugin:opener|open_url", () => null);
      const openWindow = vi.fn();
      expect(await openExternalUrl(address, { openWindow })).toBe(true);
      expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([["plugin:opener|open_url", { url: address }]]);
      expect(openWindow).not.toHaveBeenCalled();
    },
  );

  it("falls back to a new browsing context when the opener fails or outside the desktop app", async () => {
    installFakeBridge().on("plugin:opener|open_url", () => {
      throw "not allowed";
    });
    const openWindow = vi.fn();
    await openExternalUrl("https://a.example", { openWindow });
    delete window.__WEBSHELL__;
    await openExternalUrl("https://b.example", { openWindow });
    expect(openWindow.mock.calls).toEqual([["https://a.example"], ["https://b.example"]]);
  });
});
