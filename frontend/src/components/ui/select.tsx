import { Select as SelectPrimitive } from "@base-ui/react/select";
import { Check, ChevronDown, ChevronUp, ChevronsUpDown } from "lucide-react";
import type { ComponentProps } from "react";
import { cn } from "../../lib/cn";

export const Select = SelectPrimitive.Root;

export function SelectTrigger({ className, children, ...props }: ComponentProps<typeof SelectPrimitive.Trigger>) {
  return (
    <SelectPrimitive.Trigger
      data-slot="select-trigger"
      className={cn("inline-flex h-9 min-w-40 items-center justify-between gap-2 rounded-md border bg-background px-3 text-sm shadow-xs", className)}
      {...props}
    >
      {children}
      <SelectPrimitive.Icon data-slot="select-icon" className="text-muted-foreground">
        <ChevronsUpDown className="size-4" />
      </SelectPrimitive.Icon>
    </SelectPrimitive.Trigger>
  );
}

export function SelectValue(props: ComponentProps<typeof SelectPrimitive.Value>) {
  return <SelectPrimitive.Value data-slot="select-value" {...props} />;
}

export function SelectPopup({ className, children, ...props }: ComponentProps<typeof SelectPrimitive.Popup>) {
  return (
    <SelectPrimitive.Portal>
      <SelectPrimitive.Positioner data-slot="select-positioner" className="z-50" sideOffset={4} alignItemWithTrigger={false}>
        <SelectPrimitive.ScrollUpArrow data-slot="select-scroll-up-arrow" className="flex justify-center">
          <ChevronUp className="size-4" />
        </SelectPrimitive.ScrollUpArrow>
        <SelectPrimitive.Popup
          data-slot="select-popup"
          className={cn("max-h-(--available-height) min-w-(--anchor-width) overflow-y-auto rounded-lg border bg-popover p-1 text-popover-foreground shadow-sm", className)}
          {...props}
        >
          <SelectPrimitive.List data-slot="select-list">{children}</SelectPrimitive.List>
        </SelectPrimitive.Popup>
        <SelectPrimitive.ScrollDownArrow data-slot="select-scroll-down-arrow" className="flex justify-center">
          <ChevronDown className="size-4" />
        </SelectPrimitive.ScrollDownArrow>
      </SelectPrimitive.Positioner>
    </SelectPrimitive.Portal>
  );
}

export function SelectItem({ className, children, ...props }: ComponentProps<typeof SelectPrimitive.Item>) {
  return (
    <SelectPrimitive.Item
      data-slot="select-item"
      className={cn("flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent", className)}
      {...props}
    >
      <span className="flex size-4 items-center justify-center">
        <SelectPrimitive.ItemIndicator>
          <Check className="size-4" />
        </SelectPrimitive.ItemIndicator>
      </span>
      <SelectPrimitive.ItemText>{children}</SelectPrimitive.ItemText>
    </SelectPrimitive.Item>
  );
}

/**
 * A button drawn like a select's trigger, for choices that open a list of
 * their own (a long, filterable list in a popover) rather than a select popup.
 */
export function SelectButton({ className, children, title, ...props }: ComponentProps<"button">) {
  // A long choice (a file name) is cut with an ellipsis; the whole of it shows on hover.
  return (
    <button
      type="button"
      data-slot="select-button"
      title={title ?? (typeof children === "string" ? children : undefined)}
      className={cn("inline-flex h-9 min-w-40 items-center justify-between gap-2 rounded-md border bg-background px-3 text-sm shadow-xs", className)}
      {...props}
    >
      <span className="min-w-0 truncate">{children}</span>
      <ChevronsUpDown className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
    </button>
  );
}
