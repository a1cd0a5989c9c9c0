import { act, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FileDropZone, type FileDropZoneProps } from "../../components/FileDropZone";
import { writeShellSetting } from "../../lib/shellSettings";
import { answerFirstLaunch } from "../../test/firstLaunch";
import { ConvertModeSidebarProvider } from "../convert-wizard";
import { LocaleProvider, useT, type Locale } from "../i18n";
import { JobsProvider, useFlowStore, type FlowStore } from "../jobs";
import { ModuleRegistry } from "../registry";
import { SettingsScreen } from "../settings";
import { SidecarHostProvider } from "../sidecar";
import { ThemeProvider } from "../theme";
import { Shell } from "./Shell";
// The modules as the app hands them to the registry at start.
import "../../app/composition";

// The window icon is drawn on a 2D canvas, which the test page lacks.
vi.mock("../theme/windowIcon", () => ({ syncWindowIcon: vi.fn(async () => {}) }));

function at(path: string) {
  window.history.replaceState({}, "", path);
}

beforeEach(() => {
  at("/");
  answerFirstLaunch();
});
afterEach(() => at("/"));

function renderShell(locale: Locale): { store: () => FlowStore } {
  writeShellSetting("locale", locale);
  let captured: FlowStore | undefined;
  function Capture() {
    captured = useFlowStore("audio.convert");
    return null;
  }
  render(
    <LocaleProvider>
      <ThemeProvider>
        <SidecarHostProvider>
          <JobsProvider>
            <Capture />
            <ConvertModeSidebarProvider>
              <Shell />
            </ConvertModeSidebarProvider>
          </JobsProvider>
        </SidecarHostProvider>
      </ThemeProvider>
    </LocaleProvider>,
  );
  return { store: () => captured! };
}

// The chrome's English texts, none of which may show once another language is chosen.
const ENGLISH_CHROME = ["Ready", "Home", "tools installed", "No active jobs", "Idle", "Jobs active", "Jobs running", "working"];

const CHROME_CASES = [
  {
    locale: "ja",
    chrome: "アプリケーションの枠",
    status: "アプリケーションの状態",
    home: "ホーム",
    ready: "準備完了",
    installed: "3 個のツールがインストール済み",
    noJobs: "実行中のジョブはありません",
    idle: "待機中",
    active: "ジョブ実行中",
    busy: "オーディオ が処理中",
    running: "ジョブを実行中",
    moduleTitle: "オーディオ · 変換",
    moduleStatus: "Norvo Audio · 変換",
  },
  {
    locale: "de",
    chrome: "Anwendungsrahmen",
    status: "Anwendungsstatus",
    home: "Start",
    ready: "Bereit",
    installed: "3 Werkzeuge installiert",
    noJobs: "Keine aktiven Aufträge",
    idle: "Leerlauf",
    active: "Aufträge aktiv",
    busy: "Audio: in Arbeit",
    running: "Aufträge laufen",
    moduleTitle: "Audio · Konvertieren",
    moduleStatus: "Norvo Audio · Konvertieren",
  },
] as const;

describe("shell chrome in another language", () => {
  it.each(CHROME_CASES)("speaks $locale in the title bar and the status bar, idle and during a run", async (c) => {
    const { store } = renderShell(c.locale);
    const chrome = screen.getByRole("banner", { name: c.chrome });
    const status = screen.getByRole("contentinfo", { name: c.status });
    // The product name stays as it is in every language.
    expect(within(chrome).getByText("Norvo Suite")).toBeInTheDocument();
    expect(within(chrome).getByText(c.home)).toBeInTheDocument();
    expect(within(chrome).getByText(c.ready)).toBeInTheDocument();
    expect(status).toHaveTextContent(c.installed);
    expect(status).toHaveTextContent(c.noJobs);
    expect(status).toHaveTextContent(c.idle);
    for (const english of ENGLISH_CHROME) {
      expect(chrome).not.toHaveTextContent(english);
      expect(status).not.toHaveTextContent(english);
    }

    act(() => store().importSnapshot({ step: "progress", isStartingRun: true, workerStats: null }));
    await waitFor(() => expect(within(chrome).getByText(c.active)).toBeInTheDocument());
    expect(status).toHaveTextContent(c.busy);
    expect(status).toHaveTextContent(c.running);
    for (const english of ENGLISH_CHROME) {
      expect(chrome).not.toHaveTextContent(english);
      expect(status).not.toHaveTextContent(english);
    }
    act(() => store().importSnapshot({ step: "results", isStartingRun: false, workerStats: null }));
  });

  it.each(CHROME_CASES)("names a module route in $locale, keeping the product name in the status bar", (c) => {
    at("/audio/convert");
    renderShell(c.locale);
    expect(screen.getByRole("banner", { name: c.chrome })).toHaveTextContent(c.moduleTitle);
    expect(screen.getByRole("contentinfo", { name: c.status })).toHaveTextContent(c.moduleStatus);
  });

  it("names the watch-folder screen in the chosen language in the title bar; the screen keeps its own name", () => {
    at("/watchdog");
    renderShell("ja");
    expect(screen.getByRole("banner", { name: "アプリケーションの枠" })).toHaveTextContent("フォルダー監視");
    expect(screen.getByRole("heading", { name: "Watchdog" })).toBeInTheDocument();
  });

  it("explains a missing page in Japanese with the path set inside the sentence", () => {
    at("/cleanup/discover");
    renderShell("ja");
    expect(screen.getByRole("heading", { name: "ページが見つかりません" })).toBeInTheDocument();
    const path = screen.getByText("/cleanup/discover");
    expect(path.tagName).toBe("CODE");
    expect(path.parentElement).toHaveTextContent("ルート /cleanup/discover はこのビルドに含まれていません。サイドバーから有効なモジュールに移動してください。");
    expect(screen.getByRole("button", { name: "ホームへ移動" })).toBeInTheDocument();
  });
});

/** The drop zone as the wizard shows it: its texts come from the page's language. */
function TranslatedDropZone(props: Omit<FileDropZoneProps, "t">) {
  const t = useT();
  return <FileDropZone t={t} {...props} />;
}

describe("file drop zone in another language", () => {
  const files = Array.from({ length: 7 }, (_, i) => ({ name: `track${i}.wav` }));

  it.each([
    ["ja", "track0.wav を削除", ["ここにファイルをドロップ", "対応形式 2 種類", "最大 20 ファイル", "ファイルを選択", "7 個のファイルを選択中", "選択したファイルを表示", "さらに 2 個のファイルを表示…"]],
    ["fr", "Retirer track0.wav", ["Déposez des fichiers ici", "2 formats pris en charge", "Jusqu’à 20 fichiers", "Choisir des fichiers", "7 fichiers sélectionnés", "Afficher les fichiers sélectionnés", "Afficher 2 autres fichiers…"]],
  ] as const)("shows the %s hint, limits and picked-file list", (locale, remove, texts) => {
    writeShellSetting("locale", locale);
    const { container } = render(
      <LocaleProvider>
        <TranslatedDropZone acceptedFileTypes={[".wav", ".flac"]} maxFiles={20} files={files} onRemoveFile={() => {}} />
      </LocaleProvider>,
    );
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: remove })).toBeInTheDocument();
    for (const english of ["Drop files here", "supported formats", "Up to", "Select files", "selected", "more files", "Remove"]) {
      expect(container).not.toHaveTextContent(english);
    }
  });

  it("speaks of one file and one format in the singular", () => {
    writeShellSetting("locale", "es");
    render(
      <LocaleProvider>
        <TranslatedDropZone acceptedFileTypes={[".wav"]} maxFiles={1} files={[{ name: "a.wav" }]} />
      </LocaleProvider>,
    );
    for (const text of ["Suelta un archivo aquí", "1 formato compatible", "Seleccionar archivo", "1 archivo seleccionado"]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
  });

  it("lists every type with its limit in Japanese when no formats are given", () => {
    writeShellSetting("locale", "ja");
    render(
      <LocaleProvider>
        <TranslatedDropZone maxFiles={3} />
      </LocaleProvider>,
    );
    expect(screen.getByText("すべてのファイル形式に対応（最大 3 ファイル）")).toBeInTheDocument();
  });
});

describe("settings product lines in another language", () => {
  it("describes each module in Japanese under its untranslated product name", () => {
    writeShellSetting("locale", "ja");
    render(
      <LocaleProvider>
        <ThemeProvider>
          <SettingsScreen profile={ModuleRegistry} />
        </ThemeProvider>
      </LocaleProvider>,
    );
    expect(screen.getByText("Norvo Audio", { selector: "li span" })).toBeInTheDocument();
    expect(screen.getByText("オーディオの変換、CD のリッピング、メタデータの整理を行います。")).toBeInTheDocument();
    expect(screen.getByText("動画の変換、トリミング、リマックス、再エンコードを行います。")).toBeInTheDocument();
    for (const module of ModuleRegistry.modules) expect(screen.queryByText(module.tagline)).toBeNull();
  });
});
