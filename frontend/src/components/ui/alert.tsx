import { cva, type VariantProps } from "class-variance-authority";
import type { HTMLAttributes } from "react";
import { cn } from "../../lib/cn";

const alertVariants = cva("relative grid gap-1 rounded-lg border p-3 text-sm", {
  variants: {
    variant: {
      default: "bg-card text-card-foreground",
      info: "border-info/40 bg-info/10",
      success: "border-success/40 bg-success/10",
      warning: "border-warning/40 bg-warning/10",
      error: "border-destructive/40 bg-destructive/10",
    },
  },
  defaultVariants: { variant: "default" },
});

export function Alert({ className, variant, ...props }: HTMLAttributes<HTMLDivElement> & VariantProps<typeof alertVariants>) {
  return <div data-slot="alert" role="alert" className={cn(alertVariants({ variant }), className)} {...props} />;
}
export function AlertTitle({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="alert-title" className={cn("font-semibold", className)} {...props} />;
}
export function AlertDescription({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="alert-description" className={cn("text-muted-foreground", className)} {...props} />;
}
export function AlertAction({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div data-slot="alert-action" className={cn("flex gap-2 pt-1", className)} {...props} />;
}
