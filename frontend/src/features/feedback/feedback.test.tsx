import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setAnalyticsConfigForTests } from "../analytics";
import { settingsStore } from "../../platform/settingsStore";
import { LocaleProvider } from "../i18n";
import { resolveFeedbackOrigin, setFeedbackOriginForTests } from "./config";
import { FeedbackCard } from "./FeedbackCard";
import { sendFeedback, type FeedbackDeps } from "./sendFeedback";
import { FeedbackSendError, FeedbackUnavailableError, FeedbackValidationError, validFeedbackMessage, validReplyEmail } from "./validation";

const email = (length: number) => `${"a".repeat(length - "@example.org".length)}@example.org`;

describe("feedback validation", () => {
  it.each<[string, string, string | null]>([
    ["a message of 5,000 characters", "x".repeat(5000), null],
    ["5,000 characters inside white space", `  ${"x".repeat(5000)}\n`, null],
    ["a message of 5,001 characters", "x".repeat(5001), "Feedback messages must be 5000 characters or fewer."],
    ["an empty message", "", "Enter a feedback message."],
    ["a blank message", " \n\t ", "Enter a feedback message."],
  ])("%s", (_name, message, problem) => {
    if (problem === null) expect(validFeedbackMessage(message)).toBe(message.trim());
    else expect(() => validFeedbackMessage(message)).toThrow(new FeedbackValidationError(problem));
  });

  it.each<[string, string | undefined, string | undefined | Error]>([
    ["none", undefined, undefined],
    ["a blank field", "   ", undefined],
    ["an address of 254 characters", email(254), email(254)],
    ["254 characters inside white space", ` ${email(254)} `, email(254)],
    ["an address of 255 characters", email(255), new Error("Email must be 254 characters or fewer.")],
    ["255 characters without an @", "a".repeat(255), new Error("Email must be 254 characters or fewer.")],
    ["upper case", "  Ada.Lovelace@Example.ORG ", "ada.lovelace@example.org"],
    ["no @", "ada.example.org", new Error("Enter a valid email address, or leave it blank.")],
    ["two @", "ada@b@example.org", new Error("Enter a valid email address, or leave it blank.")],
    ["no dot after the @", "ada@example", new Error("Enter a valid email address, or leave it blank.")],
    ["a space inside", "ada lovelace@example.org", new Error("Enter a valid email address, or leave it blank.")],
  ])("reply address: %s", (_name, input, expected) => {
    if (expected instanceof Error) expect(() => validReplyEmail(input)).toThrow(new FeedbackValidationError(expected.message));
    else expect(validReplyEmail(input)).toBe(expected);
  });

  it.each([
    ["https://feedback.example.org", "https://feedback.example.org"],
    ["https://feedback.example.org:8443/", "https://feedback.example.org:8443"],
    ["http://feedback.example.org", null],
    ["https://feedback.example.org/api", null],
    ["https://feedback.example.org/?x", null],
    ["https://user@feedback.example.org", null],
    ["", null],
  ])("takes %j as the feedback origin %j", (text, origin) => {
    expect(resolveFeedbackOrigin(text)).toBe(origin);
  });
});

interface Sent {
  url: string;
  init: RequestInit;
}

function stubs(answer: (sent: Sent) => Promise<Response> | Response, overrides: Partial<FeedbackDeps> = {}) {
  const sent: Sent[] = [];
  const captured: Array<[string, Record<string, unknown>]> = [];
  const deps: Partial<FeedbackDeps> = {
    origin: () => "https://feedback.example.org",
    analyticsActive: () => true,
    diagnostics: async () => ({ build_profile_id: "norvo-suite", product_name: "Norvo Suite", app_version: "1.0.0-beta.6", current_route: "/settings", platform: "Linux x86_64" }),
    fetch: (async (url: string, init: RequestInit) => {
      const entry = { url, init };
      sent.push(entry);
      return answer(entry);
    }) as typeof fetch,
    capture: async (name, properties) => void captured.push([name, properties]),
    ...overrides,
  };
  return { deps, sent, captured };
}

describe("sendFeedback", () => {
  it("posts the trimmed message, the lower-cased address and the diagnostics as JSON, then reports the submission", async () => {
    const { deps, sent, captured } = stubs(() => new Response(null, { status: 202 }));
    await sendFeedback({ category: "suggestion", message: "  More formats please \n", replyEmail: " Ada@Example.ORG " }, deps);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe("https://feedback.example.org/feedback");
    expect(sent[0]!.init).toMatchObject({ method: "POST", headers: { "content-type": "application/json" } });
    expect(JSON.parse(sent[0]!.init.body as string)).toEqual({
      category: "suggestion",
      message: "More formats please",
      replyEmail: "ada@example.org",
      productName: "Norvo Suite",
      profileId: "norvo-suite",
      appVersion: "1.0.0-beta.6",
      currentRoute: "/settings",
      platform: "Linux x86_64",
    });
    expect(captured).toEqual([["settings.feedback_submitted", { category: "suggestion", has_reply_email: true }]]);
  });

  it("leaves the reply address out when none is given", async () => {
    const { deps, sent, captured } = stubs(() => new Response(null, { status: 200 }));
    await sendFeedback({ category: "bug", message: "It crashed", replyEmail: "  " }, deps);
    expect(JSON.parse(sent[0]!.init.body as string)).not.toHaveProperty("replyEmail");
    expect(captured[0]![1]).toEqual({ category: "bug", has_reply_email: false });
  });

  it.each<[string, () => Promise<Response> | Response, string]>([
    ["a rate limit", () => new Response(null, { status: 429 }), "Too many feedback requests. Try again later."],
    ["a server failure", () => new Response(null, { status: 500 }), "Could not send feedback. Please try again."],
    ["a refusal", () => new Response(null, { status: 400 }), "Could not send feedback. Please try again."],
    ["no network", () => Promise.reject(new TypeError("Load failed")), "Could not send feedback. Check your connection and try again."],
  ])("turns %s into its own message and reports nothing", async (_name, answer, message) => {
    const { deps, captured } = stubs(answer);
    await expect(sendFeedback({ category: "bug", message: "Hi" }, deps)).rejects.toThrow(new FeedbackSendError(message));
    expect(captured).toEqual([]);
  });

  it("gives up after the time limit as a connection failure", async () => {
    vi.useFakeTimers();
    try {
      const { deps } = stubs(
        ({ init }) =>
          new Promise((_resolve, reject) => init.signal!.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))),
      );
      const sending = sendFeedback({ category: "bug", message: "Hi" }, { ...deps, timeoutMs: 10_000 });
      const outcome = expect(sending).rejects.toThrow("Could not send feedback. Check your connection and try again.");
      await vi.advanceTimersByTimeAsync(9_999);
      await vi.advanceTimersByTimeAsync(1);
      await outcome;
    } finally {
      vi.useRealTimers();
    }
  });

  it.each<[string, Partial<FeedbackDeps>, string]>([
    ["without a feedback service", { origin: () => null }, "Feedback cannot be sent from this build."],
    ["while analytics is off", { analyticsActive: () => false }, "Enable usage analytics to send feedback."],
  ])("sends nothing %s", async (_name, overrides, message) => {
    const { deps, sent } = stubs(() => new Response(null), overrides);
    await expect(sendFeedback({ category: "bug", message: "Hi" }, deps)).rejects.toThrow(new FeedbackUnavailableError(message));
    expect(sent).toEqual([]);
  });

  it("checks the input before anything else", async () => {
    const { deps, sent } = stubs(() => new Response(null), { origin: () => null });
    await expect(sendFeedback({ category: "bug", message: "Hi", replyEmail: "nope" }, deps)).rejects.toBeInstanceOf(FeedbackValidationError);
    expect(sent).toEqual([]);
  });

  it("still succeeds when the analytics event cannot be sent", async () => {
    const { deps } = stubs(() => new Response(null), { capture: () => Promise.reject(new Error("blocked")) });
    await expect(sendFeedback({ category: "bug", message: "Hi" }, deps)).resolves.toBeUndefined();
  });
});

describe("feedback card", () => {
  afterEach(() => {
    setFeedbackOriginForTests(undefined);
    setAnalyticsConfigForTests(undefined);
  });

  function renderCard(send = vi.fn(async () => {}), { origin = "https://feedback.example.org", analytics = true } = {}) {
    setFeedbackOriginForTests(origin || null);
    setAnalyticsConfigForTests({ apiKey: "key", apiHost: "https://us.i.posthog.com" });
    settingsStore().set("__shell", "analytics-enabled", analytics);
    render(
      <LocaleProvider>
        <FeedbackCard send={send} />
      </LocaleProvider>,
    );
    return send;
  }
  const button = () => screen.getByRole("button", { name: /Send feedback|Sending…/ });
  const message = () => screen.getByRole("textbox", { name: "Message" });
  const replyEmail = () => screen.getByRole("textbox", { name: "Reply email" });

  it.each([
    ["without a feedback service", { origin: "", analytics: true }, "Feedback cannot be sent from this build."],
    ["with analytics off", { origin: "https://feedback.example.org", analytics: false }, "Turn on usage analytics to send feedback from the app."],
  ])("keeps the button disabled %s and says why", (_name, options, description) => {
    renderCard(undefined, options);
    fireEvent.change(message(), { target: { value: "Hello" } });
    expect(screen.getByText(description)).toBeInTheDocument();
    expect(button()).toBeDisabled();
  });

  it("enables sending only for a message of 1 to 5,000 characters and a valid address, and is kept out of recordings", () => {
    renderCard();
    expect(screen.getByText(/goes straight to the Norvo Suite team/)).toBeInTheDocument();
    expect(document.querySelector("[data-slot=feedback-card]")).toHaveClass("ph-no-capture");
    expect(message()).toHaveAttribute("maxlength", "5000");
    expect(message()).toHaveAttribute("rows", "5");
    expect(replyEmail()).toHaveAttribute("maxlength", "254");
    expect(button()).toBeDisabled();
    fireEvent.change(message(), { target: { value: "   " } });
    expect(button()).toBeDisabled();
    fireEvent.change(message(), { target: { value: "x".repeat(5000) } });
    expect(button()).toBeEnabled();
    fireEvent.change(replyEmail(), { target: { value: "ada@" } });
    expect(screen.getByText("Enter a valid email address, or leave it blank.")).toBeInTheDocument();
    expect(button()).toBeDisabled();
    fireEvent.change(replyEmail(), { target: { value: "Ada@Example.org" } });
    expect(screen.queryByText("Enter a valid email address, or leave it blank.")).toBeNull();
    expect(button()).toBeEnabled();
  });

  it("sends the category and fields, clears them and thanks for 3 seconds", async () => {
    const send = renderCard();
    fireEvent.click(screen.getByRole("radio", { name: "Suggestion" }));
    fireEvent.change(replyEmail(), { target: { value: "ada@example.org" } });
    fireEvent.change(message(), { target: { value: "More formats" } });
    vi.useFakeTimers();
    try {
      await act(async () => fireEvent.click(button()));
      expect(send).toHaveBeenCalledWith({ category: "suggestion", message: "More formats", replyEmail: "ada@example.org" });
      expect(screen.getByRole("status")).toHaveTextContent("Thank you! Your feedback was sent.");
      expect(message()).toHaveValue("");
      expect(replyEmail()).toHaveValue("");
      await act(async () => vi.advanceTimersByTime(2_999));
      expect(screen.queryByRole("status")).not.toBeNull();
      await act(async () => vi.advanceTimersByTime(1));
      expect(screen.queryByRole("status")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [new FeedbackSendError("Too many feedback requests. Try again later."), "Too many feedback requests. Try again later."],
    [new FeedbackUnavailableError("Enable usage analytics to send feedback."), "Enable usage analytics to send feedback."],
    [new Error("something internal"), "Could not send feedback. Please try again."],
  ])("shows the failure %s and keeps the message", async (error, text) => {
    renderCard(vi.fn(() => Promise.reject(error)));
    fireEvent.change(message(), { target: { value: "Hello" } });
    fireEvent.click(button());
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(message()).toHaveValue("Hello");
  });
});
