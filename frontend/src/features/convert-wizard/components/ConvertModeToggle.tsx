import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { Toggle, ToggleGroup } from "../../../components/ui/controls";
import { Tooltip } from "../../../components/ui/tooltip";
import { useT } from "../../i18n";
import { readConvertMode, writeConvertMode, type ConvertMode } from "../model/steps";

export function ConvertModeToggle({ mode, onChange, compact = false }: { mode: ConvertMode; onChange: (mode: ConvertMode) => void; compact?: boolean }) {
  const t = useT();
  const items: { value: ConvertMode; full: string; short: string }[] = [
    { value: "simple", full: t("convert.norvoMode"), short: t("convert.norvo") },
    { value: "advanced", full: t("convert.advanced"), short: t("convert.adv") },
  ];
  return (
    <ToggleGroup
      aria-label={t("convert.mode")}
      orientation={compact ? "vertical" : "horizontal"}
      value={[mode]}
      onValueChange={(value: unknown[]) => {
        const next = value[0];
        if (next === "simple" || next === "advanced") onChange(next);
      }}
    >
      {items.map((item) => {
        const toggle = (
          <Toggle key={item.value} value={item.value} aria-label={compact ? item.full : undefined}>
            {compact ? item.short : item.full}
          </Toggle>
        );
        return compact ? (
          <Tooltip key={item.value} content={item.full}>
            {toggle}
          </Tooltip>
        ) : (
          toggle
        );
      })}
    </ToggleGroup>
  );
}

/** The stored convert mode and its setter; choosing a mode stores it at once. */
export function useConvertMode(): [ConvertMode, (mode: ConvertMode) => void] {
  const [mode, setMode] = useState<ConvertMode>(() => readConvertMode());
  return [
    mode,
    (next: ConvertMode) => {
      writeConvertMode(next);
      setMode(next);
    },
  ];
}

export interface ConvertModeSlot {
  mode: ConvertMode;
  onChange: (mode: ConvertMode) => void;
}

interface SidebarSlotContext {
  slot: ConvertModeSlot | null;
  setSlot: (slot: ConvertModeSlot | null) => void;
}

const ConvertModeSidebarContext = createContext<SidebarSlotContext | null>(null);

/** Lets a shown wizard put its mode toggle into the shell's sidebar. */
export function ConvertModeSidebarProvider({ children }: { children: ReactNode }) {
  const [slot, setSlot] = useState<ConvertModeSlot | null>(null);
  return <ConvertModeSidebarContext.Provider value={{ slot, setSlot }}>{children}</ConvertModeSidebarContext.Provider>;
}

export function useConvertModeSidebarSlot(): ConvertModeSlot | null {
  const context = useContext(ConvertModeSidebarContext);
  if (!context) throw new Error("useConvertModeSidebarSlot must be used within ConvertModeSidebarProvider.");
  return context.slot;
}

export function useRegisterConvertModeSidebarSlot(slot: ConvertModeSlot, shown = true): void {
  const context = useContext(ConvertModeSidebarContext);
  if (!context) throw new Error("useRegisterConvertModeSidebarSlot must be used within ConvertModeSidebarProvider.");
  const { setSlot } = context;
  const { mode, onChange } = slot;
  // The wizard's setter is a fresh closure on every render that reads the
  // current step; the sidebar calls through this ref so a choice made there
  // never acts on a step the wizard has already left.
  const latestOnChange = useRef(onChange);
  latestOnChange.current = onChange;
  useEffect(() => {
    if (!shown) return;
    setSlot({ mode, onChange: (next) => latestOnChange.current(next) });
    return () => setSlot(null);
  }, [shown, mode, setSlot]);
}
