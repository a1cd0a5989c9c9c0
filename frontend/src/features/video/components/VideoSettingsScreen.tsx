import { useEffect, useState } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Switch } from "../../../components/ui/controls";
import { NumberField } from "../../../components/ui/number-field";
import { Table, TableBody, TableCell, TableContainer, TableHead, TableHeader, TableRow } from "../../../components/ui/table";
import type { ConflictPolicy, SelfConvertPolicy } from "../../pictures/model/settings";
import { describeSidecarError } from "../../sidecar/errorWording";
import { createVideoSidecarApi, type VideoSidecarApi } from "../api/videoSidecarApi";
import { videoCodecLabel, videoContainerLabel, videoOutputContainers, type VideoOutputContainer } from "../model/formats";
import { cpuPressureText, recommendedEncoderCount, shownThreadsPerEncoder } from "../model/settings";
import type { VideoCapabilities } from "../model/targets";
import { useVideoSettings } from "../model/useVideoSettings";

const CONFLICTS: [ConflictPolicy, string][] = [["ask", "Ask"], ["rename", "Rename"], ["overwrite", "Overwrite"], ["skip", "Skip"]];
const SELF_CONVERTS: [SelfConvertPolicy, string][] = [["ask", "Ask"], ["rename", "Rename"], ["skip", "Skip"]];

function Choice<T extends string>(props: { label: string; value: T; options: readonly (readonly [T, string])[]; onChange: (value: T) => void }) {
  return (
    <label className="flex items-center justify-between gap-4 text-sm">
      <span>{props.label}</span>
      <select className="h-8 rounded-md border bg-background px-2 text-sm" value={props.value} onChange={(event) => props.onChange(event.target.value as T)}>
        {props.options.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

const yes = (on: boolean | undefined) => (on ? "yes" : "-");
const listed = (items: readonly string[] | undefined) => (items && items.length > 0 ? items.join(", ") : "-");

export function VideoSettingsScreen({ api }: { api?: VideoSidecarApi }) {
  const video = useVideoSettings();
  const { settings, hints } = video;
  const [caps, setCaps] = useState<VideoCapabilities | null>(null);
  const [capsError, setCapsError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    (api ?? createVideoSidecarApi())
      .getCapabilities<VideoCapabilities>()
      .then((answer) => live && setCaps(answer))
      .catch((error: unknown) => live && setCapsError(describeSidecarError(error instanceof Error ? error.message : String(error))));
    return () => {
      live = false;
    };
  }, [api]);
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
            How many video conversions can run in parallel. Recommended is the HD-safe default for this machine; batches of tiny frames may run
            more encoders automatically.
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
      <Card>
        <CardHeader>
          <CardTitle>Defaults for new conversions</CardTitle>
          <CardDescription>
            These apply the next time you start a fresh convert session. Pages that already have settings from a previous session keep them -
            use General → Reset to defaults on the main Settings page to reset a module.
          </CardDescription>
        </CardHeader>
        <CardPanel className="flex flex-col gap-3">
          <Choice<VideoOutputContainer>
            label="Default output container"
            value={settings.defaultOutputContainer}
            options={videoOutputContainers.map((container) => [container, videoContainerLabel(container)] as const)}
            onChange={video.setDefaultOutputContainer}
          />
          <label className="flex items-center justify-between gap-4 text-sm">
            <span>
              Skip common junk folders when scanning
              <span className="block text-muted-foreground">
                Folders such as Recycle Bin, AppData, Program Files, cloud-sync temp folders, node_modules, and other system or dependency caches.
              </span>
            </span>
            <Switch checked={settings.skipJunkDirectories} onCheckedChange={video.setSkipJunkDirectories} />
          </label>
          <Choice label="If a file with the same name already exists" value={settings.defaultConflict} options={CONFLICTS} onChange={video.setDefaultConflict} />
          <Choice label="If the converted file matches its source" value={settings.defaultSelfConvert} options={SELF_CONVERTS} onChange={video.setDefaultSelfConvert} />
        </CardPanel>
      </Card>
      {capsError && (
        <Alert variant="error">
          <AlertTitle>Could not read what this computer supports</AlertTitle>
          <AlertDescription>{capsError}</AlertDescription>
        </Alert>
      )}
      {caps && (
        <>
          <Card>
            <CardHeader>
              <CardTitle>Containers</CardTitle>
            </CardHeader>
            <CardPanel>
              <TableContainer>
                <Table aria-label="Containers">
                  <TableHeader>
                    <TableRow>
                      <TableHead>Container</TableHead>
                      <TableHead>Read</TableHead>
                      <TableHead>Write</TableHead>
                    </TableRow>
                  </TableHeader>
                  <TableBody>
                    {Object.entries(caps.containers ?? {}).map(([container, support]) => (
                      <TableRow key={container}>
                        <TableCell>{videoContainerLabel(container)}</TableCell>
                        <TableCell>{yes(support.read)}</TableCell>
                        <TableCell>{yes(support.write)}</TableCell>
                      </TableRow>
                    ))}
                  </TableBody>
                </Table>
              </TableContainer>
            </CardPanel>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>Video formats</CardTitle>
            </CardHeader>
            <CardPanel>
              <TableContainer>
                <Table aria-label="Video formats">
                  <TableHeader>
                    <TableRow>
                      <TableHead>Format</TableHead>
                      <TableHead>Standard options</TableHead>
                      <TableHead>GPU options</TableHead>
                    </TableRow>
                  </TableHeader>
                  <TableBody>
                    {Object.entries(caps.videoCodecs ?? {}).map(([codec, support]) => (
                      <TableRow key={codec}>
                        <TableCell>{videoCodecLabel(codec)}</TableCell>
                        <TableCell>{listed(support.softwareEncoders)}</TableCell>
                        <TableCell>{listed(support.hardwareEncoders)}</TableCell>
                      </TableRow>
                    ))}
                  </TableBody>
                </Table>
              </TableContainer>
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
                <TableContainer>
                  <Table aria-label="GPU acceleration">
                    <TableHeader>
                      <TableRow>
                        <TableHead>Vendor</TableHead>
                        <TableHead>Available</TableHead>
                        <TableHead>Devices</TableHead>
                      </TableRow>
                    </TableHeader>
                    <TableBody>
                      {(caps.hwAccels ?? []).map((accel) => (
                        <TableRow key={accel.vendor}>
                          <TableCell>{accel.vendor}</TableCell>
                          <TableCell>{accel.available ? "yes" : "no"}</TableCell>
                          <TableCell>{listed(accel.devices)}</TableCell>
                        </TableRow>
                      ))}
                    </TableBody>
                  </Table>
                </TableContainer>
              )}
            </CardPanel>
          </Card>
        </>
      )}
    </div>
  );
}
