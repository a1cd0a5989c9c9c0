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
import { createVideoSidecarApi, type VideoSidecarApi } from "../api/videoSidecarApi";
import { videoCodecLabel, videoContainerLabel, videoOutputContainers, type VideoOutputContainer } from "../model/formats";
import { cpuPressureText, recommendedEncoderCount, shownThreadsPerEncoder } from "../model/settings";
import type { VideoCapabilities } from "../model/targets";
import { useVideoSettings } from "../model/useVideoSettings";

const yes = (on: boolean | undefined) => (on ? "yes" : "-");
const listed = (items: readonly string[] | undefined) => (items && items.length > 0 ? items.join(", ") : "-");

export function VideoSettingsScreen({ api }: { api?: VideoSidecarApi }) {
  const video = useVideoSettings();
  const { settings, hints } = video;
  const { caps, capsError } = useModuleCapabilities(() => (api ?? createVideoSidecarApi()).getCapabilities<VideoCapabilities>(), api);
  const cpu = hints.cpuCount;
  const recommended = recommendedEncoderCount(cpu);
  const fieldMax = Math.max(cpu, 8);
  return (
    <div className="flex flex-col gap-4" data-slot="video-settings">
      <div>
        <h2 className="text-lg font-semibold">Video settings</h2>
        <p className="text-sm text-muted-foreground">Defaults for new conversion sessions and support information.</p>
      </div>
      <Card>
        <CardHeader>
          <CardTitle>Processing limits</CardTitle>
          <CardDescription>
            Video conversion can use a lot of CPU and GPU. Leave both rows on Recommended unless you know this machine has extra headroom.
          </CardDescription>
        </CardHeader>
        <CardPanel className="flex flex-col gap-3 text-sm">
          <div className="font-medium">Max concurrent encoders</div>
          <p className="text-muted-foreground">
            How many video conversions can run in parallel. Recommended is the HD-safe default for this machine; batches of tiny frames may run more
            encoders automatically.
          </p>
          <label className="flex items-center gap-2">
            <Switch
              checked={settings.maxConcurrentEncoders === null}
              onCheckedChange={(on) => video.setMaxConcurrentEncoders(on ? null : recommended)}
            />
            Use recommended ({recommended} on this {cpu}-core machine)
          </label>
          <NumberField
            label="Max concurrent encoders"
            value={settings.maxConcurrentEncoders ?? recommended}
            min={1}
            max={fieldMax}
            disabled={settings.maxConcurrentEncoders === null}
            onValueChange={(value) => value !== null && video.setMaxConcurrentEncoders(value)}
          />
          <p className="text-muted-foreground">
            1..{cpu} typical; values above {recommended} just slow each individual file.
          </p>
          <div className="font-medium">Threads per encoder</div>
          <p className="text-muted-foreground">
            How much CPU each conversion may use. Auto is usually best for one file at a time. Set a lower value when several conversions run
            together.
          </p>
          <label className="flex items-center gap-2">
            <Switch
              checked={settings.ffmpegThreadsPerEncoder === null}
              onCheckedChange={(on) => video.setFfmpegThreadsPerEncoder(on ? null : shownThreadsPerEncoder(settings, cpu))}
            />
            Auto (recommended)
          </label>
          <NumberField
            label="Threads per encoder"
            value={shownThreadsPerEncoder(settings, cpu)}
            min={1}
            max={fieldMax}
            disabled={settings.ffmpegThreadsPerEncoder === null}
            onValueChange={(value) => value !== null && video.setFfmpegThreadsPerEncoder(value)}
          />
          <p className="text-muted-foreground">
            1..{cpu} typical. Total CPU pressure ≈ encoders × threads = {cpuPressureText(settings, cpu)}.
          </p>
        </CardPanel>
      </Card>
      <ConversionDefaultsCard
        settings={settings}
        formatChoice={
          <Choice<VideoOutputContainer>
            label="Default output container"
            value={settings.defaultOutputContainer}
            options={videoOutputContainers.map((container) => [container, videoContainerLabel(container)] as const)}
            onChange={video.setDefaultOutputContainer}
          />
        }
        onSkipJunkDirectories={video.setSkipJunkDirectories}
        onConflict={video.setDefaultConflict}
        onSelfConvert={video.setDefaultSelfConvert}
      />
      <CapabilitiesError message={capsError} />
      {caps && (
        <>
          <Card>
            <CardHeader>
              <CardTitle>Containers</CardTitle>
            </CardHeader>
            <CardPanel>
              <SupportTable
                label="Containers"
                headings={["Container", "Read", "Write"]}
                rows={Object.entries(caps.containers ?? {}).map(
                  ([container, support]) => [container, [videoContainerLabel(container), yes(support.read), yes(support.write)]] as const,
                )}
              />
            </CardPanel>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>Video formats</CardTitle>
            </CardHeader>
            <CardPanel>
              <SupportTable
                label="Video formats"
                headings={["Format", "Standard options", "GPU options"]}
                rows={Object.entries(caps.videoCodecs ?? {}).map(
                  ([codec, support]) =>
                    [codec, [videoCodecLabel(codec), listed(support.softwareEncoders), listed(support.hardwareEncoders)]] as const,
                )}
              />
            </CardPanel>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>GPU acceleration</CardTitle>
            </CardHeader>
            <CardPanel className="text-sm">
              {(caps.hwAccels ?? []).length === 0 ? (
                <p>No GPU acceleration detected. CPU conversion will be used.</p>
              ) : (
                <SupportTable
                  label="GPU acceleration"
                  headings={["Vendor", "Available", "Devices"]}
                  rows={(caps.hwAccels ?? []).map(
                    (accel) => [accel.vendor, [accel.vendor, accel.available ? "yes" : "no", listed(accel.devices)]] as const,
                  )}
                />
              )}
            </CardPanel>
          </Card>
        </>
      )}
    </div>
  );
}
