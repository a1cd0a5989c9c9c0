import { useRef, type CSSProperties, type KeyboardEvent } from "react";
import { Badge } from "../../components/ui/badge";
import { cn } from "../../lib/cn";
import { tabName } from "./tabs";

export interface TabEntry {
  id: string;
  label: string;
  sticker?: string;
  accent: string;
}

/**
 * The tab list: one tab stop for the whole list (the selected tab), arrow
 * keys, Home and End move between tabs and select the one they land on.
 */
export function SettingsTabList({ label, tabs, selected, onSelect }: { label: string; tabs: readonly TabEntry[]; selected: string; onSelect: (id: string) => void }) {
  const list = useRef<HTMLDivElement>(null);
  const moveTo = (index: number) => {
    const tab = tabs[(index + tabs.length) % tabs.length];
    if (!tab) return;
    onSelect(tab.id);
    list.current?.querySelector<HTMLElement>(`#settings-tab-${CSS.escape(tabName(tab.id))}`)?.focus();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const current = tabs.findIndex((tab) => tab.id === selected);
    const moves: Record<string, number> = { ArrowRight: current + 1, ArrowDown: current + 1, ArrowLeft: current - 1, ArrowUp: current - 1, Home: 0, End: tabs.length - 1 };
    const next = moves[event.key];
    if (next === undefined) return;
    event.preventDefault();
    moveTo(next);
  };
  return (
    <div ref={list} role="tablist" aria-label={label} aria-orientation="horizontal" onKeyDown={onKeyDown} className="flex flex-wrap gap-1 border-b">
      {tabs.map((tab) => {
        const name = tabName(tab.id);
        const active = tab.id === selected;
        return (
          <button
            key={tab.id}
            type="button"
            role="tab"
            id={`settings-tab-${name}`}
            aria-controls={`settings-panel-${name}`}
            aria-selected={active}
            aria-label={tab.sticker ? `${tab.label}, ${tab.sticker}` : undefined}
            tabIndex={active ? 0 : -1}
            onClick={() => onSelect(tab.id)}
            style={{ "--tab-accent": tab.accent } as CSSProperties}
            className={cn(
              "-mb-px inline-flex items-center gap-2 border-b-2 border-transparent px-3 py-2 text-sm text-muted-foreground hover:text-foreground",
              active && "border-(--tab-accent) font-medium text-foreground",
            )}
          >
            {tab.label}
            {tab.sticker && (
              <Badge variant="outline" size="sm" aria-hidden="true">
                {tab.sticker}
              </Badge>
            )}
          </button>
        );
      })}
    </div>
  );
}
