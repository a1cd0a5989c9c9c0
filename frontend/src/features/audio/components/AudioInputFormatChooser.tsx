import { ChevronDown } from "lucide-react";
import { Menu, MenuCheckboxItem, MenuPopup, MenuSeparator, MenuTrigger } from "../../../components/ui/menu";
import { cn } from "../../../lib/cn";
import { FormatFilterCard } from "../../convert-wizard";
import { acceptedFormatsText, ALL_SEARCH_FAMILIES, allExtensionsChosen, familyLabel, OTHER_EXTENSION_MENU, OTHER_INPUT_EXTENSIONS } from "../model/inputFormats";

const CHOOSER_DESCRIPTION =
  "Major formats are matched quickly by extension. Use the additional-formats chip to include uncommon containers - pick all or choose specific types from the menu.";

export interface AudioInputFormatChooserProps {
  families: readonly string[];
  extensions: readonly string[];
  onToggleFamily: (family: string) => void;
  onToggleExtension: (extension: string) => void;
  onToggleAllExtensions: () => void;
  onSelectAll: () => void;
  onClear: () => void;
}

/** The advanced source step's choice of input families and rarer extensions. */
export function AudioInputFormatChooser({ families, extensions, onToggleFamily, onToggleExtension, onToggleAllExtensions, onSelectAll, onClear }: AudioInputFormatChooserProps) {
  const chosen = new Set(extensions.map((extension) => extension.toLowerCase()));
  const allExtensions = allExtensionsChosen(extensions);
  const anyExtension = chosen.size > 0;
  const allSelected = allExtensions && ALL_SEARCH_FAMILIES.every((family) => families.includes(family));
  const noneSelected = families.length === 0 && !anyExtension;
  const chipLabel = anyExtension && !allExtensions ? `Additional audio formats (${chosen.size})` : "Additional audio formats";

  return (
    <FormatFilterCard
      description={
        <>
          <span className="block">{CHOOSER_DESCRIPTION}</span>
          <span className="block">{acceptedFormatsText(families, extensions)}</span>
        </>
      }
      formats={ALL_SEARCH_FAMILIES}
      isSelected={(family) => families.includes(family)}
      onToggle={onToggleFamily}
      formatLabel={familyLabel}
      allSelected={allSelected}
      noneSelected={noneSelected}
      onSelectAll={onSelectAll}
      onSelectNone={onClear}
      trailingChips={
        <Menu>
          <MenuTrigger
            aria-label="Choose additional audio formats"
            aria-pressed={anyExtension}
            data-pressed={anyExtension ? "" : undefined}
            className={cn(
              "inline-flex h-8 items-center justify-center gap-1.5 rounded-md border px-3 text-sm hover:bg-accent",
              anyExtension && "bg-accent text-accent-foreground",
            )}
          >
            {chipLabel}
            <ChevronDown className="size-3.5" />
          </MenuTrigger>
          <MenuPopup align="start">
            <MenuCheckboxItem checked={allExtensions} onCheckedChange={onToggleAllExtensions} closeOnClick={false}>
              All additional formats ({OTHER_INPUT_EXTENSIONS.length})
            </MenuCheckboxItem>
            <MenuSeparator />
            {OTHER_EXTENSION_MENU.map((item) => (
              <MenuCheckboxItem key={item.extension} checked={chosen.has(item.extension)} onCheckedChange={() => onToggleExtension(item.extension)} closeOnClick={false}>
                {item.label}
              </MenuCheckboxItem>
            ))}
          </MenuPopup>
        </Menu>
      }
    />
  );
}
