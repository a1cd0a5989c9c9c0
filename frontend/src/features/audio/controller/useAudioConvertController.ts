import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { useFlowStore } from "../../jobs";
import { useAudioSidecar } from "../../sidecar";
import { loadAudioConvertSettings, patchAudioConvertSettings, saveAudioConvertSettings, type AudioConvertSettings } from "../model/convertSettings";
import { AudioConvertController, type AudioOperation } from "./AudioConvertController";

export interface AudioConvertWizard {
  controller: AudioConvertController;
  settings: AudioConvertSettings;
  updateSettings: (patch: Partial<AudioConvertSettings>) => void;
  hasClient: boolean;
}

/**
 * The audio wizard's controller of one operation, made once for the caller's
 * life on that operation's flow. It does not re-render its
 * caller on flow changes; the screen that draws the flow subscribes with
 * `useAudioConvertUpdates`.
 */
export function useAudioConvertController(operation: AudioOperation): AudioConvertWizard {
  // Convert and compress each keep their own draft and run.
  const store = useFlowStore(operation === "compress" ? "audio.compress" : "audio.convert");
  const { client } = useAudioSidecar();
  const [settings, setSettingsState] = useState<AudioConvertSettings>(() => loadAudioConvertSettings());
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const updateSettings = useCallback(
    (patch: Partial<AudioConvertSettings>) => {
      const next = patchAudioConvertSettings(settingsRef.current, patch);
      saveAudioConvertSettings(next);
      settingsRef.current = next;
      setSettingsState(next);
    },
    [settingsRef],
  );
  const controller = useMemo(
    () =>
      new AudioConvertController({
        store,
        getClient: () => client ?? null,
        getSettings: () => settingsRef.current,
        setSettings: updateSettings,
        operation,
      }),
    [store, client, settingsRef, updateSettings, operation],
  );
  useEffect(() => {
    if (client) void controller.loadSoundfonts();
  }, [client, controller]);
  useEffect(() => {
    if (!client) return;
    const offs = [
      client.onScanFilesProgress((payload) => controller.noteScanProgress(payload)),
      client.onPrepareBatchProgress((payload) => controller.notePrepareProgress(payload)),
      client.onPrepareBatchTransferProgress((transfer) => controller.notePrepareTransfer(transfer.responseBytesReceived)),
    ];
    return () => offs.forEach((off) => off());
  }, [client, controller]);
  return { controller, settings, updateSettings, hasClient: client !== null };
}

/** Re-renders the calling screen on every change of the flow or of the controller's screen state. */
export function useAudioConvertUpdates(controller: AudioConvertController): void {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const offStore = controller.subscribeFlow(rerender);
    const offLocal = controller.subscribe(rerender);
    return () => {
      offStore();
      offLocal();
    };
  }, [controller]);
}
