import { BriefcaseBusiness, ChevronDown, ChevronRight, CirclePlay, Eye, Moon, PanelLeftClose, PanelLeftOpen, Settings, Sun } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import markUrl from "../../assets/mark-transparent.svg";
import { Badge } from "../../components/ui/badge";
import { cn } from "../../lib/cn";
import { isDesktopApp } from "../../platform/bridge";
import { detectPlatformKind } from "../../platform/platformKind";
import { useT } from "../i18n";
import { moduleByRoute, type ModuleManifest, type ModuleRoute, type SuiteProfile } from "../registry";
import { isFlexiblePalette, useTheme } from "../theme";
import { isRouteActive, moduleShortName as moduleName, routeLabel, STICKER_KEYS } from "./routes";

export const PEEK_CLOSE_MS = 350;
export const PEEK_SUPPRESS_MS = 400;

export interface SidebarProps {
  profile: SuiteProfile;
  modules: readonly ModuleManifest[];
  path: string;
  navigate: (path: string) => void;
  collapsed: boolean;
  onCollapsedChange: (collapsed: boolean) => void;
  watchdogEnabled: boolean;
  busyPaths?: ReadonlySet<string>;
  /** The convert wizard's mode toggle, when a wizard has registered one. */
  modeToggle?: { compact: ReactNode; full: ReactNode };
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/** The routes a module lists in the sidebar. Ripping is offered on Windows only. */
export function sidebarRoutes(module: ModuleManifest, hideRipCd: boolean): ModuleRoute[] {
  return module.routes.filter((route) => !route.hiddenFromSidebar && !(hideRipCd && route.path === "/audio/rip-cd"));
}

function JobDot({ label }: { label: string }) {
  return <span role="img" aria-label={label} className="ml-auto size-2 shrink-0 rounded-full bg-warning" />;
}

function NavButton({
  icon,
  label,
  active,
  busy,
  onClick,
  expanded,
  accent,
  title,
}: {
  icon: ReactNode;
  label: string;
  active: boolean;
  busy?: boolean;
  onClick: () => void;
  expanded: boolean;
  accent?: string;
  title?: string;
}) {
  const t = useT();
  return (
    <button
      type="button"
      aria-label={expanded ? undefined : label}
      aria-current={active ? "page" : undefined}
      title={title ?? (expanded ? undefined : label)}
      onClick={onClick}
      style={accent ? ({ "--nav-accent": accent } as React.CSSProperties) : undefined}
      className={cn(
        "relative flex min-h-9 w-full items-center gap-2.5 rounded-md px-2.5 py-1 text-left text-sm text-sidebar-foreground hover:bg-sidebar-accent",
        active && "bg-sidebar-accent font-medium text-(--nav-accent,var(--sidebar-primary))",
        !expanded && "justify-center px-0",
      )}
    >
      <span className="flex size-5 shrink-0 items-center justify-center [&_svg]:size-4.5">{icon}</span>
      {/* Labels of some languages are far longer than the English ones: they wrap onto a second line rather than lose their end. */}
      {expanded && <span className="line-clamp-2 min-w-0 leading-snug [overflow-wrap:anywhere]">{label}</span>}
      {busy && (expanded ? <JobDot label={t("nav.jobInProgress")} /> : <span className="absolute top-1.5 right-1.5"><JobDot label={t("nav.jobInProgress")} /></span>)}
    </button>
  );
}

export function Sidebar({ profile, modules, path, navigate, collapsed, onCollapsedChange, watchdogEnabled, busyPaths = new Set(), modeToggle }: SidebarProps) {
  const t = useT();
  const { colorMode, setColorMode, colorTheme } = useTheme();
  const [peek, setPeek] = useState(false);
  const [openGroups, setOpenGroups] = useState<ReadonlySet<string>>(() => {
    const current = moduleByRoute(path, profile);
    return new Set(current ? [current.id] : []);
  });
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const suppressUntil = useRef(0);
  const hideRipCd = isDesktopApp() && detectPlatformKind() !== "windows";
  const single = modules.length === 1 ? modules[0] : undefined;
  const anyBusy = busyPaths.size > 0;
  const isBusy = (p: string) => busyPaths.has(p);

  // Entering a module opens its group; it stays open until closed by hand.
  useEffect(() => {
    const current = moduleByRoute(path, profile);
    if (current) setOpenGroups((groups) => (groups.has(current.id) ? groups : new Set([...groups, current.id])));
  }, [path, profile]);

  useEffect(() => () => clearTimeout(closeTimer.current), []);

  const openPeek = () => {
    if (!collapsed || Date.now() < suppressUntil.current) return;
    clearTimeout(closeTimer.current);
    setPeek(true);
  };
  const schedulePeekClose = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => setPeek(false), prefersReducedMotion() ? 0 : PEEK_CLOSE_MS);
  };
  const setCollapsed = (value: boolean) => {
    if (value) suppressUntil.current = Date.now() + PEEK_SUPPRESS_MS;
    clearTimeout(closeTimer.current);
    setPeek(false);
    onCollapsedChange(value);
  };

  const modeLabel = colorMode === "dark" ? t("common.darkMode") : t("common.lightMode");
  const nextModeLabel = colorMode === "dark" ? t("common.lightMode") : t("common.darkMode");
  const themeToggle = (expanded: boolean) =>
    isFlexiblePalette(colorTheme) ? (
      // Written out in the panel, the button names what a press does: the
      // mode it switches to. The rail's icon-only button says both.
      <NavButton
        icon={colorMode === "dark" ? <Sun /> : <Moon />}
        label={expanded ? nextModeLabel : t("nav.themeClickToChange", { mode: modeLabel })}
        title={expanded ? t("nav.themeClickFor", { mode: modeLabel, next: nextModeLabel }) : undefined}
        active={false}
        expanded={expanded}
        onClick={() => setColorMode(colorMode === "dark" ? "light" : "dark")}
      />
    ) : null;

  const fixedItems = (expanded: boolean) => (
    <>
      <NavButton icon={<CirclePlay />} label={t("nav.player")} active={path === "/player"} expanded={expanded} onClick={() => navigate("/player")} />
      <NavButton icon={<BriefcaseBusiness />} label={t("nav.jobs")} active={path === "/jobs"} busy={anyBusy} expanded={expanded} onClick={() => navigate("/jobs")} />
      {watchdogEnabled && (
        <NavButton icon={<Eye />} label={t("nav.watchdog")} active={path === "/watchdog"} busy={isBusy("/watchdog")} expanded={expanded} onClick={() => navigate("/watchdog")} />
      )}
    </>
  );

  const brand = (expanded: boolean) => {
    const mark = (
      <>
        <img src={markUrl} alt="" className="size-6 dark:invert" />
        {expanded && <span className="font-semibold">{profile.productName}</span>}
      </>
    );
    return profile.defaultModule === null ? (
      <button
        type="button"
        aria-label={t("shell.goHome")}
        title={profile.productName}
        aria-current={path === "/" ? "page" : undefined}
        onClick={() => navigate("/")}
        className={cn("flex h-10 items-center gap-2 rounded-md px-2 hover:bg-sidebar-accent", path === "/" && "bg-sidebar-accent")}
      >
        {mark}
      </button>
    ) : (
      <div className="flex h-10 items-center gap-2 px-2" role="img" aria-label={profile.productName}>
        {mark}
      </div>
    );
  };

  const routeItems = (module: ModuleManifest, expanded: boolean) =>
    sidebarRoutes(module, hideRipCd).map((route) => {
      const Icon = route.icon;
      return (
        <NavButton
          key={route.path}
          icon={<Icon />}
          label={routeLabel(t, route)}
          active={isRouteActive(route, path)}
          busy={isBusy(route.path)}
          expanded={expanded}
          onClick={() => navigate(route.path)}
        />
      );
    });

  const rail = (
    <div className="flex h-full w-14 flex-col items-center gap-1 p-2" data-slot="sidebar-rail">
      {brand(false)}
      <nav aria-label={t("nav.main")} className="flex w-full flex-1 flex-col gap-1 pt-2">
        {single
          ? routeItems(single, false)
          : modules.map((module) => {
              const Icon = module.icon;
              return (
                <NavButton
                  key={module.id}
                  icon={<Icon />}
                  label={moduleName(t, module)}
                  accent={module.accentColor}
                  active={path.startsWith(`/${module.id}/`)}
                  busy={module.routes.some((r) => isBusy(r.path))}
                  expanded={false}
                  onClick={() => navigate(module.defaultRoute)}
                />
              );
            })}
        <div className="my-1 h-px w-full bg-sidebar-border" />
        {fixedItems(false)}
      </nav>
      <div className="flex w-full flex-col gap-1">
        {modeToggle?.compact}
        <NavButton icon={<PanelLeftOpen />} label={t("nav.keepOpen")} active={false} expanded={false} onClick={() => setCollapsed(false)} />
        {themeToggle(false)}
        <NavButton icon={<Settings />} label={t("nav.settings")} active={path === "/settings"} expanded={false} onClick={() => navigate("/settings")} />
      </div>
    </div>
  );

  const panel = (asPeek: boolean) => (
    <div className={cn("flex h-full w-60 flex-col gap-1 p-2", asPeek && "border-r bg-sidebar shadow-sm")} data-slot={asPeek ? "sidebar-peek" : "sidebar-panel"}>
      {brand(true)}
      <nav aria-label={t("nav.main")} className="flex flex-1 flex-col gap-1 overflow-y-auto pt-2">
        {single
          ? routeItems(single, true)
          : modules.map((module) => {
              const Icon = module.icon;
              const open = openGroups.has(module.id);
              const name = moduleName(t, module);
              const sticker = module.navSticker ? t(STICKER_KEYS[module.navSticker]!) : undefined;
              const action = open ? t("common.collapse") : t("common.expand");
              const groupBusy = module.routes.some((r) => isBusy(r.path));
              return (
                <div key={module.id} className="grid gap-0.5">
                  <button
                    type="button"
                    aria-expanded={open}
                    aria-label={sticker ? t("nav.moduleAriaSticker", { name, sticker }) : t("nav.moduleAria", { name })}
                    title={sticker ? t("nav.groupTitleSticker", { action, name, sticker }) : t("nav.groupTitle", { action, name })}
                    onClick={() =>
                      setOpenGroups((groups) => {
                        const next = new Set(groups);
                        if (next.has(module.id)) next.delete(module.id);
                        else next.add(module.id);
                        return next;
                      })
                    }
                    className="flex h-9 items-center gap-2 rounded-md px-2 text-sm font-medium hover:bg-sidebar-accent"
                  >
                    {open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
                    <Icon className="size-4" style={{ color: module.accentColor }} />
                    <span className="truncate">{name}</span>
                    {sticker && (
                      <Badge variant="outline" size="sm">
                        {sticker}
                      </Badge>
                    )}
                    {!open && groupBusy && <JobDot label={t("nav.jobInProgress")} />}
                  </button>
                  {open && <div className="grid gap-0.5 pl-5">{routeItems(module, true)}</div>}
                </div>
              );
            })}
        <div className="my-1 h-px w-full bg-sidebar-border" />
        {fixedItems(true)}
      </nav>
      <div className="flex flex-col gap-1">
        {modeToggle?.full}
        <NavButton
          icon={asPeek ? <PanelLeftOpen /> : <PanelLeftClose />}
          label={asPeek ? t("nav.keepOpen") : t("nav.keepCollapsed")}
          active={false}
          expanded
          onClick={() => setCollapsed(!asPeek)}
        />
        {themeToggle(true)}
        <NavButton icon={<Settings />} label={t("nav.settings")} active={path === "/settings"} expanded onClick={() => navigate("/settings")} />
      </div>
    </div>
  );

  return (
    <aside
      data-slot="sidebar"
      data-collapsed={collapsed || undefined}
      className="relative z-30 h-full shrink-0 border-r bg-sidebar"
      onMouseEnter={openPeek}
      onMouseLeave={() => peek && schedulePeekClose()}
      onFocus={openPeek}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget)) schedulePeekClose();
      }}
    >
      {collapsed ? rail : panel(false)}
      {collapsed && peek && <div className="peek-enter absolute inset-y-0 left-0">{panel(true)}</div>}
    </aside>
  );
}
