import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n";
import { AiAssistantContext, type AiAssistantContextValue } from "../AiAssistantProvider";
import type { AppConfirmationOwner } from "../model/confirmationOwner";
import type { AppConfirmationReview } from "../model/reviewContents";
import { AiAssistantCard } from "./AiAssistantCard";
import { countdownText, ReviewWindow } from "./ReviewWindow";

const CODE = "0123456789abcdef".repeat(4);

function renderCard(value: Partial<AiAssistantContextValue>) {
  const context: AiAssistantContextValue = {
    info: { configured: true, connected: false, connectorUrl: "https://service.example/mcp" },
    status: "disconnected",
    review: vi.fn(async () => ({ client: { name: "Stand-in Assistant" }, callback: "https://assistant.example/cb", expires: Date.now() + 60_000 })),
    approve: vi.fn(async () => {}),
    disconnect: vi.fn(async () => {}),
    ...value,
  };
  render(
    <LocaleProvider>
      <AiAssistantContext.Provider value={context}>
        <AiAssistantCard />
      </AiAssistantContext.Provider>
    </LocaleProvider>,
  );
  return context;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("AI assistant card", () => {
  it("speaks of this computer on Linux, not of a Windows one", () => {
    renderCard({ info: { configured: false, connected: false, connectorUrl: null } });
    expect(screen.getByText("Let an AI assistant such as Codex or Claude use Norvo on this computer while Norvo is open.")).toBeTruthy();
    expect(screen.queryByText(/Windows/)).toBeNull();
    expect(screen.getByText("This build does not have the public connection configured yet.")).toBeTruthy();
  });

  it("pairs by a code of exactly 64 lower-case hex digits, reviews and approves", async () => {
    const user = userEvent.setup();
    const context = renderCard({});
    const review = screen.getByRole("button", { name: "Review connection request" });
    const field = screen.getByLabelText("Pairing code");
    expect(screen.getByLabelText<HTMLInputElement>("Connector address").value).toBe("https://service.example/mcp");
    await user.type(field, `  ${CODE.toUpperCase()}`);
    expect((review as HTMLButtonElement).disabled).toBe(true);
    await user.clear(field);
    await user.type(field, ` ${CODE} `);
    expect((review as HTMLButtonElement).disabled).toBe(false);
    await user.click(review);
    expect(context.review).toHaveBeenCalledWith(CODE);
    expect(await screen.findByText("Requesting client: Stand-in Assistant")).toBeTruthy();
    expect(screen.getByText("Authorization returns to: https://assistant.example/cb")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Approve access to this computer" }));
    expect(context.approve).toHaveBeenCalledTimes(1);
    expect(await screen.findByRole("button", { name: "Review connection request" })).toBeTruthy();
  });

  it("shows the setup failure sentence when the review fails, and an expired request cannot be approved", async () => {
    const user = userEvent.setup();
    const failing = vi.fn().mockRejectedValueOnce("PAIRING_INVALID").mockResolvedValueOnce({ client: "Old", callback: null, expires: Date.now() - 1 });
    renderCard({ review: failing });
    await user.type(screen.getByLabelText("Pairing code"), CODE);
    await user.click(screen.getByRole("button", { name: "Review connection request" }));
    expect(await screen.findByText("Connection setup failed. Start the connection again from your AI assistant and use the new pairing code.")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Review connection request" }));
    const approve = await screen.findByRole("button", { name: "Approve access to this computer" });
    expect((approve as HTMLButtonElement).disabled).toBe(true);
  });

  it("when connected shows the status and the disconnect button", async () => {
    const context = renderCard({ info: { configured: true, connected: true, connectorUrl: null }, status: "connected" });
    expect(screen.getByText("Connected. Norvo is ready for reviewed requests.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect and stop API work" }));
    expect(context.disconnect).toHaveBeenCalledTimes(1);
    await act(async () => {});
  });
});

const REVIEW: AppConfirmationReview = {
  title: "Convert 3 audio files?",
  summary: "Your AI assistant asked Norvo to create 3 new files from exactly these 3 selected files. Nothing has started yet.",
  facts: [{ label: "Output folder", value: "/out" }],
  itemsLabel: "All 3 files and their new outputs",
  items: Array.from({ length: 5_000 }, (_, i) => `/in/${i}.wav -> /out/${i}.mp3`),
  actionLabel: "Convert 3 files",
  id: "c".repeat(32),
  expires: 0,
};

function fakeOwner(review: AppConfirmationReview) {
  let current: AppConfirmationReview | null = review;
  const listeners = new Set<() => void>();
  const decide = vi.fn((_id: string, _accepted: boolean) => {
    current = null;
    for (const listener of listeners) listener();
  });
  const owner = {
    review: () => current,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    decide,
  } as unknown as AppConfirmationOwner;
  return { owner, decide };
}

describe("review window", () => {
  it("counts down m:ss and never below zero", () => {
    expect(countdownText(600_000, 0)).toBe("10:00");
    expect(countdownText(61_000, 500)).toBe("1:01");
    expect(countdownText(1_000, 5_000)).toBe("0:00");
  });

  it("shows the review with its first answer focused, renders only a window of a long list, and counts a double click once", async () => {
    // The clock stands still, so the countdown reads the same however long a
    // busy machine takes to draw the window.
    vi.useFakeTimers({ toFake: ["Date"] });
    const { owner, decide } = fakeOwner({ ...REVIEW, expires: Date.now() + 125_000 });
    render(<ReviewWindow owner={owner} />);
    expect(await screen.findByText("Convert 3 audio files?")).toBeTruthy();
    expect(screen.getByText("Expires in 2:05. If you do nothing, nothing starts.")).toBeTruthy();
    await vi.waitFor(() => expect(document.activeElement?.textContent).toBe("Don't start"));
    const rows = screen.getAllByRole("listitem").filter((item) => item.textContent?.includes(" -> "));
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(100);
    const accept = screen.getByRole("button", { name: "Convert 3 files" });
    fireEvent.click(accept, { detail: 1 });
    fireEvent.click(accept, { detail: 2 });
    expect(decide).toHaveBeenCalledTimes(1);
    expect(decide).toHaveBeenCalledWith(REVIEW.id, true);
  });

  it("declines when closed with Escape", async () => {
    const { owner, decide } = fakeOwner({ ...REVIEW, items: ["/a -> /b"], expires: Date.now() + 60_000 });
    render(<ReviewWindow owner={owner} />);
    await screen.findByText("Convert 3 audio files?");
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await vi.waitFor(() => expect(decide).toHaveBeenCalledWith(REVIEW.id, false));
    expect(decide).toHaveBeenCalledTimes(1);
  });
});
