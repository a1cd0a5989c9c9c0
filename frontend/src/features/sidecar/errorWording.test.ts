import { describe, expect, it, vi } from "vitest";
import {
  AUDIO_BRIDGE_UNAVAILABLE_MESSAGE,
  classifyErrorText,
  describeSidecarError,
  DESKTOP_APP_REQUIRED_MESSAGE,
  userErrorMessage,
} from "./errorWording";

const details = (sentence: string, text: string) => `${sentence}\n\nDetails: ${text}`;

describe("describeSidecarError", () => {
  const spawnSentence =
    "Could not start the background helper. Restart the app, or check that security software is not blocking it.";
  const longSpawn = `Sidecar spawn error (audio): ${"x".repeat(900)}`;
  const cases: Array<[string, string]> = [
    ["   ", "Something went wrong. Try again."],
    [AUDIO_BRIDGE_UNAVAILABLE_MESSAGE.toUpperCase().replace(/\.$/, ""), DESKTOP_APP_REQUIRED_MESSAGE],
    ["Audio sidecar is not available", DESKTOP_APP_REQUIRED_MESSAGE],
    ["Rip cancelled by user.", "Rip cancelled by user."],
    [
      "Sidecar exited unexpectedly",
      details("The background helper stopped unexpectedly. Restart the app and try again.", "Sidecar exited unexpectedly"),
    ],
    [
      "Sidecar stopped before completing the request (exit code 0)",
      "The operation was interrupted before it could finish. Try again.",
    ],
    [
      "Sidecar transport failed",
      details("Lost connection to the background helper. Try again.", "Sidecar transport failed"),
    ],
    [
      "Sidecar process exited (exit code 3) [pictures]",
      "The background helper closed unexpectedly. (exit code 3) [pictures]",
    ],
    [
      "SIDECAR PROCESS EXITED",
      "The background helper closed unexpectedly. Try again, or restart the app if it keeps happening.",
    ],
    [
      `Sidecar process exited (signal 9) stderr: ${"e".repeat(700)}`,
      `The background helper closed unexpectedly. ${`(signal 9) stderr: ${"e".repeat(700)}`.slice(0, 600)}…`,
    ],
    [longSpawn, `${spawnSentence}\n\nDetails: ${longSpawn.slice(0, 500)}…`],
    ["sidecar NOT YET SPAWNED", "The background helper was not ready yet. Try again."],
    ["Unknown sidecar transport error", "Could not talk to the background helper. Try again or restart the app."],
    [
      "Sidecar fatal: engine crashed",
      details(
        "A serious error occurred in the background. Try different files, or restart the app.",
        "Sidecar fatal: engine crashed",
      ),
    ],
    ["Sidecar process is not running", "The background helper is not running. Restart the app and try again."],
    [
      'Sidecar command "cancel_conversion" timed out after 5000ms',
      "That step took too long. Try again, or use fewer or smaller files.",
    ],
    ["Sidecar emitted invalid JSON: {…", "The app received an unexpected response. Try updating the app."],
    ["Unsupported sidecar message: {}…", "The app received an unexpected response. Try updating the app."],
    [
      "Sidecar protocol version mismatch: expected 1, got 2",
      details(
        "Something went wrong with the background helper. Try again or restart the app.",
        "Sidecar protocol version mismatch: expected 1, got 2",
      ),
    ],
    ["  The output folder is full.  ", "The output folder is full."],
  ];

  it.each(cases)("%j", (text, sentence) => {
    expect(describeSidecarError(text)).toBe(sentence);
  });

  it("userErrorMessage logs under its tag and words errors, texts and other values", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(userErrorMessage(new Error("Sidecar not spawned"), "audio")).toBe("The background helper was not ready yet. Try again.");
    expect(log).toHaveBeenCalledWith("[norvo-suite:audio]", "Sidecar not spawned", expect.any(String));
    expect(userErrorMessage("Disk full")).toBe("Disk full");
    expect(userErrorMessage({ code: 1 })).toBe("Something went wrong. Try again.");
  });
});

describe("classifyErrorText", () => {
  it.each([
    ["Insufficient disk space on /", "disk-space"],
    ["PERMISSION/ACCESS DENIED", "permission"],
    ["Conversion cancelled", "cancel"],
    ["", undefined],
    ["Codec missing", undefined],
  ])("%j is %j", (text, expected) => {
    expect(classifyErrorText(text)).toBe(expected);
  });
});
