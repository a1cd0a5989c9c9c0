import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Switch } from "../../../components/ui/controls";
import { NumberField } from "../../../components/ui/number-field";
import {
  CapabilitiesError,
  Choice,
  ConversionDefaultsCard,
  SupportTable,
  useModuleCapabilities,
} from "../../convert-wizard";
import { createPictureSidecarApi, type PictureSidecarApi } from "../api/pictureSidecarApi";
import { pictureFormatLabel, type PictureOutputFormat } from "../model/formats";
import { usePictureSettings } from "../model/usePictureSettings";

interface Capabilities {
  appName?: string;
  buildDate?: string;
  ffmpegVersion?: string;
  formats?: Record<string, { read: boolean; write: boolean }>;
  optional?: { resvg?: boolean; exiftool?: boolean };
  warnings?: string[];
}

const DEFAULT_FORMATS: PictureOutputFormat[] = ["jpeg", "png", "webp", "avif", "tiff", "heic", "jxl", "bmp", "gif"];
const mark = (on: boolean) => (on ? "\u2713" : "-");

export function PictureSettingsScreen({ api }: { api?: PictureSidecarApi }) {
  const picture = usePictureSettings();
  const { settings, hints } = picture;
  const { caps, capsError } = useModuleCapabilities(() => (api ?? createPictureSidecarApi()).getCapabilities<Capabilities>(), api);
  const encoders = settings.maxConcurrentEncoders ?? hints.recommended;
  const threads = settings.ffmpegThreadsPerEncoder ?? hints.recommendedThreadsPerEncoder;
  return (
    <div className="flex flex-col gap-4" data-slot="picture-settings">
      <div>
        <h2 className="text-lg font-semibold">Pictures settings</h2>
        <p className="text-sm text-muted-foreground">Defaults for new conversion sessions and support information.</p>
      </div>
      <Card>
        <CardHeader>
          <CardTitle>Processing limits</CardTitle>
          <CardDescription>
            Recommended uses one encoder process per CPU core for large batches (like Audio). Auto keeps the total thread budget near the CPU count
            and gives otherwise-idle threads to batches with only one or two images. Lower concurrent encoders if 4K/RAW batches get tight on RAM.
            Steady-state workload limit: {encoders * threads} (encoders × threads).
          </CardDescription>
        </CardHeader>
        <CardPanel className="flex flex-col gap-3 text-sm">
          <div className="font-medium">Max concurrent encoders</div>
          <p className="text-muted-foreground">How many image conversions can run in parallel - this is what fills your cores.</p>
          <label className="flex items-center gap-2">
            <Switch
              checked={settings.maxConcurrentEncoders === null}
              onCheckedChange={(on) => picture.setMaxConcurrentEncoders(on ? null : hints.recommended)}
            />
            Use recommended ({hints.recommended} on this {hints.cpuCount}-core machine)
          </label>
          {settings.maxConcurrentEncoders !== null && (
            <NumberField
              label="Max concurrent encoders"
              value={settings.maxConcurrentEncoders}
              min={1}
              max={Math.max(2 * hints.cpuCount, 8)}
              onValueChange={(value) => value !== null && picture.setMaxConcurrentEncoders(value)}
            />
          )}
          <p className="text-muted-foreground">Default matches core count. Drop this if large RAW/4K batches thrash memory.</p>
          <div className="font-medium">Threads per encoder</div>
          <p className="text-muted-foreground">
            Internal ffmpeg threads per file. Auto uses one per file in large batches and divides idle cores across small batches without
            oversubscribing the machine.
          </p>
          <label className="flex items-center gap-2">
            <Switch
              checked={settings.ffmpegThreadsPerEncoder === null}
              onCheckedChange={(on) => picture.setFfmpegThreadsPerEncoder(on ? null : hints.recommendedThreadsPerEncoder)}
            />
            Use recommended (1 thread per encoder)
          </label>
          {settings.ffmpegThreadsPerEncoder !== null && (
            <NumberField
              label="Threads per encoder"
              value={settings.ffmpegThreadsPerEncoder}
              min={1}
              max={Math.max(hints.cpuCount, 8)}
              onValueChange={(value) => value !== null && picture.setFfmpegThreadsPerEncoder(value)}
            />
          )}
          <p className="text-muted-foreground">1..{hints.cpuCount} typical.</p>
        </CardPanel>
      </Card>
      <ConversionDefaultsCard
        settings={settings}
        formatChoice={
          <Choice
            label="Default output format"
            value={settings.defaultOutputFormat}
            options={DEFAULT_FORMATS.map((format) => [format, pictureFormatLabel(format)] as const)}
            onChange={picture.setDefaultOutputFormat}
          />
        }
        onSkipJunkDirectories={picture.setSkipJunkDirectories}
        onConflict={picture.setDefaultConflict}
        onSelfConvert={picture.setDefaultSelfConvert}
      />
      <CapabilitiesError message={capsError} />
      {caps && (
        <Card>
          <CardHeader>
            <CardTitle>Support information</CardTitle>
          </CardHeader>
          <CardPanel className="flex flex-col gap-2 text-sm">
            <div>App: {caps.appName}</div>
            <div>Build: {caps.buildDate || "Not listed"}</div>
            <div>Conversion tool: {caps.ffmpegVersion ? "Available" : "Not listed"}</div>
            <div>SVG renderer: {caps.optional?.resvg ? "available" : "missing"}</div>
            {caps.warnings && caps.warnings.length > 0 && (
              <div>
                Warnings
                <ul className="list-disc pl-5">
                  {caps.warnings.map((warning) => (
                    <li key={warning}>{warning}</li>
                  ))}
                </ul>
              </div>
            )}
            <div className="font-medium">Optional tools</div>
            <div>Metadata helper: {caps.optional?.exiftool ? "available" : "missing"}</div>
            <div className="font-medium">Format support</div>
            <SupportTable
              headings={["Format", "Read", "Write"]}
              rows={Object.entries(caps.formats ?? {}).map(
                ([format, support]) => [format, [pictureFormatLabel(format), mark(support.read), mark(support.write)]] as const,
              )}
            />
          </CardPanel>
        </Card>
      )}
    </div>
  );
}
