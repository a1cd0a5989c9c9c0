import { isDesktopApp } from "../platform/bridge";

export function App() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-2 bg-neutral-950 text-neutral-100">
      <h1 className="text-2xl font-semibold">Norvo Suite</h1>
      <p className="text-sm text-neutral-400">
        {isDesktopApp() ? "Connected to the desktop host." : "Running outside the desktop window."}
      </p>
    </main>
  );
}
