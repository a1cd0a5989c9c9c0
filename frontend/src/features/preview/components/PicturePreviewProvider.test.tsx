import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";
import { PicturePreviewButton, PicturePreviewProvider, usePicturePreview, type ReadPictureThumbnail } from "./PicturePreviewProvider";

afterEach(() => vi.restoreAllMocks());

const PNG = { mimeType: "image/png", base64: btoa("png") };

describe("the picture preview dock", () => {
  it("docks one picture at a time and closes it from the same row", () => {
    installFakeBridge();
    render(
      <PicturePreviewProvider>
        <PicturePreviewButton path="/pics/a.png" />
        <PicturePreviewButton path="/pics/b.jpg" />
      </PicturePreviewProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Preview /pics/a.png" }));
    const dock = screen.getByRole("complementary", { name: "Picture preview" });
    expect(within(dock).getByText("a.png")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Stop preview /pics/a.png" })).toHaveTextContent("Stop");

    fireEvent.click(screen.getByRole("button", { name: "Preview /pics/b.jpg" }));
    expect(within(screen.getByRole("complementary", { name: "Picture preview" })).getByText("b.jpg")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Preview /pics/a.png" })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Stop preview /pics/b.jpg" }));
    expect(screen.queryByRole("complementary", { name: "Picture preview" })).toBeNull();
  });

  it("shows the module's thumbnail for a picture the web view cannot show", async () => {
    installFakeBridge();
    const readThumbnail = vi.fn<ReadPictureThumbnail>(async () => PNG);
    render(
      <PicturePreviewProvider readThumbnail={readThumbnail}>
        <PicturePreviewButton path="/pics/raw photo.heic" />
      </PicturePreviewProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Preview /pics/raw photo.heic" }));
    expect(await screen.findByText("generated preview")).toBeInTheDocument();
    expect(readThumbnail).toHaveBeenCalledWith({ path: "/pics/raw photo.heic", maxSize: 480 });
  });

  it("refuses to be used outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const Lost = () => {
      usePicturePreview();
      return null;
    };
    expect(() => render(<Lost />)).toThrow("PicturePreviewProvider required");
  });
});
