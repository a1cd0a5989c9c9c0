import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { App } from "./App";
import { installFakeBridge } from "../test/fakeBridge";

describe("App", () => {
  it("names the product and tells whether the host bridge is present", () => {
    render(<App />);
    expect(screen.getByRole("heading", { name: "Norvo Suite" })).toBeInTheDocument();
    expect(screen.getByText(/outside the desktop window/)).toBeInTheDocument();
  });

  it("reports the desktop host when the bridge is injected", () => {
    installFakeBridge();
    render(<App />);
    expect(screen.getByText(/Connected to the desktop host/)).toBeInTheDocument();
  });
});
