import type { HTMLAttributes } from "react";
import { cn } from "../../lib/cn";

type DivProps = HTMLAttributes<HTMLDivElement>;

export function Card({ className, ...props }: DivProps) {
  return (
    <div
      data-slot="card"
      className={cn("rounded-xl border border-glass-border bg-glass text-card-foreground shadow-card backdrop-blur", className)}
      {...props}
    />
  );
}
export function CardHeader({ className, ...props }: DivProps) {
  return <div data-slot="card-header" className={cn("flex items-start gap-3 p-4 pb-2", className)} {...props} />;
}
export function CardTitle({ className, ...props }: HTMLAttributes<HTMLHeadingElement>) {
  return <h3 data-slot="card-title" className={cn("text-base font-semibold", className)} {...props} />;
}
export function CardDescription({ className, ...props }: HTMLAttributes<HTMLParagraphElement>) {
  return <p data-slot="card-description" className={cn("text-sm text-muted-foreground", className)} {...props} />;
}
export function CardAction({ className, ...props }: DivProps) {
  return <div data-slot="card-action" className={cn("ml-auto flex items-center gap-2", className)} {...props} />;
}
export function CardPanel({ className, ...props }: DivProps) {
  return <div data-slot="card-panel" className={cn("p-4 pt-2", className)} {...props} />;
}
