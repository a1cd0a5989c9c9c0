import { SettingsSectionCard } from "../../../components/PageHeader";
import type { AudioCdSettings, PreferredArtSize } from "../model/cdSettings";
import type { AudioMetadataSettings } from "../model/metadataSettings";
import { SwitchField, TextField } from "./fields";
import { ACOUSTID_KEY_URL, DISCOGS_TOKEN_URL } from "./toolHelp";

const CD_TOKENS = "{albumArtist}, {album}, {year}, {artist}, {title}, {trackNumber}, {discNumber}, {genre}, {bitrate}, {ext}, {originalName}, {date}, {parentDir}";

export function MetadataCard({
  metadata,
  discogsToken,
  onChange,
  onDiscogsToken,
  onReset,
}: {
  metadata: AudioMetadataSettings;
  discogsToken: string;
  onChange: (patch: Partial<AudioMetadataSettings>) => void;
  onDiscogsToken: (value: string) => void;
  onReset: () => void;
}) {
  return (
    <SettingsSectionCard
      aria-label="Metadata"
      title="Metadata"
      description="Tag editor safety defaults and optional credentials for online lookups. Everything is stored locally on this device."
      onReset={onReset}
    >
      <div className="grid gap-4">
        <SwitchField label="Make .bak copies before in-place tag writes" checked={metadata.defaultBackupOnInPlaceWrites} onChange={(value) => onChange({ defaultBackupOnInPlaceWrites: value })} />
        <TextField
          label="AcoustID API key"
          masked
          maxLength={200}
          value={metadata.acoustIdApiKey ?? ""}
          placeholder="Optional - required for fingerprint lookups"
          onChange={(value) => onChange({ acoustIdApiKey: value })}
          help={`Get a free key from the AcoustID site (${ACOUSTID_KEY_URL}). Leave blank to disable fingerprint matching.`}
        />
        <TextField
          label="MusicBrainz user agent"
          maxLength={256}
          value={metadata.musicBrainzUserAgent ?? ""}
          placeholder="NorvoSuite/1.0.0 (you@example.com)"
          onChange={(value) => onChange({ musicBrainzUserAgent: value })}
          help="MusicBrainz requires a descriptive user agent on every request. Leave blank to use the app default."
        />
        <TextField
          label="Discogs personal access token"
          masked
          maxLength={200}
          value={discogsToken}
          placeholder="Optional - enables Discogs metadata lookup"
          onChange={onDiscogsToken}
          help={`Generate a token in your Discogs developer settings (${DISCOGS_TOKEN_URL}). Used for CD and album metadata lookup during rip.`}
        />
      </div>
    </SettingsSectionCard>
  );
}

/** The CD ripping card: its fields where ripping may be offered, else the notice. */
export function CdRippingCard({
  showFields,
  settings,
  onChange,
  onReset,
}: {
  showFields: boolean;
  settings: AudioCdSettings;
  onChange: <K extends keyof AudioCdSettings>(field: K, value: AudioCdSettings[K]) => void;
  onReset: () => void;
}) {
  if (!showFields) {
    return (
      <SettingsSectionCard aria-label="CD ripping" title="CD ripping" description="CD and DVD ripping requires Windows in this version. Convert and metadata settings above still apply.">
        <p className="text-sm text-muted-foreground">Not available on this platform.</p>
      </SettingsSectionCard>
    );
  }
  return (
    <SettingsSectionCard aria-label="CD ripping" title="CD ripping" description="Output naming, cover art, and rip quality defaults. Windows only." onReset={onReset}>
      <div className="grid gap-4">
        <SwitchField label="Embed cover art into ripped files" checked={settings.embedArtByDefault} onChange={(value) => onChange("embedArtByDefault", value)} />
        <TextField label="Default folder template" maxLength={512} value={settings.defaultFolderTemplate} onChange={(value) => onChange("defaultFolderTemplate", value)} help={`Tokens: ${CD_TOKENS}`} />
        <TextField
          label="Default file template"
          maxLength={512}
          value={settings.defaultFileTemplate}
          onChange={(value) => onChange("defaultFileTemplate", value)}
          help={`Tokens: ${CD_TOKENS}. {track} is an alias for {trackNumber}.`}
        />
        <label className="grid gap-1 text-sm">
          <span className="font-medium">Preferred cover art size</span>
          <select
            className="h-9 w-48 rounded-md border bg-background px-2"
            value={settings.preferredArtSize}
            onChange={(event) => onChange("preferredArtSize", event.target.value as PreferredArtSize)}
          >
            <option value="small">small</option>
            <option value="large">large</option>
            <option value="original">original</option>
          </select>
        </label>
        <SwitchField label="Use secure rip mode (slower, more error correction)" checked={settings.secureRipMode} onChange={(value) => onChange("secureRipMode", value)} />
      </div>
    </SettingsSectionCard>
  );
}
