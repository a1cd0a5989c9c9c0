// One volume for every preview player in the app. It is kept in local storage
// so it survives a restart, and every mounted player follows a change at once.

import { localStore, type KeyValueStorage } from "../../../platform/storage";

export const PREVIEW_VOLUME_KEY = "norvo-suite.shell-audio-volume";
export const DEFAULT_PREVIEW_VOLUME = 0.6;

/** The stored text as a volume of 0..1; anything that is not a number reads as the default. */
export function parsePreviewVolume(stored: string | null | undefined): number {
  if (stored == null || stored.trim() === "") return DEFAULT_PREVIEW_VOLUME;
  const value = Number(stored);
  if (!Number.isFinite(value)) return DEFAULT_PREVIEW_VOLUME;
  return Math.min(1, Math.max(0, value));
}

/** Loudness is heard roughly on a cubic scale, so the slider's middle sounds like the middle. */
export function previewGain(volume: number): number {
  const clamped = Math.min(1, Math.max(0, volume));
  return clamped ** 3;
}

const listeners = new Set<(volume: number) => void>();

export function readPreviewVolume(store: KeyValueStorage = localStore()): number {
  try {
    return parsePreviewVolume(store.getItem(PREVIEW_VOLUME_KEY));
  } catch {
    return DEFAULT_PREVIEW_VOLUME;
  }
}

export function writePreviewVolume(volume: number, store: KeyValueStorage = localStore()): void {
  const value = Math.min(1, Math.max(0, Number.isFinite(volume) ? volume : DEFAULT_PREVIEW_VOLUME));
  try {
    store.setItem(PREVIEW_VOLUME_KEY, String(value));
  } catch {
    // Without storage the volume still applies for this session.
  }
  for (const listener of [...listeners]) listener(value);
}

export function subscribePreviewVolume(listener: (volume: number) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
