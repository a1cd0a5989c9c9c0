export interface ModuleScreenProps {
  path: string;
  navigate: (path: string) => void;
}

/** Stands in for a module screen that this build does not include yet; the route stays out of sight, for developers only. */
export function ModulePlaceholder({ title, path }: { title: string; path: string }) {
  return (
    <section className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center" data-slot="module-placeholder" data-route={path}>
      <h1 className="text-xl font-semibold">{title}</h1>
      <p className="text-sm text-muted-foreground">
        This screen is not part of this build yet.
      </p>
    </section>
  );
}

export function SettingsPanelPlaceholder({ title }: { title: string }) {
  return <p className="text-sm text-muted-foreground">{title} has no settings in this build yet.</p>;
}
