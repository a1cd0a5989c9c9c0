import { ArrowRight } from "lucide-react";
import { Card } from "../../components/ui/card";
import { cn } from "../../lib/cn";
import { useT } from "../i18n";
import type { ModuleManifest, SuiteProfile } from "../registry";

export function NotFoundScreen({ path }: { path: string }) {
  const t = useT();
  // The path is set in code type inside the sentence, wherever the language puts it.
  const [before = "", after = ""] = t("shell.routeMissing").split("{path}");
  return (
    <section className="grid gap-2 p-8">
      <h1 className="text-xl font-semibold">{t("shell.pageNotFound")}</h1>
      <p className="text-sm text-muted-foreground">
        {before}
        <code className="rounded bg-muted px-1">{path}</code>
        {after}
      </p>
    </section>
  );
}

/** Placeholder for the fixed screens (jobs, watch folders, player) that their own work fills in. */
export function ComingScreen({ title }: { title: string }) {
  const t = useT();
  return (
    <section className="grid gap-2 p-8">
      <h1 className="text-xl font-semibold">{title}</h1>
      <p className="text-sm text-muted-foreground">{t("shell.notBuiltYet")}</p>
    </section>
  );
}

const SUMMARY_KEYS: Record<string, string> = { audio: "audio", pictures: "pictures", video: "video", cleanup: "catalog" };

export function LauncherScreen({
  profile,
  isAvailable,
  onOpenModule,
  onReadMore,
}: {
  profile: SuiteProfile;
  isAvailable: (id: string) => boolean;
  onOpenModule: (module: ModuleManifest) => void;
  onReadMore: (module: ModuleManifest) => void;
}) {
  const t = useT();
  return (
    <section className="mx-auto grid max-w-5xl gap-6 p-8">
      <header className="grid gap-1">
        <h1 className="text-3xl font-semibold tracking-tight">{profile.productName}</h1>
        <p className="text-muted-foreground">{t("launcher.description")}</p>
      </header>
      {profile.modules.length === 0 ? (
        <div className="grid gap-1">
          <p className="font-medium">{t("launcher.emptyTitle")}</p>
          <p className="text-sm text-muted-foreground">{t("launcher.emptyText")}</p>
        </div>
      ) : (
        <section aria-label={t("launcher.tools", { product: profile.productName })}>
          <ul className="grid gap-4 sm:grid-cols-2">
            {profile.modules.map((module, index) => {
              const available = isAvailable(module.id);
              const action = available ? t("common.open") : t("common.readMore");
              const key = SUMMARY_KEYS[module.id];
              const Icon = module.icon;
              return (
                <li key={module.id} style={{ "--stagger": index } as React.CSSProperties}>
                  <Card className={cn("h-full", !available && "opacity-70")}>
                    <button
                      type="button"
                      aria-label={`${action} ${module.displayName}`}
                      onClick={() => (available ? onOpenModule(module) : onReadMore(module))}
                      className="grid h-full w-full gap-2 p-5 text-left"
                    >
                      <Icon className="size-6" style={{ color: module.accentColor }} />
                      <h2 className="text-lg font-semibold">{module.displayName}</h2>
                      <p className="text-sm">{key ? t(`launcher.${key}.summary`) : module.tagline}</p>
                      {key && <p className="text-sm text-muted-foreground">{t(`launcher.${key}.benefit`)}</p>}
                      <span className={cn("mt-2 inline-flex items-center gap-1 text-sm font-medium", available ? "text-primary" : "text-muted-foreground")} data-ready={available || undefined}>
                        {action} {available && <ArrowRight className="size-4" />}
                      </span>
                    </button>
                  </Card>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      <p aria-label={t("launcher.capabilities")} className="text-center text-xs text-muted-foreground">
        {["local", "batches", "presets", "jobs", "hardware", "metadata"].map((key, index) => (
          <span key={key}>
            {index > 0 && <span aria-hidden="true"> · </span>}
            {t(`launcher.proof.${key}`)}
          </span>
        ))}
      </p>
    </section>
  );
}
