import { AlertTriangle, CheckCircle2, RefreshCw, XCircle } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { SettingsSectionCard } from "../../../components/PageHeader";
import { Button } from "../../../components/ui/button";
import { openExternalUrl } from "../../../platform/openExternalUrl";
import { revealItemInDir } from "../../../platform/opener";
import { DESKTOP_APP_REQUIRED_MESSAGE, userErrorMessage, type AudioSidecarHost } from "../../sidecar";
import { toolHelp, toolPlatform, type ToolHelp, type ToolPlatform } from "./toolHelp";
import {
  binaryTone,
  readPreflightReport,
  readSoundfontSummary,
  type InstallState,
  type PreflightBinary,
  type PreflightState,
  type SoundfontSummary,
  type ToolTone,
} from "./toolState";

function ToneIcon({ tone }: { tone: ToolTone }) {
  if (tone === "ok") return <CheckCircle2 aria-label="ok" className="size-4 text-success" />;
  if (tone === "error") return <XCircle aria-label="error" className="size-4 text-destructive" />;
  return <AlertTriangle aria-label="warning" className="size-4 text-warning" />;
}

function PathLink({ path }: { path: string }) {
  return (
    <button type="button" className="break-all text-left text-xs text-primary underline-offset-2 hover:underline ph-no-capture" onClick={() => void revealItemInDir(path).catch(() => {})}>
      {path}
    </button>
  );
}

function InstallMessage({ state }: { state: InstallState | undefined }) {
  if (!state || state.message === "") return null;
  return state.status === "error" ? (
    <p role="alert" className="whitespace-pre-line text-xs text-destructive">
      {state.message}
    </p>
  ) : (
    <p role="status" className="text-xs">
      {state.message}
    </p>
  );
}

interface ToolActions {
  installs: Record<string, InstallState>;
  platform: ToolPlatform;
  installFromDownloads: (help: ToolHelp) => void;
  downloadFluidsynth: () => void;
  openLink: (tool: string, url: string) => void;
}

function HelpBlock({ tool, help, actions }: { tool: string; help: ToolHelp; actions: ToolActions }) {
  const installing = actions.installs[help.installTool]?.status === "installing" || actions.installs[tool]?.status === "installing";
  return (
    <div className="grid gap-2">
      <p className="text-xs">{help.text}</p>
      {help.note && <p className="text-xs text-muted-foreground">{help.note}</p>}
      <div className="flex flex-wrap gap-2">
        {tool === "fluidsynth" && actions.platform === "windows" && (
          <Button size="sm" disabled={installing} onClick={actions.downloadFluidsynth}>
            Download & install FluidSynth
          </Button>
        )}
        {help.links.map((link) => (
          <Button key={link.url} size="sm" variant="outline" onClick={() => actions.openLink(tool, link.url)}>
            {link.label}
          </Button>
        ))}
        <Button size="sm" variant="outline" disabled={installing} onClick={() => actions.installFromDownloads(help)}>
          Install from Downloads
        </Button>
      </div>
    </div>
  );
}

function BinaryCard({ binary, actions }: { binary: PreflightBinary; actions: ToolActions }) {
  const help = toolHelp(binary.name, actions.platform);
  return (
    <li className="grid gap-2 rounded-md border p-3" aria-label={binary.name}>
      <div className="flex items-center gap-2 text-sm font-medium">
        <ToneIcon tone={binaryTone(binary)} />
        <span>
          {binary.name}
          {binary.required ? "" : " (optional)"}
        </span>
      </div>
      {binary.present ? (
        <div className="grid gap-0.5">
          {binary.path && <PathLink path={binary.path} />}
          {binary.error ? <p className="text-xs text-destructive">Issue: {binary.error}</p> : binary.version && <p className="text-xs text-muted-foreground">{binary.version}</p>}
        </div>
      ) : (
        <p className="text-xs text-muted-foreground">Not found.</p>
      )}
      {help && <HelpBlock tool={binary.name} help={help} actions={actions} />}
      <InstallMessage state={actions.installs[binary.name] ?? (help ? actions.installs[help.installTool] : undefined)} />
    </li>
  );
}

export function BackgroundToolsCard({ client, isDesktop }: { client: AudioSidecarHost | null; isDesktop: boolean }) {
  const [preflight, setPreflight] = useState<PreflightState>({ status: "idle" });
  const [soundfonts, setSoundfonts] = useState<SoundfontSummary | null>(null);
  const [installs, setInstalls] = useState<Record<string, InstallState>>({});
  const setInstall = (tool: string, state: InstallState) => setInstalls((current) => ({ ...current, [tool]: state }));

  const runPreflight = useCallback(async () => {
    if (!client) {
      setPreflight({ status: "error", message: DESKTOP_APP_REQUIRED_MESSAGE });
      return;
    }
    setPreflight({ status: "loading" });
    try {
      setPreflight({ status: "ready", report: readPreflightReport(await client.preflight({ includeOptional: true })) });
    } catch (caught) {
      setPreflight({ status: "error", message: userErrorMessage(caught, "audio-settings-preflight") });
    }
  }, [client]);

  const refreshSoundfonts = useCallback(async () => {
    if (!client) return;
    try {
      setSoundfonts(readSoundfontSummary(await client.listSoundfonts({})));
    } catch {
      setSoundfonts(null);
    }
  }, [client]);

  const [started, setStarted] = useState(false);
  useEffect(() => {
    if (started || !isDesktop) return;
    setStarted(true);
    void runPreflight();
    void refreshSoundfonts();
  }, [started, isDesktop, runPreflight, refreshSoundfonts]);

  const platform = toolPlatform(preflight.status === "ready" ? preflight.report.platform : undefined);

  const installFromDownloads = async (installTool: string) => {
    if (!client) {
      setInstall(installTool, { status: "error", message: DESKTOP_APP_REQUIRED_MESSAGE });
      return;
    }
    setInstall(installTool, { status: "installing", message: "Checking Downloads for the matching file…" });
    try {
      const answer = await client.installToolFromDownloads<{ message?: unknown; preflight?: unknown }>({ tool: installTool });
      if (answer?.preflight) setPreflight({ status: "ready", report: readPreflightReport(answer.preflight) });
      if (installTool === "soundfont") await refreshSoundfonts();
      setInstall(installTool, { status: "success", message: typeof answer?.message === "string" ? answer.message : "" });
    } catch (caught) {
      setInstall(installTool, { status: "error", message: userErrorMessage(caught, "audio-settings-install-tool") });
    }
  };

  const downloadFluidsynth = async () => {
    if (!client) {
      setInstall("fluidsynth", { status: "error", message: DESKTOP_APP_REQUIRED_MESSAGE });
      return;
    }
    setInstall("fluidsynth", { status: "installing", message: "Downloading FluidSynth from GitHub Releases…" });
    try {
      const answer = await client.downloadAndInstallFluidsynth<{ message?: unknown }>({});
      setInstall("fluidsynth", { status: "success", message: typeof answer?.message === "string" ? answer.message : "" });
      await runPreflight();
    } catch (caught) {
      setInstall("fluidsynth", { status: "error", message: userErrorMessage(caught, "audio-settings-download-fluidsynth") });
    }
  };

  const downloadSoundfont = async () => {
    if (!client) {
      setInstall("soundfont", { status: "error", message: DESKTOP_APP_REQUIRED_MESSAGE });
      return;
    }
    setInstall("soundfont", { status: "installing", message: platform === "windows" ? "Downloading FluidR3_GM.sf2 from GitHub Releases…" : "Looking for the FluidR3 GM soundfont…" });
    try {
      const answer = await client.downloadAndInstallSoundfont<{ message?: unknown }>({ catalogId: "fluidr3-gm" });
      await refreshSoundfonts();
      setInstall("soundfont", { status: "success", message: typeof answer?.message === "string" ? answer.message : "" });
    } catch (caught) {
      setInstall("soundfont", { status: "error", message: userErrorMessage(caught, "audio-settings-download-soundfont") });
    }
  };

  const openLink = (tool: string, url: string) => {
    void openExternalUrl(url).then(
      (opened) => {
        if (!opened) setInstall(tool, { status: "error", message: "The page could not be opened." });
      },
      (caught: unknown) => setInstall(tool, { status: "error", message: userErrorMessage(caught, "audio-settings-open-download") }),
    );
  };

  const actions: ToolActions = {
    installs,
    platform,
    installFromDownloads: (help) => void installFromDownloads(help.installTool),
    downloadFluidsynth: () => void downloadFluidsynth(),
    openLink,
  };
  const soundfontHelp = toolHelp("soundfont", platform)!;
  const soundfontBusy = installs.soundfont?.status === "installing";

  return (
    <SettingsSectionCard
      aria-label="Background tools"
      title="Background tools"
      description="Confirm bundled conversion and CD-reading tools are available."
      headerActions={
        isDesktop && (
          <Button variant="outline" size="sm" disabled={preflight.status === "loading"} onClick={() => void runPreflight()}>
            <RefreshCw /> Refresh
          </Button>
        )
      }
    >
      {!isDesktop ? (
        <p className="text-sm text-muted-foreground">Tool status is only available inside the desktop app.</p>
      ) : preflight.status === "loading" || preflight.status === "idle" ? (
        <p className="text-sm text-muted-foreground">Checking tools…</p>
      ) : preflight.status === "error" ? (
        <p role="alert" className="whitespace-pre-line text-sm text-destructive">
          {preflight.message}
        </p>
      ) : (
        <div className="grid gap-3">
          <p className="text-sm">
            Running on {preflight.report.platform} / {preflight.report.arch}.
          </p>
          <ul className="grid gap-2">
            {preflight.report.binaries.map((binary) => (
              <BinaryCard key={binary.name} binary={binary} actions={actions} />
            ))}
            <li className="grid gap-2 rounded-md border p-3" aria-label="soundfont (MIDI)">
              <div className="flex items-center gap-2 text-sm font-medium">
                <ToneIcon tone={soundfonts && soundfonts.count > 0 ? "ok" : "warning"} />
                <span>soundfont (MIDI)</span>
              </div>
              {soundfonts && soundfonts.count > 0 ? (
                <div className="grid gap-0.5">
                  <p className="text-xs text-muted-foreground">{soundfonts.count} installed.</p>
                  {soundfonts.folder && <PathLink path={soundfonts.folder} />}
                </div>
              ) : (
                <p className="text-xs text-muted-foreground">None found. MIDI files cannot be previewed or converted without one.</p>
              )}
              <p className="text-xs">{soundfontHelp.text}</p>
              {soundfontHelp.note && <p className="text-xs text-muted-foreground">{soundfontHelp.note}</p>}
              <div className="flex flex-wrap gap-2">
                <Button size="sm" disabled={soundfontBusy} onClick={() => void downloadSoundfont()}>
                  Download & install FluidR3 GM
                </Button>
                <Button size="sm" variant="outline" disabled={soundfontBusy} onClick={() => void installFromDownloads("soundfont")}>
                  Import from Downloads
                </Button>
              </div>
              <InstallMessage state={installs.soundfont} />
            </li>
          </ul>
        </div>
      )}
    </SettingsSectionCard>
  );
}
