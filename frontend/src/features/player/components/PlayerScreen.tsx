import { useCallback, useEffect, useMemo, useState } from "react";
import { Button } from "../../../components/ui/button";
import { pushShellNotice } from "../../../lib/notices";
import { revealItemInDir } from "../../../platform/opener";
import { openPathDialog } from "../../convert-wizard";
import { useAudioSidecar } from "../../sidecar";
import { filesAddedText, NOTHING_FOUND_TEXT } from "../model/addPaths";
import { PLAYER_EXTENSIONS } from "../model/kinds";
import { matchesLibraryFilter, type MediaLibraryItem } from "../model/library";
import { loopRangeOf, type LoopRange, type LoopTagProbe } from "../model/loop";
import { counted } from "../model/time";
import { usePlaybackSource } from "../usePlaybackSource";
import { usePlayerLibrary } from "../usePlayerLibrary";
import { usePlayerQueue } from "../usePlayerQueue";
import { usePlayerScan } from "../usePlayerScan";
import { LibraryView, type LibraryLayout } from "./LibraryView";
import { PlayerDeck } from "./PlayerDeck";
import { QueueFromLibrary } from "./QueueFromLibrary";
import { QueuePanel } from "./QueuePanel";

export const FILE_PICKER_FAILED_TEXT = "Could not open the file picker. Try again.";
export const REVEAL_FAILED_TEXT = "Could not reveal file location in the system file manager.";

type PlayerView = "player" | "library";

export interface PlayerScreenProps {
  /** The player route is the one on screen. */
  shown: boolean;
}

export function PlayerScreen({ shown }: PlayerScreenProps) {
  const { library, setLibrary, byId, addPaths } = usePlayerLibrary();
  const player = usePlayerQueue(byId);
  const { activeId, setActiveId, kindFilter, setKindFilter, play, enqueue } = player;
  const [view, setView] = useState<PlayerView>("player");
  const [layout, setLayout] = useState<LibraryLayout>("table");
  const [search, setSearch] = useState("");
  const [pickerOpen, setPickerOpen] = useState(false);
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [dialog, setDialog] = useState<"files" | "folder" | null>(null);
  const [notice, setNotice] = useState("");
  const [loop, setLoop] = useState<{ itemId: string; range: LoopRange } | null>(null);
  const { client: audioHost } = useAudioSidecar();

  const activeItem = activeId !== null ? (byId.get(activeId) ?? null) : null;
  const { source, preparing } = usePlaybackSource(activeItem);
  const loopRange = loop !== null && loop.itemId === activeId ? loop.range : null;

  const addAndQueue = useCallback(
    async (paths: readonly string[]) => {
      const { media, added } = await addPaths(paths);
      if (media.length === 0) {
        setNotice(NOTHING_FOUND_TEXT);
        return;
      }
      enqueue(added.map((item) => item.id));
      if (added.length > 0 && activeId === null) setActiveId(added[0]!.id);
      setNotice(filesAddedText(added.length));
    },
    [addPaths, enqueue, activeId, setActiveId],
  );
  const scan = usePlayerScan(addAndQueue, setNotice);
  const busy = dialog !== null || scan.scanning;

  const addFiles = useCallback(async () => {
    setDialog("files");
    try {
      const paths = await openPathDialog({
        memoryKey: "media-player.add-files",
        title: "Add media files",
        multiple: true,
        filters: [{ name: "Audio, video, and images", extensions: [...PLAYER_EXTENSIONS] }],
      });
      if (paths.length > 0) await addAndQueue(paths);
    } catch {
      setNotice(FILE_PICKER_FAILED_TEXT);
    } finally {
      setDialog(null);
    }
  }, [addAndQueue]);

  const addFolder = useCallback(async () => {
    setDialog("folder");
    try {
      const folders = await openPathDialog({ memoryKey: "media-player.add-folder", title: "Add media folder", directory: true, multiple: true });
      if (folders.length > 0) scan.start(folders);
    } catch {
      setNotice("Could not scan that folder. Try another folder.");
    } finally {
      setDialog(null);
    }
  }, [scan]);

  // Loop tags come from the audio module; without them loop mode is not offered.
  const { repeat, setRepeat } = player;
  useEffect(() => {
    if (!activeItem || activeItem.kind !== "audio" || !audioHost) {
      setRepeat((mode) => (mode === "tags" ? "off" : mode));
      return;
    }
    let stopped = false;
    const item = activeItem;
    audioHost.probeLoopTags<{ results?: LoopTagProbe[] }>({ inputFiles: [item.path] }).then(
      (reply) => {
        if (stopped) return;
        const range = loopRangeOf(reply?.results?.[0]);
        setLoop(range ? { itemId: item.id, range } : null);
        if (!range) setRepeat((mode) => (mode === "tags" ? "off" : mode));
      },
      () => {
        if (!stopped) setRepeat((mode) => (mode === "tags" ? "off" : mode));
      },
    );
    return () => {
      stopped = true;
    };
  }, [activeItem, audioHost, setRepeat]);

  const matches = useMemo(() => library.filter((item) => matchesLibraryFilter(item, search, kindFilter)), [library, search, kindFilter]);
  const queued = useMemo(() => new Set(player.queue), [player.queue]);
  const missingFromQueue = useMemo(() => matches.filter((item) => !queued.has(item.id)).length, [matches, queued]);

  const playItem = useCallback(
    (item: MediaLibraryItem) => {
      play(item);
      setView("player");
    },
    [play],
  );
  const playRandom = () => {
    if (library.length === 0) return setNotice("Add media to your library before playing a random item.");
    if (matches.length === 0) return setNotice("No library items match the current filters.");
    playItem(matches[Math.floor(Math.random() * matches.length)]!);
  };
  const removeFromLibrary = (item: MediaLibraryItem) => setLibrary((current) => current.filter((entry) => entry.id !== item.id));
  const clearLibrary = () => {
    setLibrary([]);
    player.setQueue([]);
    setActiveId(null);
    setNotice("Library cleared. Your source files were not changed.");
  };
  const reveal = (item: MediaLibraryItem) =>
    void revealItemInDir(item.path).catch(() => pushShellNotice({ level: "warning", source: "player", message: REVEAL_FAILED_TEXT }));
  const copyPath = (item: MediaLibraryItem) => void navigator.clipboard?.writeText(item.path).catch(() => {});

  const kindCounts = useMemo(() => {
    const counts = { audio: 0, video: 0, image: 0 };
    for (const item of library) counts[item.kind] += 1;
    return counts;
  }, [library]);

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 p-4" data-slot="player-screen">
      <div className="flex flex-wrap items-center gap-2">
        <div className="flex gap-1" role="tablist" aria-label="Player views">
          <Button role="tab" size="sm" variant={view === "player" ? "secondary" : "ghost"} aria-selected={view === "player"} onClick={() => setView("player")}>
            Player
          </Button>
          <Button role="tab" size="sm" variant={view === "library" ? "secondary" : "ghost"} aria-selected={view === "library"} onClick={() => setView("library")}>
            Library ({library.length.toLocaleString("en-US")})
          </Button>
        </div>
        <span className="text-xs text-muted-foreground" data-slot="kind-counts">
          {counted(kindCounts.audio, "audio")} · {counted(kindCounts.video, "video")} · {counted(kindCounts.image, "image")}
        </span>
        <div className="ml-auto flex gap-2">
          {view === "player" ? (
            <Button size="sm" variant="ghost" onClick={() => setView("library")}>
              Open library
            </Button>
          ) : null}
          <Button size="sm" variant="outline" disabled={busy} onClick={() => void addFiles()}>
            {dialog === "files" ? "Opening..." : "Add files"}
          </Button>
          <Button size="sm" disabled={busy} onClick={() => void addFolder()}>
            {dialog === "folder" || scan.scanning ? "Scanning..." : "Add folder"}
          </Button>
        </div>
      </div>
      {notice ? (
        <p className="rounded-md border bg-muted/40 px-3 py-2 text-sm" role="status" data-slot="player-notice">
          {notice}
        </p>
      ) : null}

      {/* The player stays mounted while the library shows, so playback goes on. */}
      <div className="grid min-h-0 gap-3 lg:grid-cols-[minmax(0,3fr)_minmax(0,2fr)]" hidden={view !== "player"}>
        <div className="flex min-w-0 flex-col gap-3">
          <PlayerDeck
            item={activeItem}
            library={library}
            source={source}
            preparing={preparing}
            shown={shown && view === "player"}
            restartToken={player.restartToken}
            loopRange={loopRange}
            repeat={repeat}
            onRepeatChange={setRepeat}
            shuffle={player.shuffle}
            onShuffleChange={player.setShuffle}
            onStep={player.step}
            endAction={player.endAction}
            onAdvance={setActiveId}
          />
        </div>
        <div className="flex min-w-0 flex-col gap-3">
          <QueueFromLibrary
            matches={matches}
            missingFromQueue={missingFromQueue}
            search={search}
            onSearchChange={setSearch}
            kindFilter={kindFilter}
            onKindFilterChange={setKindFilter}
            pickerOpen={pickerOpen}
            onPickerOpenChange={setPickerOpen}
            selection={selection}
            onSelectionChange={setSelection}
            onRandom={playRandom}
            onAddAll={() => enqueue(matches.map((item) => item.id))}
            onAddSelected={() => {
              enqueue([...selection]);
              setSelection(new Set());
            }}
            onAddFolder={() => void addFolder()}
            addDisabled={busy}
            onPlay={playItem}
          />
          <QueuePanel
            queue={player.queue}
            visible={player.visible}
            byId={byId}
            kindFilter={kindFilter}
            activeId={activeId}
            autoplay={player.autoplay}
            onAutoplayChange={player.setAutoplay}
            onPlay={playItem}
            onRemove={player.removeFromQueue}
            onClear={player.clearVisible}
            onReveal={reveal}
            onCopyPath={copyPath}
            onBrowseLibrary={() => setView("library")}
          />
        </div>
      </div>
      {view === "library" ? (
        <LibraryView
          library={library}
          matches={matches}
          layout={layout}
          onLayoutChange={setLayout}
          kindFilter={kindFilter}
          onKindFilterChange={setKindFilter}
          search={search}
          onSearchChange={setSearch}
          onPlay={playItem}
          onRemove={removeFromLibrary}
          onClear={clearLibrary}
          onAddFiles={() => void addFiles()}
          onAddFolder={() => void addFolder()}
          addDisabled={busy}
        />
      ) : null}
    </div>
  );
}
