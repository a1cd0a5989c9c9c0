import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  claimPlayback,
  installPlaybackListener,
  isInsidePreviewLayer,
  playbackGeneration,
  registerMediaElements,
  resetPlaybackForTests,
  stopMediaElement,
} from "./playback";

function media(tag: "audio" | "video" = "audio", src = "media://localhost/a.mp3") {
  const element = document.createElement(tag);
  element.setAttribute("src", src);
  document.body.append(element);
  const pause = vi.spyOn(element, "pause").mockImplementation(() => {});
  vi.spyOn(element, "load").mockImplementation(() => {});
  return { element, pause };
}

function owner(elements: HTMLMediaElement[] = []) {
  return { preempt: vi.fn(), owns: (e: HTMLMediaElement) => elements.includes(e) };
}

describe("playback coordinator", () => {
  beforeEach(() => resetPlaybackForTests());
  afterEach(() => document.body.replaceChildren());

  it("stops an element step by step even when one step fails", () => {
    const { element, pause } = media();
    pause.mockImplementation(() => {
      throw new Error("detached");
    });
    stopMediaElement(element);
    expect(element.getAttribute("src") ?? "").toBe("");
    expect(element.load).toHaveBeenCalled();
  });

  it("claiming twice with the same owner stops the registered elements both times and never preempts it", () => {
    const first = media();
    const same = owner();
    registerMediaElements([first.element, null]);
    claimPlayback(same);
    expect(first.pause).toHaveBeenCalledTimes(1);
    const second = media();
    registerMediaElements([second.element]);
    claimPlayback(same);
    expect(second.pause).toHaveBeenCalledTimes(1);
    expect(same.preempt).not.toHaveBeenCalled();
  });

  it("preempts the former owner when another claims", () => {
    const a = owner();
    const b = owner();
    claimPlayback(a);
    claimPlayback(b);
    expect(a.preempt).toHaveBeenCalledTimes(1);
    expect(b.preempt).not.toHaveBeenCalled();
  });

  it("ignores the release of a superseded claim", () => {
    const releaseOld = claimPlayback(owner());
    claimPlayback(owner());
    const { element, pause } = media();
    registerMediaElements([element]);
    const before = playbackGeneration();
    releaseOld();
    expect(playbackGeneration()).toBe(before);
    expect(pause).not.toHaveBeenCalled();
  });

  it("releasing the current claim stops the registered elements", () => {
    const release = claimPlayback(owner());
    const { element, pause } = media();
    registerMediaElements([element]);
    release();
    expect(pause).toHaveBeenCalledTimes(1);
  });

  it("on play, pauses the other playing elements and preempts an owner that does not own the element", () => {
    const stop = installPlaybackListener();
    const first = media();
    Object.defineProperty(first.element, "paused", { value: false });
    const second = media();
    const ownerOfFirst = owner([first.element]);
    claimPlayback(ownerOfFirst);
    first.pause.mockClear();
    second.element.dispatchEvent(new Event("play"));
    expect(first.pause).toHaveBeenCalledTimes(1);
    expect(second.pause).not.toHaveBeenCalled();
    expect(ownerOfFirst.preempt).toHaveBeenCalledTimes(1);
    stop();
  });

  it("does not preempt an owner whose own element starts", () => {
    const stop = installPlaybackListener();
    const mine = media("video");
    const current = owner([mine.element]);
    claimPlayback(current);
    mine.element.dispatchEvent(new Event("play"));
    expect(current.preempt).not.toHaveBeenCalled();
    stop();
  });

  it("recognises the preview layer and open select lists", () => {
    document.body.innerHTML =
      '<div data-preview-layer><video id="a"></video></div><div data-slot="select-popup"><audio id="b"></audio></div><audio id="c"></audio>';
    expect(["a", "b", "c"].map((id) => isInsidePreviewLayer(document.getElementById(id)))).toEqual([true, true, false]);
  });
});
