import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { BlockingThrobberProvider } from "../../../components/BlockingThrobber";
import { LocaleProvider, translate } from "../../i18n";
import { convertStepCaption, convertStepIndex, convertStepsForMode, showsStepper, type ConvertMode } from "../model/steps";
import { WizardFrame, WizardStepper } from "./WizardFrame";

const t = (key: string, params?: Record<string, string | number>) => translate("en", key, params);

function frame(step: string, mode: ConvertMode, runtimeError: string | null, hideErrorOnResults?: boolean) {
  return (
    <LocaleProvider>
      <BlockingThrobberProvider>
        <WizardFrame
          step={step}
          runtimeError={runtimeError}
          hideErrorOnResults={hideErrorOnResults}
          chrome={{
            steps: convertStepsForMode(mode, t),
            activeIndex: convertStepIndex(step, mode),
            caption: convertStepCaption(step, mode, t),
            showStepper: showsStepper(step, mode),
            heading: { title: "Review output files", subtitle: "Check paths, counts, and warnings before starting." },
            nav: {},
          }}
        >
          <p>step content</p>
        </WizardFrame>
      </BlockingThrobberProvider>
    </LocaleProvider>
  );
}

describe("wizard frame", () => {
  it.each([
    ["confirm", "advanced", "Step 3 of 4 · Review", 67],
    ["setup-source", "advanced", "Step 1 of 4 · Source", 0],
    ["review", "simple", null, null],
    ["progress", "advanced", null, null],
  ] as const)("on %s in %s mode the stepper reads %j at %s percent", (step, mode, caption, percent) => {
    render(frame(step, mode, null));
    const bar = screen.queryByRole("progressbar");
    if (caption === null) {
      expect(bar).toBeNull();
      return;
    }
    expect(bar).toHaveAccessibleName(caption);
    expect(bar).toHaveAttribute("aria-valuenow", String(percent));
    expect(screen.getByText(caption)).toBeInTheDocument();
  });

  it("names a stepper without caption and draws nothing without steps", () => {
    const view = render(<WizardStepper steps={convertStepsForMode("simple", t)} activeIndex={5} />);
    expect(screen.getByRole("progressbar")).toHaveAccessibleName("Wizard progress");
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "100");
    view.rerender(<WizardStepper steps={[]} activeIndex={0} />);
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it.each([
    ["review", undefined, true],
    ["results", undefined, false],
    ["results", false, true],
  ] as const)("on %s with hideErrorOnResults %s the error banner shows: %s", (step, hide, shown) => {
    render(frame(step, "advanced", "Could not open the system file picker.", hide));
    expect(screen.queryByText("Something went wrong") !== null).toBe(shown);
    expect(screen.queryByText("Could not open the system file picker.") !== null).toBe(shown);
    expect(screen.getByRole("heading", { name: "Review output files" })).toBeInTheDocument();
  });
});
