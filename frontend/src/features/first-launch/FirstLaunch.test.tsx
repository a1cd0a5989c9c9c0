import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { settingsStore, SHELL_NAMESPACE } from "../../platform/settingsStore";
import { memoryStore } from "../../platform/storage";
import { setAnalyticsConfigForTests, useAnalyticsSettings } from "../analytics";
import { LocaleProvider } from "../i18n";
import { FirstLaunchDialog } from "./FirstLaunchDialog";
import { pendingFirstLaunchStep, type FirstLaunchStep } from "./model";
import { useFirstLaunchStep } from "./useFirstLaunchStep";

const ANALYTICS = { apiKey: "phc_test", apiHost: "https://eu.i.posthog.com" };

afterEach(() => setAnalyticsConfigForTests(undefined));

describe("first-launch steps", () => {
  it.each<[boolean, boolean, boolean, FirstLaunchStep | null]>([
    // terms accepted, consent resolved, analytics available -> step
    [false, false, true, "terms"],
    [false, true, true, "terms"],
    [false, false, false, "terms"],
    [true, false, true, "analytics"],
    [true, true, true, null],
    [true, false, false, null],
    [true, true, false, null],
  ])("terms %s, consent %s, analytics available %s: %s", (termsAccepted, consentResolved, analyticsAvailable, step) => {
    expect(pendingFirstLaunchStep({ termsAccepted, consentResolved, analyticsAvailable })).toBe(step);
  });
});

/** The dialog as the shell mounts it: the step follows the stored answers. */
function Harness({ onQuit = () => {} }: { onQuit?: () => void }) {
  const analytics = useAnalyticsSettings();
  const step = useFirstLaunchStep();
  return (
    <>
      <FirstLaunchDialog step={step} analytics={analytics} productName="Norvo Suite" onQuit={onQuit} />
      {step === null && <p>routed screen</p>}
    </>
  );
}

function renderDialog(onQuit?: () => void) {
  return render(
    <LocaleProvider>
      <Harness onQuit={onQuit} />
    </LocaleProvider>,
  );
}

const stored = () => ({
  terms: settingsStore().get(SHELL_NAMESPACE, "terms-accepted.v1", undefined),
  analytics: settingsStore().get(SHELL_NAMESPACE, "analytics-enabled", undefined),
  replay: settingsStore().get(SHELL_NAMESPACE, "analytics-replay-enabled", undefined),
  resolved: settingsStore().get(SHELL_NAMESPACE, "analytics-consent-resolved", undefined),
});

const dialog = () => screen.getByRole("alertdialog", { name: "First launch setup" });
const box = (name: string) => within(dialog()).getByRole("checkbox", { name });
// A person clicks the box's label, the way its text invites.
const toggle = (name: string) => fireEvent.click(within(dialog()).getByText(name));

describe("first-launch dialog", () => {
  it("welcomes a fresh installation without analytics: no boxes, no close button, and Escape changes nothing", () => {
    setAnalyticsConfigForTests(null);
    renderDialog();
    expect(within(dialog()).getByText("Welcome")).toBeInTheDocument();
    expect(within(dialog()).queryAllByRole("checkbox")).toEqual([]);
    expect(within(dialog()).queryByRole("button", { name: "Close" })).toBeNull();
    expect(screen.queryByText("routed screen")).toBeNull();

    fireEvent.keyDown(dialog(), { key: "Escape" });
    expect(dialog()).toBeInTheDocument();
    expect(within(dialog()).getByRole("navigation", { name: "Legal" })).toHaveTextContent("Terms·Privacy");

    fireEvent.click(within(dialog()).getByRole("button", { name: "Get started" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByText("routed screen")).toBeInTheDocument();
    // Without the boxes only the terms are answered.
    expect(stored()).toEqual({ terms: true, analytics: undefined, replay: undefined, resolved: undefined });
  });

  it("keeps the replay box disabled while analytics is unchecked", () => {
    setAnalyticsConfigForTests(ANALYTICS);
    renderDialog();
    const replay = box("Allow privacy-masked session replay");
    expect(box("Anonymous crash and usage analytics")).toHaveAttribute("aria-checked", "true");
    expect(replay).toHaveAttribute("aria-checked", "true");
    expect(replay).not.toHaveAttribute("aria-disabled", "true");
    toggle("Anonymous crash and usage analytics");
    expect(box("Anonymous crash and usage analytics")).toHaveAttribute("aria-checked", "false");
    expect(box("Allow privacy-masked session replay")).toHaveAttribute("aria-disabled", "true");
  });

  it.each([
    { name: "Get started with both boxes", terms: false, uncheck: [], button: "Get started", expected: { terms: true, analytics: true, replay: true, resolved: true } },
    { name: "Get started with analytics unchecked", terms: false, uncheck: ["Anonymous crash and usage analytics"], button: "Get started", expected: { terms: true, analytics: false, replay: false, resolved: true } },
    { name: "Keep both off", terms: true, uncheck: [], button: "Keep both off", expected: { terms: true, analytics: false, replay: false, resolved: true } },
    { name: "Save choices with replay unchecked", terms: true, uncheck: ["Allow privacy-masked session replay"], button: "Save choices", expected: { terms: true, analytics: true, replay: false, resolved: true } },
  ])("$name stores what was chosen and closes the dialog", ({ terms, uncheck, button, expected }) => {
    setAnalyticsConfigForTests(ANALYTICS);
    if (terms) settingsStore().set(SHELL_NAMESPACE, "terms-accepted.v1", true);
    renderDialog();
    expect(within(dialog()).getByText(terms ? "Help us improve" : "Welcome")).toBeInTheDocument();
    for (const name of uncheck) toggle(name);
    fireEvent.click(within(dialog()).getByRole("button", { name: button }));
    expect(stored()).toEqual(expected);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("shows the analytics step alone when the terms were accepted earlier, with its facts", () => {
    setAnalyticsConfigForTests(ANALYTICS);
    settingsStore().set(SHELL_NAMESPACE, "terms-accepted.v1", true);
    renderDialog();
    expect(within(dialog()).queryByText("Welcome")).toBeNull();
    expect(within(within(dialog()).getByRole("list", { name: "Analytics details" })).getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "Anonymous crash and usage signals only",
      "Change anytime in Settings",
      "No advertising; telemetry is used to improve Norvo Suite",
    ]);
    expect(within(dialog()).getByRole("button", { name: "Quit app" })).toBeInTheDocument();
  });

  it.each(["Quit", "Quit app"])("%s asks to close the window and answers nothing", (label) => {
    setAnalyticsConfigForTests(ANALYTICS);
    if (label === "Quit app") settingsStore().set(SHELL_NAMESPACE, "terms-accepted.v1", true);
    const quit = vi.fn();
    renderDialog(quit);
    fireEvent.click(within(dialog()).getByRole("button", { name: label }));
    expect(quit).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeInTheDocument();
    expect(stored().resolved).toBeUndefined();
  });

  it("closes for the session when the settings cannot be written, and asks again at the next start", () => {
    setAnalyticsConfigForTests(null);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const real = window.localStorage;
    const full = memoryStore();
    full.setItem = () => {
      throw new Error("quota exceeded");
    };
    Object.defineProperty(window, "localStorage", { value: full, configurable: true });
    try {
      renderDialog();
      fireEvent.click(within(dialog()).getByRole("button", { name: "Get started" }));
      expect(screen.queryByRole("alertdialog")).toBeNull();
      expect(screen.getByText("routed screen")).toBeInTheDocument();
      // Nothing reached the storage, so a new page starts with the welcome again.
      expect(full.dump()).toEqual({});
    } finally {
      Object.defineProperty(window, "localStorage", { value: real, configurable: true });
    }
  });
});
