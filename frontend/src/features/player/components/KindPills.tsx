import { Button } from "../../../components/ui/button";
import type { KindFilter } from "../model/library";
import { KIND_PILLS } from "./ItemIcon";

export function KindPills({ value, onChange, label }: { value: KindFilter; onChange: (filter: KindFilter) => void; label: string }) {
  return (
    <div className="flex gap-1" role="group" aria-label={label}>
      {KIND_PILLS.map((pill) => (
        <Button key={pill.value} size="sm" variant={value === pill.value ? "secondary" : "ghost"} aria-pressed={value === pill.value} onClick={() => onChange(pill.value)}>
          {pill.label}
        </Button>
      ))}
    </div>
  );
}
