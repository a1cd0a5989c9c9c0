import { Tooltip as TooltipPrimitive } from "@base-ui/react/tooltip";
import type { ComponentProps, ReactNode } from "react";
import { cn } from "../../lib/cn";

export const TooltipProvider = TooltipPrimitive.Provider;

export function Tooltip({
  content,
  children,
  side = "top",
  className,
}: {
  content: ReactNode;
  children: ComponentProps<typeof TooltipPrimitive.Trigger>["render"];
  side?: ComponentProps<typeof TooltipPrimitive.Positioner>["side"];
  className?: string;
}) {
  if (content === undefined || content === null || content === "") return <>{children}</>;
  return (
    <TooltipPrimitive.Root>
      <TooltipPrimitive.Trigger data-slot="tooltip-trigger" render={children} />
      <TooltipPrimitive.Portal>
        <TooltipPrimitive.Positioner data-slot="tooltip-positioner" className="z-50" side={side} sideOffset={6}>
          <TooltipPrimitive.Popup
            data-slot="tooltip-popup"
            className={cn("max-w-xs rounded-md border bg-popover px-2 py-1 text-xs text-popover-foreground shadow-sm", className)}
          >
            <TooltipPrimitive.Viewport data-slot="tooltip-viewport">{content}</TooltipPrimitive.Viewport>
          </TooltipPrimitive.Popup>
        </TooltipPrimitive.Positioner>
      </TooltipPrimitive.Portal>
    </TooltipPrimitive.Root>
  );
}
