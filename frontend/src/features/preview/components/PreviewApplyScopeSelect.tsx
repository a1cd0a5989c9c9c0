import { useEffect, useId } from "react";
import { offeredScopes, scopeChoice, scopeChooserHidden, type PreviewApplyScope, type PreviewScopeCounts, type PreviewScopeSurface } from "../model/scope";

export interface PreviewApplyScopeSelectProps {
  value: PreviewApplyScope;
  counts: PreviewScopeCounts;
  formatLabel: string;
  onValueChange: (value: PreviewApplyScope) => void;
  surface: PreviewScopeSurface;
  disabled?: boolean;
}

/** "Apply to": which files a quality chosen in the preview reaches. */
export function PreviewApplyScopeSelect({ value, counts, formatLabel, onValueChange, surface, disabled }: PreviewApplyScopeSelectProps) {
  const id = useId();
  const hidden = scopeChooserHidden(counts);
  const offered = offeredScopes(counts);
  const valid = offered.includes(value);
  // A choice that is no longer offered falls back to this file, and the owner hears of it.
  useEffect(() => {
    if (!hidden && !valid) onValueChange("this-file");
  }, [hidden, valid, onValueChange]);
  if (hidden) return null;
  const current = scopeChoice(valid ? value : "this-file", counts, formatLabel, surface);
  return (
    <div className="grid gap-1" data-slot="preview-apply-scope">
      <label htmlFor={id} className="text-xs font-medium">
        Apply to
      </label>
      <select
        id={id}
        className="h-8 rounded-md border bg-background px-2 text-sm"
        value={current.value}
        disabled={disabled}
        onChange={(event) => onValueChange(event.target.value as PreviewApplyScope)}
      >
        {offered.map((scope) => (
          <option key={scope} value={scope}>
            {scopeChoice(scope, counts, formatLabel, surface).label}
          </option>
        ))}
      </select>
      <p className="text-xs text-muted-foreground">{current.description}</p>
    </div>
  );
}
