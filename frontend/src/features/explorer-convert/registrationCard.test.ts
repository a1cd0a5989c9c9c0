import { describe, expect, it } from "vitest";
import { unavailableRegistration, type ExplorerConvertRegistrationState } from "./host";
import { explorerCardDescription, explorerCardShown, explorerStatusLine, shownRegistration } from "./registrationCard";

const report = (overrides: Partial<ExplorerConvertRegistrationState>): ExplorerConvertRegistrationState => ({ ...unavailableRegistration("Detail."), ...overrides });

describe("file-manager registration card texts", () => {
  it("is shown on Windows only, and only with a module to offer", () => {
    expect(explorerCardShown("linux", { convert: ["audio"], catalog: true })).toBe(false);
    expect(explorerCardShown("windows", { convert: [], catalog: false })).toBe(false);
    expect(explorerCardShown("windows", { convert: [], catalog: true })).toBe(true);
  });

  it.each([
    [{ convert: ["video"] as const, catalog: false }, "Use Show more options in File Explorer to convert video to MP4 without opening the wizard first."],
    [
      { convert: ["audio", "pictures"] as const, catalog: true },
      "Use Show more options in File Explorer to convert photos, audio, and video with safe defaults without opening the wizard first. Right-click a folder to add it as an Norvo Catalog source. Files on disk are not changed.",
    ],
    [{ convert: [] as const, catalog: true }, "Right-click a folder to add it as an Norvo Catalog source. Files on disk are not changed."],
  ])("describes %j", (modules, text) => {
    expect(explorerCardDescription(modules)).toBe(text);
  });

  it.each([
    [null, "Checking File Explorer registration."],
    [report({ status: "on", packageRegistered: false }), "Status: On (Show more options). Detail."],
    [report({ status: "on", packageRegistered: true }), "Status: On. Detail."],
    [report({ status: "unavailable" }), "Status: Unavailable. Detail."],
  ])("status line of %j", (shown, line) => {
    expect(explorerStatusLine(shown)).toBe(line);
  });

  it("shows an off report as needing repair while a wish for an offered kind is set", () => {
    const off = report({ status: "off" });
    const modules = { convert: ["audio"] as const, catalog: false };
    expect(explorerStatusLine(shownRegistration(off, { convertEnabled: true, catalogEnabled: false }, modules))).toBe(
      "Status: Needs repair. File Explorer shortcuts are missing. Click Repair to add the classic commands. On Windows 11 they appear under Show more options.",
    );
    // A wish for the catalog, which this build lacks, needs nothing repaired.
    expect(shownRegistration(off, { convertEnabled: false, catalogEnabled: true }, modules)).toBe(off);
  });
});
