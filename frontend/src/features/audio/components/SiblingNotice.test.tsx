import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { sameNameSiblingGroups } from "../model/siblings";
import { SiblingNotice } from "./SiblingNotice";

const FILES = ["/m/a/x.mp3", "/m/a/X.flac", "/m/a/x.mid", "/m/a/solo.wav", "/m/b/x.ogg"];

function Harness({ onChange }: { onChange: (dedupeInputs: boolean) => void }) {
  const [dedupe, setDedupe] = useState(true);
  return (
    <SiblingNotice
      groups={sameNameSiblingGroups(FILES, false)}
      dedupeInputs={dedupe}
      onDedupeInputsChange={(next) => {
        onChange(next);
        setDedupe(next);
      }}
    />
  );
}

describe("same-name sibling notice", () => {
  it("is absent without siblings", () => {
    const { container } = render(<SiblingNotice groups={[]} dedupeInputs onDedupeInputsChange={() => {}} />);
    expect(container).toBeEmptyDOMElement();
  });

  it("counts the siblings, reviews which one converts, and switching to convert all writes the setting", async () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    // The MIDI file is not a candidate, so one group of two remains.
    expect(screen.getByText("2 files share a name across formats · 1 will be skipped")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Review" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Same-name formats")).toBeInTheDocument();
    const planOf = (path: string) => within(within(dialog).getByText(path).closest("tr")!).getAllByRole("cell")[1]!.textContent;
    expect(planOf("/m/a/X.flac")).toBe("Will convert");
    expect(planOf("/m/a/x.mp3")).toBe("Will skip");
    expect(within(dialog).queryByText("/m/a/solo.wav")).not.toBeInTheDocument();
    expect(within(dialog).queryByPlaceholderText("Filter paths…")).not.toBeInTheDocument();

    await userEvent.click(within(dialog).getByRole("switch", { name: "Convert all same-name siblings" }));
    expect(onChange).toHaveBeenCalledWith(false);
    expect(planOf("/m/a/x.mp3")).toBe("Will convert");
    expect(screen.getByText("2 files share a name across formats · converting every sibling")).toBeInTheDocument();

    await userEvent.click(within(dialog).getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("offers the path filter above 20 rows", async () => {
    const many = Array.from({ length: 11 }, (_, i) => [`/m/t${i}.wav`, `/m/t${i}.mp3`]).flat();
    render(<SiblingNotice groups={sameNameSiblingGroups(many, false)} dedupeInputs onDedupeInputsChange={() => {}} />);
    expect(screen.getByText("22 files share a name across formats · 11 will be skipped")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Review" }));
    expect(await screen.findByPlaceholderText("Filter paths…")).toBeInTheDocument();
  });
});
