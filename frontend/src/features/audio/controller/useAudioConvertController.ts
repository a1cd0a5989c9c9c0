import { useCallback, useEffect, useMemo, useReducer, useState } from "react";
import { useFlowStore } from "../../jobs";
import { useAudioSidecar } from "../../sidecar";
import { loadAudioConvertSettings, patchAudioConvertSettings, saveAudioConvertSettings, type AudioConvertSettings } from "../model/convertSettings";
import { AudioConvertController, type AudioConvertClient, type AudioOperation } from "./AudioConvertController";

/** The controller of the audio wizard for an operation, re-rendering its screen on every change. */
export function useAudioConvertController(operation: AudioOperation) {
  const store = useFlowStore("audio.convert");
  const { client } = useAudioSidecar();
  const [settings, setSettingsState] = useState<AudioConvertSettings>(() => loadAudioConvertSettings());
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const settingsRef = useMemo(() => ({ current: settings }), []);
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
        operation,
        getClient: () => (client as unknown as AudioConvertClient | null) ?? null,
        getSettings: () => settingsRef.current,
        setSettings: updateSettings,
      }),
    [store, operation, client, settingsRef, updateSettings],
  );
  useEffect(() => {
    const offStore = store.subscribeAny(rerender);
    const offLocal = controller.subscribe(rerender);
    return () => {
      offStore();
      offLocal();
    };
  }, [store, controller]);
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
