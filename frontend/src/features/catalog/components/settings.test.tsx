import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { subscribeShellNotices } from "../../../lib/notices";
import { CATALOG_SETTINGS_CHANGED_EVENT, CATALOG_SETTINGS_KEY, readCatalogSettings } from "../model/settings";
import { CleanupSettingsPanel } from "./CleanupSettingsPanel";
import { LoudnessTargetControls } from "./LoudnessTargetControls";

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("LoudnessTargetControls", () => {
  it("reports valid numbers at once and restores invalid text on leaving", () => {
    const onLufs = vi.fn();
    const onTarget = vi.fn();
    render(<LoudnessTargetControls target="streaming" targetLufs={-14} onTargetChange={onTarget} onTargetLufsChange={onLufs} />);
    const field = screen.getByLabelText("Target loudness in LUFS");
    fireEvent.change(field, { target: { value: "-12.5" } });
    expect(onLufs).toHaveBeenLastCalledWith(-12.5);
    fireEvent.change(field, { target: { value: "-80" } });
    expect(onLufs).toHaveBeenCalledTimes(1);
    fireEvent.blur(field);
    expect((field as HTMLInputElement).value).toBe("-14");
    fireEvent.change(screen.getByLabelText("Loudness target"), { target: { value: "album" } });
    expect(onTarget).toHaveBeenCalledWith("album", -16);
  });
});

describe("CleanupSettingsPanel", () => {
  it("writes the record on every change, shows Saved, and tells listeners", () => {
    vi.useFakeTimers();
    const changed = vi.fn();
    window.addEventListener(CATALOG_SETTINGS_CHANGED_EVENT, changed);
    render(<CleanupSettingsPanel />);
    expect(localStorage.getItem(CATALOG_SETTINGS_KEY)).toBeNull();
    const loudness = screen.getByRole("switch", { name: "Loudness" });
    fireEvent.click(loudness);
    expect(readCatalogSettings().defaultCategories.loudness).toBe(false);
    expect(screen.getByText("Saved")).toBeTruthy();
    fireEvent.click(loudness);
    expect(readCatalogSettings().defaultCategories.loudness).toBe(true);
    expect(changed).toHaveBeenCalledTimes(2);
    act(() => void vi.advanceTimersByTime(1600));
    expect(screen.queryByText("Saved")).toBeNull();
    window.removeEventListener(CATALOG_SETTINGS_CHANGED_EVENT, changed);
  });

  it("warns when storage refuses and shows no Saved pill", () => {
    const notices: unknown[] = [];
    const stop = subscribeShellNotices((notice) => notices.push(notice));
    const refuse = vi.spyOn(window.localStorage, "setItem").mockImplementation(() => {
      throw new Error("quota exceeded");
    });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    render(<CleanupSettingsPanel />);
    fireEvent.click(screen.getByRole("switch", { name: "Skip common junk folders when scanning" }));
    expect(screen.queryByText("Saved")).toBeNull();
    expect(notices).toContainEqual(expect.objectContaining({ source: "cleanup-settings", message: "Could not save settings. Your changes will not persist.", detail: "quota exceeded" }));
    expect(screen.getByRole<HTMLInputElement>("switch", { name: "Skip common junk folders when scanning" }).checked).toBe(false);
    stop();
    refuse.mockRestore();
  });

  it("offers the holding folder only for moving", () => {
    render(<CleanupSettingsPanel />);
    expect(screen.queryByPlaceholderText("Folder where removed duplicates and junk are moved")).toBeNull();
    fireEvent.change(screen.getByDisplayValue("Move to recycle bin"), { target: { value: "move" } });
    expect(screen.getByPlaceholderText("Folder where removed duplicates and junk are moved")).toBeTruthy();
  });
});
