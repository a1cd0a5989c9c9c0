import type { ReactNode } from "react";
import { Card } from "../../../components/ui/card";
import { Switch } from "../../../components/ui/controls";

// Small building blocks of the Watchdog editor.

export function EditorCard({ title, help, children }: { title: string; help: string; children: ReactNode }) {
  return (
    <Card className="grid gap-3 p-4">
      <div className="grid gap-0.5">
        <h2 className="font-semibold">{title}</h2>
        <p className="text-sm text-muted-foreground">{help}</p>
      </div>
      {children}
    </Card>
  );
}

export function SwitchRow({ label, checked, onChange, help }: { label: string; checked: boolean; onChange: (on: boolean) => void; help?: string }) {
  return (
    <label className="flex items-start justify-between gap-3 text-sm">
      <span className="grid gap-0.5">
        <span>{label}</span>
        {help && <span className="text-xs text-muted-foreground">{help}</span>}
      </span>
      <Switch aria-label={label} checked={checked} onCheckedChange={(on) => onChange(on)} />
    </label>
  );
}

export function Choice<T extends string>({ name, value, options, onChange }: { name: string; value: T; options: readonly [T, string][]; onChange: (value: T) => void }) {
  return (
    <div role="radiogroup" aria-label={name} className="grid gap-1">
      {options.map(([id, label]) => (
        <label key={id} className="flex items-center gap-2 text-sm">
          <input type="radio" name={name} className="size-4 accent-(--primary)" checked={value === id} onChange={() => onChange(id)} />
          {label}
        </label>
      ))}
    </div>
  );
}
