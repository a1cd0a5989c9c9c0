import type { ReactNode } from "react";
import { Button } from "../../../../components/ui/button";
import { Switch } from "../../../../components/ui/controls";
import { Menu, MenuCheckboxItem, MenuItem, MenuPopup, MenuSeparator, MenuTrigger } from "../../../../components/ui/menu";
import { bulkSummary, numberingInput, tagPickerLabel, type OpsConfig } from "../../metadata/editorModel";
import type { MetadataController } from "../../metadata/MetadataController";

type Op = keyof OpsConfig;

function TextField({ label, value, onChange, placeholder }: { label: string; value: string; onChange: (value: string) => void; placeholder?: string }) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span>{label}</span>
      <input className="h-8 rounded-md border bg-background px-2" aria-label={label} value={value} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

function Choice<V extends string>({ label, value, options, onChange }: { label?: string; value: V; options: [V, string][]; onChange: (value: V) => void }) {
  return (
    <div role="radiogroup" aria-label={label} className="flex flex-wrap gap-1">
      {options.map(([id, text]) => (
        <Button key={id} size="sm" role="radio" aria-checked={value === id} variant={value === id ? "secondary" : "outline"} onClick={() => onChange(id)}>
          {text}
        </Button>
      ))}
    </div>
  );
}

function TagPicker({ columns, fields, onChange }: { columns: string[]; fields: string[]; onChange: (fields: string[]) => void }) {
  return (
    <div className="flex flex-col gap-1 text-sm">
      <span>Tags</span>
      <Menu>
        <MenuTrigger render={<Button size="sm" variant="outline" className="justify-start" />}>{tagPickerLabel(fields)}</MenuTrigger>
        <MenuPopup>
          <MenuItem onClick={() => onChange([...columns])}>All</MenuItem>
          <MenuItem onClick={() => onChange([])}>None</MenuItem>
          <MenuSeparator />
          {columns.map((column) => (
            <MenuCheckboxItem
              key={column}
              checked={fields.includes(column)}
              onCheckedChange={(checked) => onChange(checked ? columns.filter((item) => item === column || fields.includes(item)) : fields.filter((item) => item !== column))}
            >
              {column}
            </MenuCheckboxItem>
          ))}
        </MenuPopup>
      </Menu>
      <span className="text-xs text-muted-foreground">This operation uses only the tags chosen here.</span>
    </div>
  );
}

/** The "Bulk edit" tab: seven operations, run from top to bottom over the selected files. */
export function BulkEditTab({ controller: c }: { controller: MetadataController }) {
  const config = c.opsConfig;
  const patch = <K extends Op>(op: K, values: Partial<OpsConfig[K]>) => c.setOpsConfig({ ...config, [op]: { ...config[op], ...values } });

  const card = (number: number, op: Op, title: string, description: string, body: ReactNode) => (
    <section key={op} className="flex flex-col gap-2 rounded-lg border p-3" data-slot="metadata-operation" aria-label={title}>
      <div className="flex items-start justify-between gap-2">
        <div>
          <p className="font-medium">
            {number} {title}
          </p>
          <p className="text-sm text-muted-foreground">{description}</p>
        </div>
        <label className="flex items-center gap-2 text-sm">
          <Switch checked={config[op].enabled} onCheckedChange={(checked) => patch(op, { enabled: checked })} aria-label={`Include this operation: ${title}`} />
          Include this operation
        </label>
      </div>
      <div className="grid gap-2 sm:grid-cols-2">
        {body}
        {op !== "numbering" ? (
          <TagPicker columns={c.columns} fields={(config[op] as { fields: string[] }).fields} onChange={(fields) => patch(op, { fields })} />
        ) : null}
      </div>
    </section>
  );

  return (
    <div className="flex flex-col gap-3" data-slot="metadata-bulk-edit">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h3 className="font-semibold">Bulk tag edits</h3>
          <p className="text-sm text-muted-foreground">Include operations to queue the same tag change across the selected files. Review changes before anything is written.</p>
          <p className="text-sm" data-slot="metadata-bulk-summary">
            {bulkSummary(c.operationCount, c.selectedCount)}
          </p>
        </div>
        <Button size="sm" variant="outline" onClick={() => c.resetPendingOps()}>
          Reset operations
        </Button>
      </div>
      {card(
        1,
        "setOrClear",
        "Replace or remove",
        "Overwrite tag values or clear them.",
        <>
          <Choice value={config.setOrClear.mode} options={[["set", "Set value"], ["clear", "Clear value"]]} onChange={(mode) => patch("setOrClear", { mode })} />
          {config.setOrClear.mode === "set" ? <TextField label="New tag value" value={config.setOrClear.value} onChange={(value) => patch("setOrClear", { value })} /> : null}
        </>,
      )}
      {card(
        2,
        "append",
        "Add text to the end",
        "Add a suffix while keeping the current tag value.",
        <>
          <TextField label="Text to add" value={config.append.value} onChange={(value) => patch("append", { value })} />
          <TextField label="Space or separator" value={config.append.separator} onChange={(separator) => patch("append", { separator })} />
        </>,
      )}
      {card(
        3,
        "findReplace",
        "Find and replace text",
        "Change matching text inside the selected tags.",
        <>
          <TextField label="Text to find" value={config.findReplace.pattern} onChange={(pattern) => patch("findReplace", { pattern })} />
          <TextField label="Replace with" value={config.findReplace.replacement} onChange={(replacement) => patch("findReplace", { replacement })} />
          <label className="flex items-center gap-2 text-sm">
            <Switch checked={config.findReplace.regex} onCheckedChange={(regex) => patch("findReplace", { regex })} />
            Use pattern matching
          </label>
          <label className="flex items-center gap-2 text-sm">
            <Switch checked={config.findReplace.caseInsensitive} onCheckedChange={(caseInsensitive) => patch("findReplace", { caseInsensitive })} />
            Ignore uppercase/lowercase
          </label>
        </>,
      )}
      {card(
        4,
        "capitalization",
        "Change capitalization",
        "Apply one consistent letter case to every value.",
        <Choice
          value={config.capitalization.mode}
          options={[["upper", "UPPERCASE"], ["lower", "lowercase"], ["title", "Title Case"], ["sentence", "Sentence case"]]}
          onChange={(mode) => patch("capitalization", { mode })}
        />,
      )}
      {card(
        5,
        "cleanup",
        "Clean up spaces",
        "Trim surrounding spaces or collapse repeated spaces.",
        <Choice value={config.cleanup.mode} options={[["trim", "Trim surrounding spaces"], ["collapse", "Collapse repeated spaces"]]} onChange={(mode) => patch("cleanup", { mode })} />,
      )}
      {card(
        6,
        "numbering",
        "Number tracks or discs",
        "Generate padded sequence numbers for each album.",
        <>
          <Choice value={config.numbering.field} options={[["track", "Track"], ["disc", "Disc"]]} onChange={(field) => patch("numbering", { field })} />
          <TextField label="Start at" value={String(config.numbering.start)} onChange={(text) => patch("numbering", { start: numberingInput(text, "start") })} />
          <TextField label="Minimum digits" value={String(config.numbering.padTo)} onChange={(text) => patch("numbering", { padTo: numberingInput(text, "padTo") })} />
          <div className="flex flex-col gap-1 text-sm">
            <span>Restart numbering</span>
            <Choice value={config.numbering.groupBy} options={[["album", "For each album"], ["none", "Never"]]} onChange={(groupBy) => patch("numbering", { groupBy })} />
          </div>
        </>,
      )}
      {card(
        7,
        "template",
        "Build from a template",
        "Combine existing tags into a new value.",
        <div className="flex flex-col gap-1">
          <TextField label="Template" value={config.template.template} onChange={(template) => patch("template", { template })} />
          <span className="text-xs text-muted-foreground">Use fields like {"{artist}"}, {"{filename}"}, or {"{path[N]}"}.</span>
        </div>,
      )}
    </div>
  );
}
