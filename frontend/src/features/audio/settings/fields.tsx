import { Eye, EyeOff } from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";

// The small form rows of the audio settings cards.

export function SwitchField({ label, checked, help, onChange }: { label: string; checked: boolean; help?: ReactNode; onChange: (value: boolean) => void }) {
  const helpId = useId();
  return (
    <div className="grid gap-1">
      <label className="flex items-center gap-2 text-sm font-medium">
        <input type="checkbox" role="switch" className="size-4 accent-primary" checked={checked} aria-describedby={help ? helpId : undefined} onChange={(event) => onChange(event.target.checked)} />
        {label}
      </label>
      {help && (
        <p id={helpId} className="pl-6 text-xs text-muted-foreground">
          {help}
        </p>
      )}
    </div>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: string;
  description: string;
}

export function ChoiceGroup<T extends string>({ legend, name, choices, value, onChange }: { legend: string; name: string; choices: readonly Choice<T>[]; value: T; onChange: (value: T) => void }) {
  return (
    <fieldset className="grid gap-2">
      <legend className="mb-1 text-sm font-medium">{legend}</legend>
      {choices.map((choice) => (
        <label key={choice.value} className="flex items-start gap-2 text-sm">
          <input type="radio" className="mt-1 accent-primary" name={name} value={choice.value} checked={value === choice.value} onChange={() => onChange(choice.value)} />
          <span className="grid">
            <span>{choice.label}</span>
            <span className="text-xs text-muted-foreground">{choice.description}</span>
          </span>
        </label>
      ))}
    </fieldset>
  );
}

export function TextField({
  label,
  value,
  placeholder,
  help,
  maxLength,
  masked = false,
  onChange,
}: {
  label: string;
  value: string;
  placeholder?: string;
  help?: ReactNode;
  maxLength?: number;
  masked?: boolean;
  onChange: (value: string) => void;
}) {
  const id = useId();
  const [shown, setShown] = useState(false);
  return (
    <div className="grid gap-1 text-sm">
      <label htmlFor={id} className="font-medium">
        {label}
      </label>
      <div className="flex items-center gap-2">
        <Input
          id={id}
          className="ph-no-capture"
          type={masked && !shown ? "password" : "text"}
          value={value}
          placeholder={placeholder}
          maxLength={maxLength}
          autoComplete="off"
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          onChange={(event) => onChange(event.target.value)}
        />
        {masked && (
          <Button variant="outline" size="icon" aria-label={shown ? "Hide value" : "Show value"} onClick={() => setShown((current) => !current)}>
            {shown ? <EyeOff /> : <Eye />}
          </Button>
        )}
      </div>
      {help && <p className="text-xs text-muted-foreground">{help}</p>}
    </div>
  );
}
