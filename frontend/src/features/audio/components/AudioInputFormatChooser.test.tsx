import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { ALL_SEARCH_FAMILIES, DEFAULT_SEARCH_FAMILIES, OTHER_INPUT_EXTENSIONS, toggleAllExtensions, toggleExtension, toggleFamily } from "../model/inputFormats";
import { AudioInputFormatChooser } from "./AudioInputFormatChooser";

// Holds the choice the way the controller does, through the model's own toggles.
function Harness({ families: startFamilies, extensions: startExtensions }: { families: readonly string[]; extensions: readonly string[] }) {
  const [families, setFamilies] = useState<string[]>([...startFamilies]);
  const [extensions, setExtensions] = useState<string[]>([...startExtensions]);
  return (
    <>
      <AudioInputFormatChooser
        families={families}
        extensions={extensions}
        onToggleFamily={(family) => setFamilies(toggleFamily(families, family))}
        onToggleExtension={(extension) => setExtensions(toggleExtension(extensions, extension))}
        onToggleAllExtensions={() => setExtensions(toggleAllExtensions(extensions))}
        onSelectAll={() => {
          setFamilies([...ALL_SEARCH_FAMILIES]);
          setExtensions([...OTHER_INPUT_EXTENSIONS]);
        }}
        onClear={() => {
          setFamilies([]);
          setExtensions([]);
        }}
      />
      <output data-testid="choice">{`${families.join(",")}|${extensions.join(",")}`}</output>
    </>
  );
}

const chip = () => screen.getByRole("button", { name: "Choose additional audio formats" });
const choice = () => screen.getByTestId("choice").textContent;

describe("audio input-format chooser", () => {
  it.each([
    { extensions: [] as string[], label: "Additional audio formats", pressed: "false" },
    { extensions: [".ape", ".wv"], label: "Additional audio formats (2)", pressed: "true" },
    { extensions: [...OTHER_INPUT_EXTENSIONS], label: "Additional audio formats", pressed: "true" },
  ])("reads '$label' with $extensions.length extensions chosen", ({ extensions, label, pressed }) => {
    render(<Harness families={DEFAULT_SEARCH_FAMILIES} extensions={extensions} />);
    expect(chip()).toHaveTextContent(label);
    expect(chip()).toHaveAttribute("aria-pressed", pressed);
  });

  it("counts as all selected only with every family and all fifteen extensions, and as none only when empty", async () => {
    const user = userEvent.setup();
    render(<Harness families={ALL_SEARCH_FAMILIES} extensions={[".ape"]} />);
    const all = screen.getByRole("button", { name: "All" });
    const none = screen.getByRole("button", { name: "None" });
    expect(all).toBeEnabled();
    await user.click(all);
    expect(all).toBeDisabled();
    expect(screen.getByText("Formats: WAV, AIFF, FLAC, MP3, M4A / AAC / ALAC, OGG / Opus, WMA, MIDI, Additional audio formats")).toBeInTheDocument();
    await user.click(none);
    expect(none).toBeDisabled();
    expect(choice()).toBe("|");
    expect(screen.getByText("Select at least one input format below.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "MIDI" }));
    expect(choice()).toBe("midi|");
    expect(none).toBeEnabled();
  });

  it("offers all fifteen and fourteen named extensions in the menu, which stays open while choosing", async () => {
    const user = userEvent.setup();
    render(<Harness families={DEFAULT_SEARCH_FAMILIES} extensions={[]} />);
    await user.click(chip());
    const menu = await screen.findByRole("menu");
    const items = within(menu).getAllByRole("menuitemcheckbox");
    expect(items.map((item) => item.textContent)).toEqual([
      "All additional formats (15)",
      "Monkey's Audio (.ape)",
      "WavPack (.wv)",
      "True Audio (.tta)",
      "AMR (.amr)",
      "AU (.au)",
      "SND (.snd)",
      "Core Audio (.caf)",
      "Dolby Digital (.ac3)",
      "MP2 (.mp2)",
      "Matroska audio (.mka)",
      "RealAudio (.ra)",
      "RealMedia (.rm)",
      "Musepack (.mpc)",
      "Speex (.spx)",
    ]);
    expect(within(menu).getByRole("separator")).toBeInTheDocument();

    await user.click(within(menu).getByRole("menuitemcheckbox", { name: "Musepack (.mpc)" }));
    await user.click(within(menu).getByRole("menuitemcheckbox", { name: "WavPack (.wv)" }));
    expect(choice()).toMatch(/\|\.mpc,\.wv$/);
    expect(chip()).toHaveTextContent("Additional audio formats (2)");
    expect(within(menu).getByRole("menuitemcheckbox", { name: "Musepack (.mpc)" })).toHaveAttribute("aria-checked", "true");

    // .aac is only reached through the whole set.
    await user.click(within(menu).getByRole("menuitemcheckbox", { name: "All additional formats (15)" }));
    expect(choice()).toContain(".aac");
    expect(within(menu).getByRole("menuitemcheckbox", { name: "All additional formats (15)" })).toHaveAttribute("aria-checked", "true");
    await user.click(within(menu).getByRole("menuitemcheckbox", { name: "All additional formats (15)" }));
    expect(choice()).toMatch(/\|$/);
  });
});
