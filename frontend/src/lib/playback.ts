// Makes sure only one of the app's players sounds at a time. An owner claims
// playback; a newer claim, or any other media element starting, stops the
// owner's registered elements and tells it to let go.

export interface PlaybackOwner {
  preempt: () => void;
  owns: (element: HTMLMediaElement) => boolean;
}

let currentOwner: PlaybackOwner | null = null;
let generation = 0;
const registered = new Set<HTMLMediaElement>();

/** Stops an element fully; each step is tried on its own so one failure does not skip the rest. */
export function stopMediaElement(element: HTMLMediaElement): void {
  const steps = [
    () => element.pause(),
    () => {
      element.currentTime = 0;
    },
    () => element.removeAttribute("src"),
    () => {
      element.src = "";
    },
    () => element.load(),
  ];
  for (const step of steps) {
    try {
      step();
    } catch {
      // A detached or errored element may refuse a step; the others still help.
    }
  }
}

function stopRegistered(): void {
  for (const element of registered) stopMediaElement(element);
  registered.clear();
}

export function claimPlayback(owner: PlaybackOwner): () => void {
  generation += 1;
  stopRegistered();
  const previous = currentOwner;
  if (previous && previous !== owner) {
    currentOwner = null;
    previous.preempt();
  }
  currentOwner = owner;
  const claimed = generation;
  return () => {
    if (currentOwner === owner) currentOwner = null;
    if (generation === claimed) {
      generation += 1;
      stopRegistered();
    }
  };
}

export function registerMediaElements(elements: Array<HTMLMediaElement | null | undefined>): () => void {
  const present = elements.filter((element): element is HTMLMediaElement => element != null);
  for (const element of present) registered.add(element);
  return () => {
    for (const element of present) {
      stopMediaElement(element);
      registered.delete(element);
    }
  };
}

export function playbackGeneration(): number {
  return generation;
}

/** Whether an element lies inside the preview dialog or an open select list. */
export function isInsidePreviewLayer(element: Element | null): boolean {
  return Boolean(
    element?.closest('[data-preview-layer], [data-slot="select-popup"], [data-slot="select-positioner"]'),
  );
}

function isMedia(target: EventTarget | null): target is HTMLMediaElement {
  return target instanceof HTMLAudioElement || target instanceof HTMLVideoElement;
}

function onPlay(event: Event): void {
  const started = event.target;
  if (!isMedia(started)) return;
  for (const element of document.querySelectorAll<HTMLMediaElement>("audio, video")) {
    if (element !== started && !element.paused) element.pause();
  }
  const owner = currentOwner;
  if (owner && !owner.owns(started)) {
    currentOwner = null;
    generation += 1;
    stopRegistered();
    owner.preempt();
  }
}

/** Listens to every "play" of the page; returns the function that stops listening. */
export function installPlaybackListener(target: Document = document): () => void {
  target.addEventListener("play", onPlay, true);
  return () => target.removeEventListener("play", onPlay, true);
}

/** Forgets every claim and registration (tests only). */
export function resetPlaybackForTests(): void {
  currentOwner = null;
  generation = 0;
  registered.clear();
}
