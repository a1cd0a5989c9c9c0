import { Image as ImageIcon, Music, Pause, Play, Repeat, Repeat1, Shuffle, SkipBack, SkipForward, Film, Infinity as LoopIcon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../../../components/ui/button";
import { Spinner } from "../../../components/ui/spinner";
import { previewGain, readPreviewVolume, subscribePreviewVolume, writePreviewVolume, attachStream } from "../../preview";
import { albumArtFor, formatExtension, type MediaLibraryItem } from "../model/library";
import type { LoopRange } from "../model/loop";
import { nextRepeatMode, REPEAT_TEXTS, shownRepeatMode, type EndAction, type RepeatMode } from "../model/queue";
import type { PlaybackSource } from "../model/source";
import { elapsedText, remainingText, sliderPosition } from "../model/time";
import { Visualiser } from "./Visualiser";

// The stage (picture, video or audio with its visualiser), what is playing,
// and the transport under it.

const KIND_NAMES = { audio: "Audio", video: "Video", image: "Image" } as const;
export const VIDEO_FAILED_TEXT = "This video cannot be played here. Convert it to MP4 or WebM to play it in the player.";
export const STREAM_FAILED_TEXT = "This video could not be played: reading the file failed part way. Check that the file is still there and choose it again.";
export const AUDIO_FAILED_TEXT = "This file could not be played. It may be damaged or in a format the player cannot decode.";

/** The media element's ready state once it has the picture at the play head. */
const HAVE_CURRENT_DATA = 2;

/**
 * Whether a seek may be asked of the element: it has shown its first
 * picture, or has played before and now waits for data. The web view's
 * media source fails a stream ("Failed to push buffer"), or never ends the
 * seek, when a seek comes between the stream's head and its first media;
 * until then the play head is at the start anyway.
 */
function canSeek(element: HTMLMediaElement): boolean {
  return element.readyState >= HAVE_CURRENT_DATA || element.currentTime > 0;
}

export interface PlayerDeckProps {
  item: MediaLibraryItem | null;
  library: readonly MediaLibraryItem[];
  source: PlaybackSource | null;
  preparing: boolean;
  shown: boolean;
  restartToken: number;
  loopRange: LoopRange | null;
  repeat: RepeatMode;
  onRepeatChange: (mode: RepeatMode) => void;
  shuffle: boolean;
  onShuffleChange: (on: boolean) => void;
  onStep: (direction: 1 | -1) => void;
  endAction: (hasLoopRange: boolean) => EndAction;
  onAdvance: (id: string | null) => void;
}

export function PlayerDeck(props: PlayerDeckProps) {
  const { item, library, source, preparing, shown, restartToken, loopRange, repeat, onRepeatChange, shuffle, onShuffleChange, onStep, endAction, onAdvance } = props;
  const [audio, setAudio] = useState<HTMLAudioElement | null>(null);
  const [video, setVideo] = useState<HTMLVideoElement | null>(null);
  const [time, setTime] = useState({ current: 0, duration: 0, paused: true, seekable: false });
  const [dragging, setDragging] = useState<number | null>(null);
  const [volume, setVolume] = useState(readPreviewVolume);
  const element: HTMLMediaElement | null = item?.kind === "audio" ? audio : item?.kind === "video" ? video : null;

  useEffect(() => subscribePreviewVolume(setVolume), []);
  useEffect(() => {
    for (const media of [audio, video]) if (media) media.volume = previewGain(volume);
  }, [audio, video, volume]);

  // The audio element keeps playing only what the deck shows.
  const audioUrl = item?.kind === "audio" && source && "url" in source ? source.url : null;
  useEffect(() => {
    if (!audio) return;
    if (audioUrl === null) {
      audio.pause();
      audio.removeAttribute("src");
      audio.load();
      return;
    }
    audio.src = audioUrl;
    void audio.play().catch(() => {});
  }, [audio, audioUrl]);

  // A video from memory starts once its source is set, as a streamed one does below.
  const videoUrl = item?.kind === "video" && source && "url" in source ? source.url : null;
  useEffect(() => {
    if (video && videoUrl !== null) void video.play().catch(() => {});
  }, [video, videoUrl]);

  // What the element itself could not play is said in the deck.
  const [failedItem, setFailedItem] = useState<{ id: string; text: string } | null>(null);
  useEffect(() => {
    if (!element) return;
    const failed = () => {
      const current = latest.current.item;
      if (element.error && current) setFailedItem({ id: current.id, text: current.kind === "video" ? VIDEO_FAILED_TEXT : AUDIO_FAILED_TEXT });
    };
    element.addEventListener("error", failed);
    return () => element.removeEventListener("error", failed);
  }, [element]);
  const failureText = item !== null && failedItem?.id === item.id ? failedItem.text : null;

  const itemId = item?.id ?? null;
  useEffect(() => {
    if (!video || !source || !("stream" in source) || itemId === null) return;
    // A read that fails part way would otherwise leave the last picture standing.
    const attached = attachStream(video, source.stream, {
      onError: () => {
        video.pause();
        setFailedItem({ id: itemId, text: STREAM_FAILED_TEXT });
      },
    });
    void video.play().catch(() => {});
    return () => attached.detach();
  }, [video, source, itemId]);

  // Choosing the active item again starts it over; one still loading is
  // at its start already and is only asked to play (see `canSeek`).
  const handledRestart = useRef(restartToken);
  useEffect(() => {
    if (handledRestart.current === restartToken || !element) return;
    handledRestart.current = restartToken;
    if (canSeek(element)) element.currentTime = 0;
    void element.play().catch(() => {});
  }, [restartToken, element]);

  // The latest handlers, so the element's listeners are added once per element.
  const latest = useRef({ endAction, onAdvance, loopRange, repeat, item });
  latest.current = { endAction, onAdvance, loopRange, repeat, item };

  useEffect(() => {
    if (!element) {
      setTime({ current: 0, duration: 0, paused: true, seekable: false });
      return;
    }
    const update = () => {
      const { loopRange: range, repeat: mode } = latest.current;
      if (mode === "tags" && range && element.currentTime >= range.endSeconds) element.currentTime = range.startSeconds;
      setTime({ current: element.currentTime, duration: Number.isFinite(element.duration) ? element.duration : 0, paused: element.paused, seekable: canSeek(element) });
    };
    const ended = () => {
      const { endAction: decide, onAdvance: advance, loopRange: range } = latest.current;
      const action = decide(range !== null);
      if (action.kind === "restart" || action.kind === "loop-start") {
        element.currentTime = action.kind === "loop-start" && range ? range.startSeconds : 0;
        void element.play().catch(() => {});
      } else if (action.kind === "advance") advance(action.id);
      update();
    };
    const events = ["timeupdate", "durationchange", "loadedmetadata", "loadeddata", "play", "pause", "emptied"] as const;
    for (const name of events) element.addEventListener(name, update);
    element.addEventListener("ended", ended);
    update();
    return () => {
      for (const name of events) element.removeEventListener(name, update);
      element.removeEventListener("ended", ended);
    };
  }, [element]);

  const togglePlay = useCallback(() => {
    if (!element) return;
    if (element.paused) void element.play().catch(() => {});
    else element.pause();
  }, [element]);

  const isImage = item?.kind === "image";
  const playing = item !== null && !isImage && time.duration > 0;
  const position = dragging ?? sliderPosition(time.current, time.duration);
  const shownRepeat = shownRepeatMode(repeat, loopRange !== null);
  const art = item ? albumArtFor(item, library) : null;
  const RepeatIcon = shownRepeat === "one" ? Repeat1 : shownRepeat === "tags" ? LoopIcon : Repeat;

  return (
    <section className="flex min-w-0 flex-col gap-3 rounded-lg border bg-card p-4" aria-label="Deck" data-slot="player-deck">
      <div className="flex min-h-64 items-center justify-center overflow-hidden rounded-md bg-muted/30">
        {item === null ? (
          <div className="flex flex-col items-center gap-1 p-8 text-center">
            <p className="font-medium">Nothing playing</p>
            <p className="text-sm text-muted-foreground">Choose something from your library</p>
          </div>
        ) : source?.mode === "unplayable" || failureText !== null ? (
          <p className="max-w-md p-6 text-center text-sm" data-slot="deck-failure">
            {source?.mode === "unplayable" ? source.reason : failureText}
          </p>
        ) : isImage ? (
          <img src={source && "url" in source ? source.url : item.src} alt={item.name} className="max-h-[28rem] max-w-full object-contain" />
        ) : item.kind === "video" ? (
          <div className="relative w-full">
            {preparing ? (
              <div className="absolute inset-0 z-10 flex items-center justify-center gap-2 bg-black/60 text-sm text-white">
                <Spinner /> Preparing local playback...
              </div>
            ) : null}
            <video
              ref={setVideo}
              src={videoUrl ?? undefined}
              data-source-mode={source?.mode}
              aria-label={`Video: ${item.name}`}
              className="max-h-[28rem] w-full bg-black"
              autoPlay
              playsInline
              preload="metadata"
            />
          </div>
        ) : (
          <div className="flex w-full flex-col gap-3 p-3">
            <div className="flex items-center gap-3">
              {art ? <img src={art.src} alt="" className="size-16 rounded object-cover" /> : <Music className="size-10 text-muted-foreground" aria-hidden="true" />}
              {preparing ? (
                <span className="flex items-center gap-2 text-sm text-muted-foreground">
                  <Spinner /> Preparing local playback...
                </span>
              ) : null}
            </div>
            <Visualiser element={audio} shown={shown} />
          </div>
        )}
      </div>
      {/* Always present, so the visualiser's routing survives changing items. */}
      <audio ref={setAudio} data-source-mode={item?.kind === "audio" ? source?.mode : undefined} aria-label={item?.kind === "audio" ? `Audio: ${item.name}` : "Audio"} preload="metadata" hidden />

      <div className="flex flex-col gap-1" data-slot="now-playing">
        <span className="text-xs uppercase tracking-wide text-muted-foreground">{isImage ? "Now viewing" : "Now playing"}</span>
        <h2 className="truncate text-lg font-semibold" data-slot="now-playing-name">
          {item ? item.name : "No media selected"}
        </h2>
        {item ? (
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 text-sm">
            <dt className="text-muted-foreground">Type</dt>
            <dd className="flex items-center gap-1">
              {item.kind === "audio" ? <Music className="size-3.5" /> : item.kind === "video" ? <Film className="size-3.5" /> : <ImageIcon className="size-3.5" />}
              {KIND_NAMES[item.kind]}
            </dd>
            <dt className="text-muted-foreground">Format</dt>
            <dd>{formatExtension(item)}</dd>
            <dt className="text-muted-foreground">Folder</dt>
            <dd className="truncate">{item.folder || "Local file"}</dd>
          </dl>
        ) : null}
      </div>

      <div className="flex flex-col gap-2" data-slot="transport">
        {isImage ? null : (
          <div className="flex items-center gap-2 text-xs tabular-nums">
            <span data-slot="elapsed">{elapsedText(time.current, time.duration, playing)}</span>
            <input
              type="range"
              min={0}
              max={1000}
              value={position}
              aria-label="Seek"
              disabled={item === null || time.duration === 0 || !time.seekable}
              className="flex-1"
              onChange={(event) => setDragging(Number(event.currentTarget.value))}
              onPointerUp={() => {
                if (dragging !== null && element && time.duration > 0 && canSeek(element)) element.currentTime = (dragging / 1000) * time.duration;
                setDragging(null);
              }}
              onKeyUp={() => {
                if (dragging !== null && element && time.duration > 0 && canSeek(element)) element.currentTime = (dragging / 1000) * time.duration;
                setDragging(null);
              }}
            />
            <span data-slot="remaining">{remainingText(time.current, time.duration, playing)}</span>
          </div>
        )}
        <div className="flex flex-wrap items-center gap-2">
          {isImage ? null : (
            <Button
              size="icon"
              variant={shuffle ? "secondary" : "ghost"}
              aria-pressed={shuffle}
              aria-label={shuffle ? "Shuffle on: play queued items in random order" : "Shuffle off: play queued items in order"}
              title={shuffle ? "Shuffle on: play queued items in random order" : "Shuffle off: play queued items in order"}
              onClick={() => onShuffleChange(!shuffle)}
            >
              <Shuffle />
            </Button>
          )}
          <Button size="icon" variant="ghost" aria-label="Previous" disabled={item === null} onClick={() => onStep(-1)}>
            <SkipBack />
          </Button>
          {isImage ? null : (
            <Button size="icon" aria-label={time.paused ? "Play" : "Pause"} disabled={item === null} onClick={togglePlay}>
              {time.paused ? <Play /> : <Pause />}
            </Button>
          )}
          <Button size="icon" variant="ghost" aria-label="Next" disabled={item === null} onClick={() => onStep(1)}>
            <SkipForward />
          </Button>
          {isImage ? null : (
            <>
              <Button
                size="icon"
                variant={shownRepeat === "off" ? "ghost" : "secondary"}
                aria-label={REPEAT_TEXTS[shownRepeat].name}
                title={REPEAT_TEXTS[shownRepeat].label}
                onClick={() => onRepeatChange(nextRepeatMode(shownRepeat, loopRange !== null))}
              >
                <RepeatIcon />
              </Button>
              <label className="ml-auto flex items-center gap-2 text-xs text-muted-foreground">
                Volume
                <input
                  type="range"
                  min={0}
                  max={100}
                  value={Math.round(volume * 100)}
                  disabled={item === null}
                  aria-label="Volume"
                  onChange={(event) => writePreviewVolume(Number(event.currentTarget.value) / 100)}
                />
              </label>
            </>
          )}
        </div>
      </div>
    </section>
  );
}
