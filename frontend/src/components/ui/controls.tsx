import { Checkbox as CheckboxPrimitive } from "@base-ui/react/checkbox";
import { Collapsible as CollapsiblePrimitive } from "@base-ui/react/collapsible";
import { Field as FieldPrimitive } from "@base-ui/react/field";
import { Input as InputPrimitive } from "@base-ui/react/input";
import { Progress as ProgressPrimitive } from "@base-ui/react/progress";
import { ScrollArea as ScrollAreaPrimitive } from "@base-ui/react/scroll-area";
import { Separator as SeparatorPrimitive } from "@base-ui/react/separator";
import { Slider as SliderPrimitive } from "@base-ui/react/slider";
import { Switch as SwitchPrimitive } from "@base-ui/react/switch";
import { Toggle as TogglePrimitive } from "@base-ui/react/toggle";
import { ToggleGroup as ToggleGroupPrimitive } from "@base-ui/react/toggle-group";
import { Check, Minus } from "lucide-react";
import type { ComponentProps } from "react";
import { cn } from "../../lib/cn";

export function Field({ className, ...props }: ComponentProps<typeof FieldPrimitive.Root>) {
  return <FieldPrimitive.Root data-slot="field" className={cn("grid gap-1.5", className)} {...props} />;
}
export function FieldLabel({ className, ...props }: ComponentProps<typeof FieldPrimitive.Label>) {
  return <FieldPrimitive.Label data-slot="field-label" className={cn("text-sm font-medium", className)} {...props} />;
}
export function FieldDescription({ className, ...props }: ComponentProps<typeof FieldPrimitive.Description>) {
  return <FieldPrimitive.Description data-slot="field-description" className={cn("text-xs text-muted-foreground", className)} {...props} />;
}
export function Input({ className, ...props }: ComponentProps<typeof InputPrimitive>) {
  return (
    <span data-slot="input-control" className="relative inline-flex w-full">
      <InputPrimitive
        data-slot="input"
        className={cn("h-9 w-full rounded-md border bg-background px-3 text-sm shadow-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/40", className)}
        {...props}
      />
    </span>
  );
}

export function Checkbox({ className, ...props }: ComponentProps<typeof CheckboxPrimitive.Root>) {
  return (
    <CheckboxPrimitive.Root
      data-slot="checkbox"
      className={cn("flex size-4 shrink-0 items-center justify-center rounded border bg-background data-[checked]:border-primary data-[checked]:bg-primary data-[indeterminate]:bg-primary text-primary-foreground", className)}
      {...props}
    >
      <CheckboxPrimitive.Indicator data-slot="checkbox-indicator" render={(indicatorProps, state) => (
        <span {...indicatorProps}>{state.indeterminate ? <Minus className="size-3" /> : <Check className="size-3" />}</span>
      )} />
    </CheckboxPrimitive.Root>
  );
}

export function Switch({ className, ...props }: ComponentProps<typeof SwitchPrimitive.Root>) {
  return (
    <SwitchPrimitive.Root
      data-slot="switch"
      className={cn("inline-flex h-5 w-9 shrink-0 items-center rounded-full bg-input p-0.5 transition-colors data-[checked]:bg-primary", className)}
      {...props}
    >
      <SwitchPrimitive.Thumb data-slot="switch-thumb" className="block size-4 rounded-full bg-background shadow-xs transition-transform data-[checked]:translate-x-4" />
    </SwitchPrimitive.Root>
  );
}

export function Toggle({ className, ...props }: ComponentProps<typeof TogglePrimitive>) {
  return (
    <TogglePrimitive
      data-slot="toggle"
      className={cn("inline-flex h-8 items-center justify-center gap-1.5 rounded-md px-3 text-sm hover:bg-accent data-[pressed]:bg-accent data-[pressed]:text-accent-foreground", className)}
      {...props}
    />
  );
}
export function ToggleGroup({ className, ...props }: ComponentProps<typeof ToggleGroupPrimitive>) {
  return <ToggleGroupPrimitive data-slot="toggle-group" className={cn("inline-flex gap-1 rounded-lg border p-0.5 data-[orientation=vertical]:flex-col", className)} {...props} />;
}

export function Collapsible(props: ComponentProps<typeof CollapsiblePrimitive.Root>) {
  return <CollapsiblePrimitive.Root data-slot="collapsible" {...props} />;
}
export function CollapsibleTrigger(props: ComponentProps<typeof CollapsiblePrimitive.Trigger>) {
  return <CollapsiblePrimitive.Trigger data-slot="collapsible-trigger" {...props} />;
}
export function CollapsiblePanel(props: ComponentProps<typeof CollapsiblePrimitive.Panel>) {
  return <CollapsiblePrimitive.Panel data-slot="collapsible-panel" {...props} />;
}

export function Progress({
  value,
  max = 100,
  label,
  showValue = false,
  className,
}: {
  value: number | null;
  max?: number;
  label?: string;
  showValue?: boolean;
  className?: string;
}) {
  return (
    <ProgressPrimitive.Root data-slot="progress" value={value} max={max} className={cn("grid gap-1", className)}>
      {(label || showValue) && (
        <div className="flex justify-between text-xs text-muted-foreground">
          {label ? <ProgressPrimitive.Label data-slot="progress-label">{label}</ProgressPrimitive.Label> : <span />}
          {showValue ? <ProgressPrimitive.Value data-slot="progress-value" /> : null}
        </div>
      )}
      <ProgressPrimitive.Track data-slot="progress-track" className="h-1.5 overflow-hidden rounded-full bg-muted">
        <ProgressPrimitive.Indicator data-slot="progress-indicator" className="h-full bg-primary transition-all" />
      </ProgressPrimitive.Track>
    </ProgressPrimitive.Root>
  );
}

export function ScrollArea({ className, children, ...props }: ComponentProps<typeof ScrollAreaPrimitive.Root>) {
  return (
    <ScrollAreaPrimitive.Root className={cn("relative overflow-hidden", className)} {...props}>
      <ScrollAreaPrimitive.Viewport data-slot="scroll-area-viewport" className="size-full overscroll-contain">
        {children}
      </ScrollAreaPrimitive.Viewport>
      <ScrollAreaPrimitive.Scrollbar data-slot="scroll-area-scrollbar" className="flex w-1.5 justify-center p-px">
        <ScrollAreaPrimitive.Thumb data-slot="scroll-area-thumb" className="w-full rounded-full bg-foreground/25" />
      </ScrollAreaPrimitive.Scrollbar>
      <ScrollAreaPrimitive.Corner data-slot="scroll-area-corner" />
    </ScrollAreaPrimitive.Root>
  );
}

export function Separator({ className, orientation = "horizontal", ...props }: ComponentProps<typeof SeparatorPrimitive>) {
  return (
    <SeparatorPrimitive
      data-slot="separator"
      orientation={orientation}
      className={cn("shrink-0 bg-border", orientation === "horizontal" ? "h-px w-full" : "h-full w-px", className)}
      {...props}
    />
  );
}

/** One thumb per value; with neither value nor default, one thumb at the minimum. */
export function Slider({ className, value, defaultValue, min = 0, ...props }: ComponentProps<typeof SliderPrimitive.Root>) {
  const values = value ?? defaultValue ?? min;
  const thumbs = Array.isArray(values) ? values.length : 1;
  return (
    <SliderPrimitive.Root
      className={cn("w-full", className)}
      value={value}
      defaultValue={value === undefined ? (defaultValue ?? min) : undefined}
      min={min}
      {...props}
    >
      <SliderPrimitive.Control data-slot="slider-control" className="flex h-5 items-center">
        <SliderPrimitive.Track data-slot="slider-track" className="h-1.5 w-full rounded-full bg-muted">
          <SliderPrimitive.Indicator data-slot="slider-indicator" className="rounded-full bg-primary" />
          {Array.from({ length: thumbs }, (_, index) => (
            <SliderPrimitive.Thumb key={index} index={index} data-slot="slider-thumb" className="size-4 rounded-full border-2 border-primary bg-background" />
          ))}
        </SliderPrimitive.Track>
      </SliderPrimitive.Control>
    </SliderPrimitive.Root>
  );
}
