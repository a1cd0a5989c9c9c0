import { ArrowRight } from "lucide-react";
import { Badge } from "../../components/ui/badge";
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

// The launcher's texts of each module live under these keys; the catalog's
// module id is "cleanup".
const LAUNCHER_KEYS: Readonly<Record<string, string>> = { audio: "audio", pictures: "pictures", video: "video", cleanup: "catalog" };
const PROOF_CHIPS = [0, 1, 2, 3] as const;
const CAPABILITIES = ["local", "batches", "presets", "jobs", "hardware", "metadata"] as const;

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
              const key = LAUNCHER_KEYS[module.id];
              const Icon = module.icon;
              return (
                <li key={module.id} data-position={index} className="launcher-card-enter" style={{ "--stagger": index } as React.CSSProperties}>
                  <Card className={cn("h-full transition-colors hover:border-primary/50", !available && "opacity-60 saturate-50")} data-available={available}>
                    <button
                      type="button"
                      aria-label={`${action} ${module.displayName}`}
                      onClick={() => (available ? onOpenModule(module) : onReadMore(module))}
                      className="grid h-full w-full content-start gap-2 p-5 text-left"
                    >
                      <Icon className="size-6" style={{ color: module.accentColor }} />
                      <h2 className="text-lg font-semibold">{module.displayName}</h2>
                      <p className="text-sm">{key ? t(`launcher.${key}.summary`) : module.tagline}</p>
                      {key && <p className="text-sm text-muted-foreground">{t(`launcher.${key}.benefit`)}</p>}
                      {key && (
                        <span className="flex flex-wrap gap-1.5 pt-1" data-slot="proof-chips">
                          {PROOF_CHIPS.map((chip) => (
                            <Badge key={chip} variant="secondary">
                              {t(`launcher.${key}.proof${chip}`)}
                            </Badge>
                          ))}
                        </span>
                      )}
                      <span
                        className={cn(
                          "mt-2 inline-flex w-fit items-center gap-1 rounded-md px-3 py-1 text-sm font-medium",
                          available ? "bg-primary font-semibold text-primary-foreground" : "border text-muted-foreground",
                        )}
                        data-ready={available || undefined}
                      >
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
      <div role="group" aria-label={t("launcher.capabilities")} className="text-center text-xs text-muted-foreground">
        {CAPABILITIES.map((key, index) => (
          <span key={key}>
            {index > 0 && <span aria-hidden="true"> · </span>}
            {t(`launcher.proof.${key}`)}
          </span>
        ))}
      </div>
    </section>
  );
}
