import { Menu as MenuPrimitive } from "@base-ui/react/menu";
import { Check } from "lucide-react";
import type { ComponentProps } from "react";
import { cn } from "../../lib/cn";

export const Menu = MenuPrimitive.Root;

export function MenuTrigger(props: ComponentProps<typeof MenuPrimitive.Trigger>) {
  return <MenuPrimitive.Trigger data-slot="menu-trigger" {...props} />;
}

export function MenuPopup({ className, sideOffset = 4, align, side, ...props }: ComponentProps<typeof MenuPrimitive.Popup> & Pick<ComponentProps<typeof MenuPrimitive.Positioner>, "sideOffset" | "align" | "side">) {
  return (
    <MenuPrimitive.Portal>
      <MenuPrimitive.Positioner data-slot="menu-positioner" className="z-50" sideOffset={sideOffset} align={align} side={side}>
        <MenuPrimitive.Popup
          data-slot="menu-popup"
          className={cn("max-h-(--available-height) min-w-40 overflow-y-auto rounded-lg border bg-popover p-1 text-popover-foreground shadow-sm", className)}
          {...props}
        />
      </MenuPrimitive.Positioner>
    </MenuPrimitive.Portal>
  );
}

export function MenuItem({ className, ...props }: ComponentProps<typeof MenuPrimitive.Item>) {
  return (
    <MenuPrimitive.Item
      data-slot="menu-item"
      className={cn("flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent data-[disabled]:opacity-50", className)}
      {...props}
    />
  );
}

export function MenuCheckboxItem({
  className,
  children,
  variant = "check",
  ...props
}: ComponentProps<typeof MenuPrimitive.CheckboxItem> & { variant?: "check" | "switch" }) {
  return (
    <MenuPrimitive.CheckboxItem
      data-slot="menu-checkbox-item"
      className={cn("group flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent", className)}
      {...props}
    >
      {variant === "check" ? (
        <span className="flex size-4 items-center justify-center">
          <MenuPrimitive.CheckboxItemIndicator>
            <Check className="size-4" />
          </MenuPrimitive.CheckboxItemIndicator>
        </span>
      ) : null}
      <span className="flex-1">{children}</span>
      {variant === "switch" ? (
        <span className="h-4 w-7 rounded-full bg-input p-0.5 transition-colors group-data-[checked]:bg-primary">
          <span className="block size-3 rounded-full bg-background transition-transform group-data-[checked]:translate-x-3" />
        </span>
      ) : null}
    </MenuPrimitive.CheckboxItem>
  );
}

export function MenuSeparator({ className, ...props }: ComponentProps<typeof MenuPrimitive.Separator>) {
  return <MenuPrimitive.Separator data-slot="menu-separator" className={cn("my-1 h-px bg-border", className)} {...props} />;
}
