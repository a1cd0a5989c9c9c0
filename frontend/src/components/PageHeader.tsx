import { RotateCcw } from "lucide-react";
import type { ElementType, ReactNode } from "react";
import { cn } from "../lib/cn";
import { Button } from "./ui/button";
import { Card, CardAction, CardDescription, CardHeader, CardPanel, CardTitle } from "./ui/card";

/** "Norvo <rest>" is drawn as the family word and the product word; other texts plainly. */
export function splitLogoTitle(text: string): { family: string; rest: string } | null {
  const match = /^(norvo)\s+(\S[\s\S]*)$/i.exec(text);
  return match ? { family: match[1]!, rest: match[2]! } : null;
}

export function LogoTitle({ children, as: Tag = "span", tone = "default" }: { children: string; as?: ElementType; tone?: "default" | "hero" }) {
  const parts = splitLogoTitle(children);
  return (
    <Tag data-slot="logo-title" className={cn("font-semibold tracking-tight", tone === "hero" ? "text-3xl" : "text-xl")}>
      {parts ? (
        <>
          <span className="font-light text-muted-foreground">{parts.family}</span> <span>{parts.rest}</span>
        </>
      ) : (
        children
      )}
    </Tag>
  );
}

export function PageHeader({ title, subtitle, status, actions }: { title: string; subtitle?: ReactNode; status?: ReactNode; actions?: ReactNode }) {
  return (
    <header data-slot="page-header" className="flex flex-wrap items-start gap-4">
      <div className="grid flex-1 gap-1">
        <LogoTitle as="h1">{title}</LogoTitle>
        {subtitle && <p className="text-sm text-muted-foreground">{subtitle}</p>}
      </div>
      {(status || actions) && (
        <div className="flex items-center gap-2">
          {status}
          {actions}
        </div>
      )}
    </header>
  );
}

export function SettingsSectionCard({
  title,
  description,
  onReset,
  headerActions,
  children,
  "aria-label": ariaLabel,
}: {
  title: ReactNode;
  description?: ReactNode;
  onReset?: () => void;
  headerActions?: ReactNode;
  children?: ReactNode;
  "aria-label"?: string;
}) {
  return (
    <Card aria-label={ariaLabel} role={ariaLabel ? "region" : undefined}>
      <CardHeader>
        <div className="grid gap-1">
          <CardTitle>{title}</CardTitle>
          {description && <CardDescription>{description}</CardDescription>}
        </div>
        {(headerActions || onReset) && (
          <CardAction>
            {headerActions}
            {onReset && (
              <Button variant="outline" size="sm" onClick={onReset}>
                <RotateCcw /> Reset
              </Button>
            )}
          </CardAction>
        )}
      </CardHeader>
      {children && <CardPanel>{children}</CardPanel>}
    </Card>
  );
}

export interface Choice<V extends string> {
  value: V;
  label: ReactNode;
  hint?: ReactNode;
}

export function SettingsChoiceGroup<V extends string>({
  name,
  value,
  choices,
  onChange,
  compact = false,
  inline = false,
}: {
  name: string;
  value: V;
  choices: readonly Choice<V>[];
  onChange: (value: V) => void;
  compact?: boolean;
  inline?: boolean;
}) {
  return (
    <div role="radiogroup" className={cn("grid gap-2", inline && "flex flex-wrap gap-4")}>
      {choices.map((choice) => (
        <label key={choice.value} className="flex cursor-pointer items-start gap-2 text-sm">
          <input
            type="radio"
            name={name}
            value={choice.value}
            checked={choice.value === value}
            onChange={() => onChange(choice.value)}
            className="mt-0.5 accent-(--primary)"
          />
          <span className="grid">
            <span>{choice.label}</span>
            {!compact && choice.hint && <span className="text-xs text-muted-foreground">{choice.hint}</span>}
          </span>
        </label>
      ))}
    </div>
  );
}
