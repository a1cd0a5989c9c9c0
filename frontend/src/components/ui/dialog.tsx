import { AlertDialog as AlertDialogPrimitive } from "@base-ui/react/alert-dialog";
import { Dialog as DialogPrimitive } from "@base-ui/react/dialog";
import { X } from "lucide-react";
import type { ComponentProps, HTMLAttributes, ReactNode } from "react";
import { cn } from "../../lib/cn";

export const Dialog = DialogPrimitive.Root;
export const DialogTrigger = DialogPrimitive.Trigger;

const backdropClass = "fixed inset-0 z-50 bg-black/45 backdrop-blur-[2px] transition-opacity data-[ending-style]:opacity-0 data-[starting-style]:opacity-0";
const viewportClass = "fixed inset-0 z-50 flex items-end justify-center sm:items-center sm:p-6";
const popupClass =
  "relative flex max-h-full w-full flex-col overflow-hidden rounded-t-xl border bg-popover text-popover-foreground shadow-sm sm:max-w-lg sm:rounded-xl";

export function DialogPopup({
  className,
  children,
  showCloseButton = true,
  ...props
}: ComponentProps<typeof DialogPrimitive.Popup> & { showCloseButton?: boolean; children?: ReactNode }) {
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Backdrop data-slot="dialog-backdrop" className={backdropClass} />
      <DialogPrimitive.Viewport data-slot="dialog-viewport" className={viewportClass}>
        <DialogPrimitive.Popup data-slot="dialog-popup" className={cn(popupClass, className)} {...props}>
          {children}
          {showCloseButton && (
            <DialogPrimitive.Close
              data-slot="dialog-close"
              aria-label="Close"
              className="absolute top-3 right-3 rounded-md p-1 text-muted-foreground hover:bg-accent"
            >
              <X className="size-4" />
            </DialogPrimitive.Close>
          )}
        </DialogPrimitive.Popup>
      </DialogPrimitive.Viewport>
    </DialogPrimitive.Portal>
  );
}

export function DialogHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="dialog-header" className={cn("grid gap-1 p-5 pb-2", className)} {...props} />;
}
export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title data-slot="dialog-title" className={cn("text-lg font-semibold", className)} {...props} />;
}
export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description data-slot="dialog-description" className={cn("text-sm text-muted-foreground", className)} {...props} />;
}
export function DialogPanel({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="dialog-panel" className={cn("overflow-y-auto px-5 py-2", className)} {...props} />;
}
export function DialogFooter({
  className,
  variant = "default",
  ...props
}: HTMLAttributes<HTMLDivElement> & { variant?: "default" | "bare" | "split" }) {
  return (
    <div
      data-slot="dialog-footer"
      className={cn(
        "flex gap-2 px-5 py-3",
        variant === "default" && "justify-end border-t bg-muted/60",
        variant === "bare" && "justify-end",
        variant === "split" && "justify-between border-t bg-muted/60",
        className,
      )}
      {...props}
    />
  );
}
export const DialogClose = DialogPrimitive.Close;

export const AlertDialog = AlertDialogPrimitive.Root;
export const AlertDialogTrigger = AlertDialogPrimitive.Trigger;
export const AlertDialogClose = (props: ComponentProps<typeof AlertDialogPrimitive.Close>) => (
  <AlertDialogPrimitive.Close data-slot="alert-dialog-close" {...props} />
);

export function AlertDialogPopup({ className, children, ...props }: ComponentProps<typeof AlertDialogPrimitive.Popup>) {
  return (
    <AlertDialogPrimitive.Portal>
      <AlertDialogPrimitive.Backdrop data-slot="alert-dialog-backdrop" className={backdropClass} />
      <AlertDialogPrimitive.Viewport data-slot="alert-dialog-viewport" className={viewportClass}>
        <AlertDialogPrimitive.Popup data-slot="alert-dialog-popup" className={cn(popupClass, className)} {...props}>
          {children}
        </AlertDialogPrimitive.Popup>
      </AlertDialogPrimitive.Viewport>
    </AlertDialogPrimitive.Portal>
  );
}
export function AlertDialogHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="alert-dialog-header" className={cn("grid gap-1 p-5 pb-2", className)} {...props} />;
}
export function AlertDialogTitle({ className, ...props }: ComponentProps<typeof AlertDialogPrimitive.Title>) {
  return <AlertDialogPrimitive.Title data-slot="alert-dialog-title" className={cn("text-lg font-semibold", className)} {...props} />;
}
export function AlertDialogDescription({ className, ...props }: ComponentProps<typeof AlertDialogPrimitive.Description>) {
  return (
    <AlertDialogPrimitive.Description data-slot="alert-dialog-description" className={cn("text-sm text-muted-foreground", className)} {...props} />
  );
}
export function AlertDialogFooter({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="alert-dialog-footer" className={cn("flex justify-end gap-2 border-t bg-muted/60 px-5 py-3", className)} {...props} />;
}
