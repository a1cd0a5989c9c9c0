import { NumberField as NumberFieldPrimitive } from "@base-ui/react/number-field";
import { Minus, Plus } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../../lib/cn";

export type NumberFieldChangeDetails = NumberFieldPrimitive.Root.ChangeEventDetails;

export interface NumberFieldProps {
  label: string;
  value: number | null;
  onValueChange: (value: number | null, details: NumberFieldChangeDetails) => void;
  onBlur?: () => void;
  min?: number;
  max?: number;
  step?: number;
  fractionDigits?: number;
  invalid?: boolean;
  disabled?: boolean;
  /** Dragging across this text scrubs the value. */
  scrubLabel?: ReactNode;
  className?: string;
}

/**
 * A number input with its own decrement and increment buttons. Arrow keys,
 * the buttons, the mouse wheel over the focused input and dragging the scrub
 * label all report their reason, so a caller can turn a plain arithmetic
 * step into a move between allowed values. Typed values outside min and max
 * stay as typed, so the caller decides what to do with them.
 */
export function NumberField({ label, value, onValueChange, onBlur, min, max, step = 1, fractionDigits = 0, invalid, disabled, scrubLabel, className }: NumberFieldProps) {
  return (
    <NumberFieldPrimitive.Root
      data-slot="number-field"
      value={value}
      onValueChange={onValueChange}
      disabled={disabled}
      min={min}
      max={max}
      step={step}
      smallStep={step}
      largeStep={step}
      allowOutOfRange
      allowWheelScrub
      locale="en-US"
      format={{ maximumFractionDigits: fractionDigits, useGrouping: false }}
      className={cn("inline-flex items-center gap-1", className)}
    >
      <NumberFieldPrimitive.Group data-slot="number-field-group" className="inline-flex items-center">
        <NumberFieldPrimitive.Decrement
          aria-label={`Decrease ${label}`}
          className="inline-flex size-6 items-center justify-center rounded-l-md border bg-background hover:bg-accent [&_svg]:size-3"
        >
          <Minus />
        </NumberFieldPrimitive.Decrement>
        <NumberFieldPrimitive.Input
          aria-label={label}
          aria-invalid={invalid || undefined}
          onBlur={onBlur}
          className={cn("h-6 w-20 border-y bg-background px-2 text-xs tabular-nums outline-none", invalid && "border-destructive")}
        />
        <NumberFieldPrimitive.Increment
          aria-label={`Increase ${label}`}
          className="inline-flex size-6 items-center justify-center rounded-r-md border bg-background hover:bg-accent [&_svg]:size-3"
        >
          <Plus />
        </NumberFieldPrimitive.Increment>
      </NumberFieldPrimitive.Group>
      {scrubLabel !== undefined && (
        <NumberFieldPrimitive.ScrubArea data-slot="number-field-scrub" className="cursor-ew-resize select-none">
          {scrubLabel}
        </NumberFieldPrimitive.ScrubArea>
      )}
    </NumberFieldPrimitive.Root>
  );
}
