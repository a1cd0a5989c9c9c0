import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BlockingThrobberProvider } from "../../../components/BlockingThrobber";
import { installFakeSidecars, settle } from "../../../test/fakeSidecars";
import { ConvertModeSidebarProvider } from "../../convert-wizard";
import { FlowStore, JobsContext, type FlowId, type JobsContextValue } from "../../jobs";
import { setPreflightSource, usePlatform } from "../../desktop";
import { AudioModuleShell } from "./AudioModuleShell";

const NOTICE =
  "CD and DVD ripping requires Windows in this version. macOS and Linux builds include batch convert and metadata tools; rip is not offered on those platforms.";

function jobs(): JobsContextValue {
  const stores = new Map<FlowId, FlowStore>();
  const empty = new Set<string>();
  return {
    getStore: (flowId: FlowId) => stores.get(flowId) ?? stores.set(flowId, new FlowStore()).get(flowId)!,
    activeRoutes: () => empty,
    subscribeActive: () => () => {},
    getActiveSnapshot: () => empty,
  };
}

// The probe is read beside the route, as the sidebar and the settings panel read it.
function ProbeState() {
  const probe = usePlatform();
  return <output data-testid="probe">{probe.isResolved ? "resolved" : "unresolved"}</output>;
}

function renderRipRoute() {
  return render(
    <JobsContext.Provider value={jobs()}>
      <ConvertModeSidebarProvider>
        <BlockingThrobberProvider>
          <ProbeState />
          <AudioModuleShell path="/audio/rip-cd" navigate={() => {}} />
        </BlockingThrobberProvider>
      </ConvertModeSidebarProvider>
    </JobsContext.Provider>,
  );
}

describe("rip route", () => {
  afterEach(() => {
    setPreflightSource(null);
    delete window.__WEBSHELL__;
  });

  it.each([
    ["in the desktop app while the platform probe has not answered", "pending"],
    ["in the desktop app after the platform probe failed", "failed"],
    ["outside the desktop app", "browser"],
  ] as const)("shows only the platform notice %s", async (_case, probe) => {
    const sidecars = installFakeSidecars();
    if (probe === "browser") delete window.__WEBSHELL__;
    const preflight = vi.fn(() => (probe === "failed" ? Promise.reject(new Error("process died")) : new Promise<never>(() => {})));
    setPreflightSource(preflight);

    renderRipRoute();
    await settle();

    expect(screen.getByTestId("probe")).toHaveTextContent("unresolved");
    expect(preflight).toHaveBeenCalledTimes(probe === "browser" ? 0 : 1);
    expect(screen.getByRole("heading", { name: "CD & DVD ripping" })).toBeInTheDocument();
    expect(screen.getByText(NOTICE)).toBeInTheDocument();
    expect(document.querySelector('[data-slot="module-placeholder"]')).toBeNull();
    // Nothing looks for drives: no module process is started for this route.
    expect(sidecars.children).toHaveLength(0);
  });
});
