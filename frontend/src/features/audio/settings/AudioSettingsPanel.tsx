import { useState } from "react";
import { PageHeader } from "../../../components/PageHeader";
import { isDesktopApp } from "../../../platform/bridge";
import { useFlowStore } from "../../jobs";
import { usePlatform } from "../../desktop";
import { useAudioSidecar } from "../../sidecar";
import { loadAudioCdSettings, setAudioCdSetting, type AudioCdSettings } from "../model/cdSettings";
import { loadAudioConvertSettings, type AudioConvertSettings } from "../model/convertSettings";
import { loadAudioMetadataSettings, type AudioMetadataSettings } from "../model/metadataSettings";
import { BackgroundToolsCard } from "./BackgroundToolsCard";
import { ConvertCard } from "./ConvertCard";
import { CdRippingCard, MetadataCard } from "./MetadataCards";
import { applySavedPreset, resetCdCard, resetConvertSettings, resetMetadataCard, setConvertSettings, setMetadataSetting } from "./records";
import { SavedPresetsCard } from "./SavedPresetsCard";

/** The audio module's page of the settings screen. */
export function AudioSettingsPanel() {
  const { client } = useAudioSidecar();
  const isDesktop = isDesktopApp();
  const platform = usePlatform();
  const [convert, setConvert] = useState<AudioConvertSettings>(() => loadAudioConvertSettings());
  const [metadata, setMetadata] = useState<AudioMetadataSettings>(() => loadAudioMetadataSettings());
  const [cd, setCd] = useState<AudioCdSettings>(() => loadAudioCdSettings());
  const metadataFlow = useFlowStore("audio.metadata");

  // Until the module reports its platform the user agent's guess stands, as
  // for the ripping route: this build never offers ripping fields on Linux.
  const showCdFields = !isDesktop || platform.isWindows;

  return (
    <div className="grid gap-4" data-slot="audio-settings">
      <PageHeader title="Audio settings" subtitle="Defaults for conversion, metadata, CD ripping, and background tools." />
      <ConvertCard settings={convert} onChange={(patch) => setConvert(setConvertSettings(patch))} onReset={() => setConvert(resetConvertSettings())} />
      <SavedPresetsCard client={isDesktop ? client : null} convertSettings={convert} onApply={(preset) => setConvert(applySavedPreset(preset))} />
      <MetadataCard
        metadata={metadata}
        discogsToken={cd.discogsToken ?? ""}
        onChange={(patch) => {
          setMetadata(setMetadataSetting(patch));
          // The tag editor's own switch follows the default when it changes.
          if (patch.defaultBackupOnInPlaceWrites !== undefined) metadataFlow.set("createBackup", patch.defaultBackupOnInPlaceWrites);
        }}
        onDiscogsToken={(value) => setCd(setAudioCdSetting("discogsToken", value === "" ? undefined : value))}
        onReset={() => {
          const next = resetMetadataCard();
          setMetadata(next.metadata);
          setCd(next.cd);
        }}
      />
      <CdRippingCard showFields={showCdFields} settings={cd} onChange={(field, value) => setCd(setAudioCdSetting(field, value))} onReset={() => setCd(resetCdCard())} />
      <BackgroundToolsCard client={isDesktop ? client : null} isDesktop={isDesktop} />
    </div>
  );
}
