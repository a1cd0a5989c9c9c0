import { describe, expect, it } from "vitest";
import { packetLayoutOf, planTsPieces, plainPackets, ptsSeconds } from "./transportPackets";

/** `count` packets of `size` bytes after `lead` stray bytes, each with its sync byte (after a timecode for 192). */
function packets(count: number, size: 188 | 192, lead = 0): Uint8Array {
  const bytes = new Uint8Array(lead + count * size);
  for (let index = 0; index < count; index++) {
    const at = lead + index * size;
    bytes[at + size - 188] = 0x47;
    bytes[at + size - 1] = index;
  }
  return bytes;
}

describe("transport packets", () => {
  it.each([
    { name: "188-byte packets", bytes: packets(4, 188), layout: { packetBytes: 188, firstPacket: 0 } },
    { name: "192-byte packets led by a timecode", bytes: packets(4, 192), layout: { packetBytes: 192, firstPacket: 0 } },
    { name: "188-byte packets after 5 stray bytes", bytes: packets(4, 188, 5), layout: { packetBytes: 188, firstPacket: 5 } },
    { name: "192-byte packets after 7 stray bytes", bytes: packets(4, 192, 7), layout: { packetBytes: 192, firstPacket: 7 } },
    { name: "nothing", bytes: new Uint8Array(0), layout: null },
    { name: "text", bytes: new TextEncoder().encode("G".repeat(3).padEnd(800, "x")), layout: null },
  ])("$name", ({ bytes, layout }) => {
    expect(packetLayoutOf(bytes)).toEqual(layout);
  });

  it("plain packets drop the timecodes and a partial packet at either end", () => {
    const file = packets(6, 192);
    // A read from the middle of the second packet to the middle of the sixth.
    const plain = plainPackets(file.subarray(300, 1100), 300, { packetBytes: 192, firstPacket: 0 });
    expect(plain.length).toBe(3 * 188);
    expect([0, 1, 2].map((index) => [plain[index * 188], plain[index * 188 + 187]])).toEqual([
      [0x47, 2],
      [0x47, 3],
      [0x47, 4],
    ]);
  });

  it("pieces hold whole packets, cover the file and spread the duration by bytes", () => {
    const layout = { packetBytes: 192, firstPacket: 4 };
    const size = 4 + 192 * 100 + 50;
    const pieces = planTsPieces(size, layout, 10, 192 * 30 + 7);
    expect(pieces.map((piece) => [piece.byteStart, piece.byteEnd])).toEqual([
      [4, 4 + 192 * 30],
      [4 + 192 * 30, 4 + 192 * 60],
      [4 + 192 * 60, 4 + 192 * 90],
      [4 + 192 * 90, size],
    ]);
    expect(pieces[0]!.startSeconds).toBe(0);
    expect(pieces[1]!.startSeconds).toBeCloseTo((10 * 192 * 30) / (size - 4), 9);
    expect(pieces[3]!.endSeconds).toBe(10);
  });

  it("times across the clock's 33-bit wrap", () => {
    expect(ptsSeconds(90_000, 180_000)).toBe(1);
    expect(ptsSeconds(2 ** 33 - 90_000, 90_000)).toBe(2);
  });
});
