import { useEffect, useState } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Switch } from "../../../components/ui/controls";
import { NumberField } from "../../../components/ui/number-field";
import { Table, TableBody, TableCell, TableContainer, TableHead, TableHeader, TableRow } from "../../../components/ui/table";
import { describeSidecarError } from "../../sidecar/errorWording";
import { createPictureSidecarApi, type PictureSidecarApi } from "../api/pictureSidecarApi";
import { pictureFormatLabel, type PictureOutputFormat } from "../model/formats";
import type { ConflictPolicy, SelfConvertPolicy } from "../model/settings";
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
const CONFLICTS: [ConflictPolicy, string][] = [["ask", "Ask"], ["rename", "Rename"], ["overwrite", "Overwrite"], ["skip", "Skip"]];
const SELF_CONVERTS: [SelfConvertPolicy, string][] = [["ask", "Ask"], ["rename", "Rename"], ["skip", "Skip"]];

function Choice<T extends string>(props: { label: string; value: T; options: readonly (readonly [T, string])[]; onChange: (value: T) => void }) {
  return (
    <label className="flex items-center justify-between gap-4 text-sm">
      <span>{props.label}</span>
      <select
        className="h-8 rounded-md border bg-background px-2 text-sm"
        value={props.value}
        onChange={(event) => props.onChange(event.target.value as T)}
      >
        {props.options.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

const mark = (on: boolean) => (on ? "\u2713" : "-");

export function PictureSettingsScreen({ api }: { api?: PictureSidecarApi }) {
  const picture = usePictureSettings();
  const { settings, hints } = picture;
  const [caps, setCaps] = useState<Capabilities | null>(null);
  const [capsError, setCapsError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    (api ?? createPictureSidecarApi())
      .getCapabilities<Capabilities>()
      .then((answer) => live && setCaps(answer))
      .catch((error: unknown) => live && setCapsError(describeSidecarError(error instanceof Error ? error.message : String(error))));
    return () => {
      live = false;
    };
  }, [api]);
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
            Recommended uses one encoder process per CPU core for large batches (like Audio). Auto keeps the total thread budget near the CPU
            count and gives otherwise-idle threads to batches with only one or two images. Lower concurrent encoders if 4K/RAW batches get
            tight on RAM. Steady-state workload limit: {encoders * threads} (encoders × threads).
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
      <Card>
        <CardHeader>
          <CardTitle>Defaults for new conversions</CardTitle>
          <CardDescription>
            These apply the next time you start a fresh convert session. Pages that already have settings from a previous session keep them -
            use General → Reset to defaults on the main Settings page to reset a module.
          </CardDescription>
        </CardHeader>
        <CardPanel className="flex flex-col gap-3">
          <Choice
            label="Default output format"
            value={settings.defaultOutputFormat}
            options={DEFAULT_FORMATS.map((format) => [format, pictureFormatLabel(format)] as const)}
            onChange={picture.setDefaultOutputFormat}
          />
          <label className="flex items-center justify-between gap-4 text-sm">
            <span>
              Skip common junk folders when scanning
              <span className="block text-muted-foreground">
                Folders such as Recycle Bin, AppData, Program Files, cloud-sync temp folders, node_modules, and other system or dependency
                caches.
              </span>
            </span>
            <Switch checked={settings.skipJunkDirectories} onCheckedChange={picture.setSkipJunkDirectories} />
          </label>
          <Choice label="If a file with the same name already exists" value={settings.defaultConflict} options={CONFLICTS} onChange={picture.setDefaultConflict} />
          <Choice label="If the converted file matches its source" value={settings.defaultSelfConvert} options={SELF_CONVERTS} onChange={picture.setDefaultSelfConvert} />
        </CardPanel>
      </Card>
      {capsError && (
        <Alert variant="error">
          <AlertTitle>Could not read what this computer supports</AlertTitle>
          <AlertDescription>{capsError}</AlertDescription>
        </Alert>
      )}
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
            <TableContainer>
              <Table>
                <TableHeader>
                  <TableRow>
                    <TableHead>Format</TableHead>
                    <TableHead>Read</TableHead>
                    <TableHead>Write</TableHead>
                  </TableRow>
                </TableHeader>
                <TableBody>
                  {Object.entries(caps.formats ?? {}).map(([format, support]) => (
                    <TableRow key={format}>
                      <TableCell>{pictureFormatLabel(format)}</TableCell>
                      <TableCell>{mark(support.read)}</TableCell>
                      <TableCell>{mark(support.write)}</TableCell>
                    </TableRow>
                  ))}
                </TableBody>
              </Table>
            </TableContainer>
          </CardPanel>
        </Card>
      )}
    </div>
  );
}
