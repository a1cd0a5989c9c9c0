import type { ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { Card, CardAction, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Toggle } from "../../../components/ui/controls";

export interface FormatFilterCardProps {
  title?: string;
  description?: ReactNode;
  formats: readonly string[];
  isSelected: (format: string) => boolean;
  onToggle: (format: string) => void;
  formatLabel?: (format: string) => string;
  /** Whether the whole choice (including anything behind the trailing chips) is selected. */
  allSelected: boolean;
  noneSelected: boolean;
  onSelectAll: () => void;
  onSelectNone: () => void;
  /** Chips after the format chips, such as a menu of rarer formats. */
  trailingChips?: ReactNode;
}

/** The chip list that limits which input formats a scan looks for. */
export function FormatFilterCard({
  title = "Input formats",
  description,
  formats,
  isSelected,
  onToggle,
  formatLabel = (format) => format,
  allSelected,
  noneSelected,
  onSelectAll,
  onSelectNone,
  trailingChips,
}: FormatFilterCardProps) {
  return (
    <Card>
      <CardHeader>
        <div className="grid gap-1">
          <CardTitle>{title}</CardTitle>
          {description && <CardDescription>{description}</CardDescription>}
        </div>
        <CardAction>
          <Button size="xs" variant="outline" disabled={allSelected} onClick={onSelectAll}>
            All
          </Button>
          <Button size="xs" variant="outline" disabled={noneSelected} onClick={onSelectNone}>
            None
          </Button>
        </CardAction>
      </CardHeader>
      <CardPanel className="flex flex-wrap gap-1.5">
        {formats.map((format) => (
          <Toggle key={format} className="border" pressed={isSelected(format)} onPressedChange={() => onToggle(format)}>
            {formatLabel(format)}
          </Toggle>
        ))}
        {trailingChips}
      </CardPanel>
    </Card>
  );
}
