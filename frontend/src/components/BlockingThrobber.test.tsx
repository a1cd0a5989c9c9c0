import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BlockingThrobberProvider, useBlockingThrobber, useBlockingThrobberWhile } from "./BlockingThrobber";
import { busyOverlayMessage, WizardNavBar } from "./WizardNavBar";

function Busy({ when, message }: { when: boolean; message: string }) {
  useBlockingThrobberWhile(when, { message });
  return null;
}

function overlayText() {
  return screen.queryByRole("alertdialog")?.textContent ?? null;
}

describe("blocking throbber", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows the later registration and falls back to the earlier one when it ends", () => {
    const view = (first: boolean, second: boolean) => (
      <BlockingThrobberProvider>
        <Busy when={first} message="Scanning files" />
        <Busy when={second} message="Starting conversion" />
      </BlockingThrobberProvider>
    );
    const { rerender } = render(view(true, false));
    expect(screen.getByRole("alertdialog", { name: "Scanning files" })).toBeInTheDocument();
    rerender(view(true, true));
    expect(screen.getByRole("alertdialog", { name: "Starting conversion" })).toBeInTheDocument();
    rerender(view(true, false));
    expect(screen.getByRole("alertdialog", { name: "Scanning files" })).toBeInTheDocument();
    rerender(view(false, false));
    expect(screen.getByRole("alertdialog")).toHaveAttribute("class", expect.stringContaining("opacity-0"));
    act(() => { vi.advanceTimersByTime(150); });
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("shows, updates and hides the imperative registration, ignoring updates when hidden", () => {
    const wrapper = ({ children }: { children: ReactNode }) => <BlockingThrobberProvider>{children}</BlockingThrobberProvider>;
    const { result } = renderHook(() => useBlockingThrobber(), { wrapper });
    act(() => result.current.update({ message: "ignored" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    act(() => result.current.show());
    expect(overlayText()).toContain("Working…");
    const onAction = vi.fn();
    act(() => result.current.update({ message: "Copying", progress: 41.6, detail: "3 of 7", actionLabel: "Cancel", onAction }));
    expect(overlayText()).toContain("42%");
    expect(overlayText()).toContain("3 of 7");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onAction).toHaveBeenCalled();
    act(() => result.current.hide());
    act(() => { vi.advanceTimersByTime(150); });
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("fails clearly outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useBlockingThrobber())).toThrow("useBlockingThrobber: missing BlockingThrobberProvider");
    expect(() => renderHook(() => useBlockingThrobberWhile(true))).toThrow("useBlockingThrobberWhile: missing BlockingThrobberProvider");
  });
});

describe("WizardNavBar", () => {
  const inProvider = (node: ReactNode) => render(<BlockingThrobberProvider>{node}</BlockingThrobberProvider>);

  it.each([
    [{ busyLabel: "Preparing…" }, "Preparing"],
    [{ busyLabel: "Scanning..." }, "Scanning"],
    [{ busyLabel: "…" }, "…"],
    [{ blockingMessage: "Starting conversion", busyLabel: "Starting…" }, "Starting conversion"],
    [{}, "Working"],
  ])("busy overlay message for %j is %j", (next, expected) => {
    expect(busyOverlayMessage(next)).toBe(expected);
  });

  it("blocks a disabled forward action, shows the default hint and flashes it on click", () => {
    const onClick = vi.fn();
    inProvider(<WizardNavBar next={{ label: "Next: Output", disabled: true, onClick }} />);
    const status = screen.getByRole("status");
    expect(status).toHaveTextContent("Finish this step before continuing.");
    const button = screen.getByRole("button", { name: "Next: Output" });
    expect(button).toHaveAttribute("aria-describedby", status.id);
    fireEvent.click(button);
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
    expect(screen.getByRole("status")).toHaveAttribute("data-flash", "2");
  });

  it("while busy shows the busy label, no hint, and the throbber without the ellipsis", () => {
    const onClick = vi.fn();
    inProvider(<WizardNavBar back={{ onClick: () => {} }} hint="Pick a folder" next={{ label: "Review", busy: true, busyLabel: "Preparing…", disabled: true, onClick }} />);
    const forward = screen.getByRole("button", { name: /Preparing…/ });
    expect(forward).toHaveAttribute("aria-busy", "true");
    expect(document.getElementById(forward.getAttribute("aria-describedby")!)).toHaveTextContent("");
    expect(screen.getByRole("alertdialog", { name: "Preparing" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Back" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Preparing…/ }));
    expect(onClick).not.toHaveBeenCalled();
  });

  it("renders nothing without actions or slots", () => {
    const { container } = inProvider(<WizardNavBar />);
    expect(container.querySelector('[data-slot="wizard-nav-bar"]')).toBeNull();
  });
});
