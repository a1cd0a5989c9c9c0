import { useEffect, useState, type ReactNode } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Switch } from "../../../components/ui/controls";
import { Table, TableBody, TableCell, TableContainer, TableHead, TableHeader, TableRow } from "../../../components/ui/table";
import type { ConflictPolicy, SelfConvertPolicy } from "../model/moduleSettings";
import { describeSidecarError } from "../../sidecar";

// The pieces the picture and video settings screens share: the defaults card,
// the capability read with its error, and the read/write support tables.

const CONFLICTS: [ConflictPolicy, string][] = [
  ["ask", "Ask"],
  ["rename", "Rename"],
  ["overwrite", "Overwrite"],
  ["skip", "Skip"],
];
const SELF_CONVERTS: [SelfConvertPolicy, string][] = [
  ["ask", "Ask"],
  ["rename", "Rename"],
  ["skip", "Skip"],
];

export function Choice<T extends string>(props: {
  label: string;
  value: T;
  options: readonly (readonly [T, string])[];
  onChange: (value: T) => void;
}) {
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

export interface ConversionDefaults {
  skipJunkDirectories: boolean;
  defaultConflict: ConflictPolicy;
  defaultSelfConvert: SelfConvertPolicy;
}

/** "Defaults for new conversions": the module's own format choice, then the rules every module shares. */
export function ConversionDefaultsCard(props: {
  settings: ConversionDefaults;
  formatChoice: ReactNode;
  onSkipJunkDirectories: (on: boolean) => void;
  onConflict: (value: ConflictPolicy) => void;
  onSelfConvert: (value: SelfConvertPolicy) => void;
}) {
  const { settings } = props;
  return (
    <Card>
      <CardHeader>
        <CardTitle>Defaults for new conversions</CardTitle>
        <CardDescription>
          These apply the next time you start a fresh convert session. Pages that already have settings from a previous session keep them - use
          General → Reset to defaults on the main Settings page to reset a module.
        </CardDescription>
      </CardHeader>
      <CardPanel className="flex flex-col gap-3">
        {props.formatChoice}
        <label className="flex items-center justify-between gap-4 text-sm">
          <span>
            Skip common junk folders when scanning
            <span className="block text-muted-foreground">
              Folders such as Recycle Bin, AppData, Program Files, cloud-sync temp folders, node_modules, and other system or dependency caches.
            </span>
          </span>
          <Switch checked={settings.skipJunkDirectories} onCheckedChange={props.onSkipJunkDirectories} />
        </label>
        <Choice
          label="If a file with the same name already exists"
          value={settings.defaultConflict}
          options={CONFLICTS}
          onChange={props.onConflict}
        />
        <Choice
          label="If the converted file matches its source"
          value={settings.defaultSelfConvert}
          options={SELF_CONVERTS}
          onChange={props.onSelfConvert}
        />
      </CardPanel>
    </Card>
  );
}

/** Reads the module's capabilities once per api; a failure becomes the sentence the screen shows. */
export function useModuleCapabilities<T>(read: () => Promise<T>, api: unknown): { caps: T | null; capsError: string | null } {
  const [caps, setCaps] = useState<T | null>(null);
  const [capsError, setCapsError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    read()
      .then((answer) => live && setCaps(answer))
      .catch((error: unknown) => live && setCapsError(describeSidecarError(error instanceof Error ? error.message : String(error))));
    return () => {
      live = false;
    };
    // The reader is rebuilt on every render; the api it closes over is what matters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [api]);
  return { caps, capsError };
}

export function CapabilitiesError({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <Alert variant="error">
      <AlertTitle>Could not read what this computer supports</AlertTitle>
      <AlertDescription>{message}</AlertDescription>
    </Alert>
  );
}

/** A plain table of what the module supports: one heading per column, one row of cells per entry. */
export function SupportTable(props: { label?: string; headings: readonly string[]; rows: readonly (readonly [string, readonly ReactNode[]])[] }) {
  return (
    <TableContainer>
      <Table aria-label={props.label}>
        <TableHeader>
          <TableRow>
            {props.headings.map((heading) => (
              <TableHead key={heading}>{heading}</TableHead>
            ))}
          </TableRow>
        </TableHeader>
        <TableBody>
          {props.rows.map(([key, cells]) => (
            <TableRow key={key}>
              {cells.map((cell, index) => (
                <TableCell key={index}>{cell}</TableCell>
              ))}
            </TableRow>
          ))}
        </TableBody>
      </Table>
    </TableContainer>
  );
}
