import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AttachedStream, StreamSource } from "../../preview";
import type { MediaLibraryItem } from "../model/library";
import { PlayerDeck, STREAM_FAILED_TEXT } from "./PlayerDeck";

// The media source itself does not exist in the test page: the streamer is
// replaced by one that records what the deck handed it.
const attached = vi.hoisted(() => ({ calls: [] as Array<{ onError?: (error: unknown) => void }>, detached: 0 }));
vi.mock("../../preview", async (original) => ({
  ...(await original<typeof import("../../preview")>()),
  attachStream: (_video: HTMLVideoElement, _source: StreamSource, options: { onError?: (error: unknown) => void } = {}): AttachedStream => {
    attached.calls.push(options);
    return { detach: () => attached.detached++ };
  },
}));

afterEach(() => {
  attached.calls.length = 0;
  attached.detached = 0;
});

const film: MediaLibraryItem = { id: "/m/film.mp4", kind: "video", name: "film.mp4", path: "/m/film.mp4", folder: "/m", addedAt: 1, src: "asset://localhost/film.mp4" };
const stream: StreamSource = { mimeType: 'video/mp4; codecs="avc1.42c01e"', durationSeconds: 600, init: new Uint8Array(8), segments: [], load: async () => new Uint8Array(0) };

function streamingDeck(restartToken: number) {
  return (
    <PlayerDeck
      item={film}
      library={[film]}
      source={{ mode: "stream", stream, release: () => {} }}
      preparing={false}
      shown
      restartToken={restartToken}
      loopRange={null}
      repeat="off"
      onRepeatChange={() => {}}
      shuffle={false}
      onShuffleChange={() => {}}
      onStep={() => {}}
      endAction={() => ({ kind: "stop" })}
      onAdvance={() => {}}
    />
  );
}

/** Gives the test page's video the state a loading or playing one has, and records the seeks asked of it. */
function mediaState(video: HTMLVideoElement) {
  const state = { readyState: 0, currentTime: 0, duration: Number.NaN, seeks: [] as number[] };
  Object.defineProperty(video, "readyState", { configurable: true, get: () => state.readyState });
  Object.defineProperty(video, "duration", { configurable: true, get: () => state.duration });
  Object.defineProperty(video, "currentTime", {
    configurable: true,
    get: () => state.currentTime,
    set: (seconds: number) => {
      state.seeks.push(seconds);
      state.currentTime = seconds;
    },
  });
  const play = vi.spyOn(video, "play").mockResolvedValue(undefined);
  return { state, play };
}

describe("the deck", () => {
  it("says a streamed video could not be played when a read fails part way, and stops streaming it", () => {
    render(streamingDeck(0));
    expect(screen.getByLabelText("Video: film.mp4")).toBeInTheDocument();
    expect(attached.calls).toHaveLength(1);
    const onError = attached.calls[0]!.onError;
    expect(onError).toBeTypeOf("function");
    act(() => onError!(new Error("The file could not be read (status 500).")));
    expect(screen.getByText(STREAM_FAILED_TEXT)).toBeInTheDocument();
    expect(screen.queryByLabelText("Video: film.mp4")).not.toBeInTheDocument();
    expect(attached.detached).toBe(1);
  });

  // A stream's metadata comes with its head, before its first media; a seek
  // asked in between makes the web view fail the stream, so the deck asks
  // none until the element shows its first picture.
  it("starts a stream that is still loading over without a seek, and seeks once it shows a picture", () => {
    const { rerender } = render(streamingDeck(0));
    const video = screen.getByLabelText<HTMLVideoElement>("Video: film.mp4");
    const { state, play } = mediaState(video);
    state.readyState = 1; // metadata only
    state.duration = 600;
    act(() => {
      video.dispatchEvent(new Event("loadedmetadata"));
    });
    expect(screen.getByLabelText("Seek")).toBeDisabled();

    play.mockClear();
    rerender(streamingDeck(1));
    expect(state.seeks).toEqual([]);
    expect(play).toHaveBeenCalled();

    state.readyState = 4; // enough data to play on
    act(() => {
      video.dispatchEvent(new Event("loadeddata"));
    });
    expect(screen.getByLabelText("Seek")).toBeEnabled();
    state.currentTime = 42;
    rerender(streamingDeck(2));
    expect(state.seeks).toEqual([0]);
  });
});
