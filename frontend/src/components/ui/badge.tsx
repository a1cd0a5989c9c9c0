import { cva, type VariantProps } from "class-variance-authority";
import type { HTMLAttributes } from "react";
import { cn } from "../../lib/cn";

const badgeVariants = cva("inline-flex items-center gap-1 rounded-full border font-medium whitespace-nowrap", {
  variants: {
    variant: {
      default: "border-transparent bg-primary text-primary-foreground",
      destructive: "border-transparent bg-destructive text-destructive-foreground",
      error: "border-destructive/40 bg-destructive/15 text-destructive",
      info: "border-info/40 bg-info/15 text-info",
      outline: "text-foreground",
      secondary: "border-transparent bg-secondary text-secondary-foreground",
      success: "border-success/40 bg-success/15 text-success",
      warning: "border-warning/40 bg-warning/15 text-warning",
    },
    size: { default: "px-2 py-0.5 text-xs", sm: "px-1.5 text-[0.65rem]", lg: "px-3 py-1 text-sm" },
  },
  defaultVariants: { variant: "default", size: "default" },
});

export type BadgeProps = HTMLAttributes<HTMLSpanElement> & VariantProps<typeof badgeVariants>;

export function Badge({ className, variant, size, ...props }: BadgeProps) {
  return <span data-slot="badge" className={cn(badgeVariants({ variant, size }), className)} {...props} />;
}
