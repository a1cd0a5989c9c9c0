import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { audioMethodAnswer } from "../../../test/audioContract";
import { SAMPLE_REPLIES } from "../../../test/audioReplies";
import { installFakeBridge } from "../../../test/fakeBridge";
import { FlowStore, JobsContext, type JobsContextValue } from "../../jobs";
import { setPreflightSource } from "../../desktop";
import { AudioSidecarContext, type AudioSidecarHost } from "../../sidecar";
import { NAMED_PRESET_APPLIED_EVENT } from "../controller/handovers";
import { AUDIO_CD_SETTINGS_KEY } from "../model/cdSettings";
import { AUDIO_CONVERT_SETTINGS_KEY, loadAudioConvertSettings } from "../model/convertSettings";
import { AudioSettingsPanel } from "./AudioSettingsPanel";

type Method = ReturnType<typeof vi.fn<(payload?: unknown) => Promise<unknown>>>;

const LINUX_REPORT = {
  platform: "linux",
  arch: "x64",
  binaries: [
    { name: "ffmpeg", required: true, present: true, path: "/usr/bin/ffmpeg", version: "ffmpeg version 5.1.6", error: null },
    { name: "ffprobe", required: true, present: true, path: "/usr/bin/ffprobe", version: "ffprobe version 5.1.6", error: null },
    { name: "fpcalc", required: false, present: false, path: null, version: null, error: null },
  ],
};

// A module client whose answers are checked against the module's contract;
// its saved presets live in memory like the module's store.
function fakeClient() {
  let presets: { id: string; name: string; outputFormat: string; settings: Record<string, unknown>; updatedAt: string }[] = [];
  let next = 0;
  const answer = (method: string, make: (payload: Record<string, unknown>) => unknown): Method =>
    vi.fn(async (payload?: unknown) => audioMethodAnswer(method, make((payload ?? {}) as Record<string, unknown>)));
  const client = {
    preflight: answer("preflight", () => LINUX_REPORT),
    listSoundfonts: answer("listSoundfonts", () => ({ ...SAMPLE_REPLIES.list_soundfonts, bundled: [] })),
    listSavedPresets: answer("listSavedPresets", () => ({ presets, storagePath: "/home/ana/.local/share/norvo-suite/audio/saved-presets.json" })),
    savePreset: answer("savePreset", (payload) => {
      const preset = {
        id: `preset-${++next}`,
        name: payload.name as string,
        outputFormat: payload.outputFormat as string,
        settings: payload.settings as Record<string, unknown>,
        updatedAt: "2025-03-01T10:00:00.000Z",
      };
      presets = [...presets, preset];
      return { preset };
    }),
    deletePreset: answer("deletePreset", (payload) => {
      presets = presets.filter((preset) => preset.id !== payload.id);
      return { deleted: true, id: payload.id };
    }),
    installToolFromDownloads: answer("installToolFromDownloads", () => ({ message: "Imported “Piano.sf2” into your soundfonts folder.", preflight: LINUX_REPORT })),
    downloadAndInstallSoundfont: vi.fn(async () => Promise.reject(new Error("This version downloads no soundfont. Install the fluid-soundfont-gm package."))) as Method,
    downloadAndInstallFluidsynth: vi.fn(async () => ({ message: "" })) as Method,
    seed(rows: typeof presets) {
      presets = rows;
    },
  };
  return client;
}

function renderPanel(client: ReturnType<typeof fakeClient> | null) {
  return render(
    <AudioSidecarContext.Provider value={{ client: client as unknown as AudioSidecarHost, isDesktop: client !== null }}>
      <AudioSettingsPanel />
    </AudioSidecarContext.Provider>,
  );
}

const card = (name: string) => screen.getByRole("region", { name });

describe("audio settings panel", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    setPreflightSource(null);
    delete window.__WEBSHELL__;
  });

  it("saves the current convert defaults, applies a preset and deletes it", async () => {
    installFakeBridge();
    const client = fakeClient();
    const applied: unknown[] = [];
    const onApplied = (event: Event) => applied.push((event as CustomEvent).detail);
    window.addEventListener(NAMED_PRESET_APPLIED_EVENT, onApplied);
    localStorage.setItem(AUDIO_CONVERT_SETTINGS_KEY, JSON.stringify({ convertWorkerCpuPercent: 40, defaultConflictPolicy: "rename" }));
    renderPanel(client);
    const presets = card("Saved convert presets");
    expect(await within(presets).findByText("No saved presets yet.")).toBeInTheDocument();
    expect(within(presets).getByText("Stored at /home/ana/.local/share/norvo-suite/audio/saved-presets.json")).toBeInTheDocument();

    const field = within(presets).getByLabelText("Save current Convert defaults as");
    const save = within(presets).getByRole("button", { name: "Save preset" });
    expect(save).toBeDisabled();
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.click(save);
    expect(within(presets).getByRole("alert")).toHaveTextContent("Enter a name for this preset.");
    expect(client.savePreset).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: "  Phone MP3 " } });
    fireEvent.click(save);
    expect(await within(presets).findByText("Saved “Phone MP3”.")).toBeInTheDocument();
    expect(client.savePreset).toHaveBeenCalledWith({
      name: "Phone MP3",
      outputFormat: "mp3",
      settings: { dedupeInputs: true, savePlayableValidationFailures: true, defaultConflictPolicy: "rename", defaultSelfConvertPolicy: "prompt", convertWorkerCpuPercent: 40 },
    });
    expect(field).toHaveValue("");
    expect(within(presets).getByText("Phone MP3")).toBeInTheDocument();
    expect(within(presets).getByText(/^MP3 · updated /)).toBeInTheDocument();

    // Another preset, stored by the module with another format and a CPU share below the floor.
    client.seed([{ id: "preset-9", name: "Archive", outputFormat: "flac", settings: { convertWorkerCpuPercent: 4, defaultConflictPolicy: "skip" }, updatedAt: "2025-03-02T10:00:00.000Z" }]);
    fireEvent.change(field, { target: { value: "x" } });
    fireEvent.change(field, { target: { value: "" } });
    await act(async () => {
      fireEvent.click(within(presets).getByRole("button", { name: "Delete preset Phone MP3" }));
    });
    expect(client.deletePreset).toHaveBeenCalledWith({ id: "preset-1" });
    expect(await within(presets).findByText("Preset deleted.")).toBeInTheDocument();
    fireEvent.click(within(presets).getByRole("button", { name: "Apply" }));
    expect(within(presets).getByText("Applied “Archive”. Open Convert to use the output format.")).toBeInTheDocument();
    expect(applied).toEqual([{ outputFormat: "flac", outputFormats: ["flac"] }]);
    expect(loadAudioConvertSettings()).toMatchObject({ convertWorkerCpuPercent: 10, defaultConflictPolicy: "skip" });
    // The Convert card shows the applied values at once.
    expect(within(card("Convert")).getByText("CPU usage for batch encoding (10%)")).toBeInTheDocument();
    window.removeEventListener(NAMED_PRESET_APPLIED_EVENT, onApplied);
  });

  it("shows the tools with versions and, on Linux, package instructions instead of Windows downloads", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeBridge();
    const client = fakeClient();
    setPreflightSource(async () => LINUX_REPORT);
    renderPanel(client);
    const tools = card("Background tools");
    expect(await within(tools).findByText("Running on linux / x64.")).toBeInTheDocument();
    expect(client.preflight).toHaveBeenCalledWith({ includeOptional: true });
    const ffmpeg = within(tools).getByRole("listitem", { name: "ffmpeg" });
    expect(within(ffmpeg).getByText("ffmpeg version 5.1.6")).toBeInTheDocument();
    expect(within(ffmpeg).getByText(/sudo apt install ffmpeg/)).toBeInTheDocument();
    expect(within(tools).getByRole("listitem", { name: "fpcalc" })).toHaveTextContent("fpcalc (optional)Not found.");
    expect(within(tools).getByText(/sudo apt install libchromaprint-tools/)).toBeInTheDocument();
    expect(tools.textContent).not.toMatch(/\.exe/);
    expect(within(tools).queryByRole("button", { name: "Download & install FluidSynth" })).toBeNull();

    // No soundfont yet; one imported from Downloads refreshes the summary.
    const soundfont = within(tools).getByRole("listitem", { name: "soundfont (MIDI)" });
    expect(within(soundfont).getByText("None found. MIDI files cannot be previewed or converted without one.")).toBeInTheDocument();
    client.listSoundfonts.mockImplementation(async () => audioMethodAnswer("listSoundfonts", SAMPLE_REPLIES.list_soundfonts));
    fireEvent.click(within(soundfont).getByRole("button", { name: "Import from Downloads" }));
    expect(await within(soundfont).findByText("Imported “Piano.sf2” into your soundfonts folder.")).toBeInTheDocument();
    expect(client.installToolFromDownloads).toHaveBeenCalledWith({ tool: "soundfont" });
    expect(within(soundfont).getByText("1 installed.")).toBeInTheDocument();

    fireEvent.click(within(soundfont).getByRole("button", { name: "Download & install FluidR3 GM" }));
    expect(await within(soundfont).findByRole("alert")).toHaveTextContent("fluid-soundfont-gm");
    expect(log).toHaveBeenCalledWith("[norvo-suite:audio-settings-download-soundfont]", expect.stringContaining("fluid-soundfont-gm"), expect.any(String));
    log.mockRestore();

    // Once the platform is known the CD card gives only its notice.
    await waitFor(() => expect(within(card("CD ripping")).getByText("Not available on this platform.")).toBeInTheDocument());
    expect(within(card("CD ripping")).queryByText("Embed cover art into ripped files")).toBeNull();
  });

  it("gives the CD notice on Linux while the platform probe has not answered, and the fields outside the desktop app", async () => {
    installFakeBridge();
    setPreflightSource(() => new Promise<never>(() => {}));
    const linux = vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");
    const view = renderPanel(fakeClient());
    expect(within(card("CD ripping")).getByText("Not available on this platform.")).toBeInTheDocument();
    view.unmount();
    linux.mockRestore();
    delete window.__WEBSHELL__;
    renderPanel(null);
    expect(within(card("CD ripping")).getByText("Embed cover art into ripped files")).toBeInTheDocument();
    expect(within(card("Saved convert presets")).getByText("Saved presets require the desktop app and a running audio sidecar.")).toBeInTheDocument();
    expect(within(card("Background tools")).getByText("Tool status is only available inside the desktop app.")).toBeInTheDocument();
  });

  it("turning the .bak default on or off sets the tag editor's backup switch to match", () => {
    const flow = new FlowStore();
    flow.set("createBackup", false);
    const jobs = { getStore: () => flow } as unknown as JobsContextValue;
    render(
      <JobsContext.Provider value={jobs}>
        <AudioSidecarContext.Provider value={{ client: null, isDesktop: false }}>
          <AudioSettingsPanel />
        </AudioSidecarContext.Provider>
      </JobsContext.Provider>,
    );
    const toggle = within(card("Metadata")).getByRole("switch", { name: "Make .bak copies before in-place tag writes" });
    fireEvent.click(toggle);
    expect(flow.get("createBackup", null)).toBe(true);
    fireEvent.click(toggle);
    expect(flow.get("createBackup", null)).toBe(false);
  });

  it("resets the metadata card together with the Discogs token, which the CD card's reset keeps", () => {
    localStorage.setItem(AUDIO_CD_SETTINGS_KEY, JSON.stringify({ discogsToken: "tok", secureRipMode: false }));
    renderPanel(null);
    const metadata = card("Metadata");
    const token = within(metadata).getByLabelText("Discogs personal access token");
    expect(token).toHaveAttribute("type", "password");
    expect(token).toHaveValue("tok");
    fireEvent.click(within(metadata).getAllByRole("button", { name: "Show value" })[1]!);
    expect(token).toHaveAttribute("type", "text");

    fireEvent.click(within(card("CD ripping")).getByRole("button", { name: /Reset/ }));
    expect(JSON.parse(localStorage.getItem(AUDIO_CD_SETTINGS_KEY)!)).toMatchObject({ discogsToken: "tok", secureRipMode: true });
    fireEvent.click(within(metadata).getByRole("button", { name: /Reset/ }));
    expect(token).toHaveValue("");
    expect(JSON.parse(localStorage.getItem(AUDIO_CD_SETTINGS_KEY)!)).not.toHaveProperty("discogsToken");
  });
});
