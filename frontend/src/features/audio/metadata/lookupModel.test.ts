import { describe, expect, it } from "vitest";

import {
  answerStaysInBatch,
  fileStem,
  groupLookupSearches,
  identificationBatches,
  identificationReason,
  releaseEdits,
  searchPayload,
} from "./lookupModel";

describe("lookup grouping", () => {
  it("two files of one album make one search; an untagged 07_Some_Song.flac searches Some Song", () => {
    const searches = groupLookupSearches([
      { inputFile: "/m/1.flac", tags: { albumartist: "Band", artist: "Singer", album: "Record" } },
      { inputFile: "/m/2.flac", tags: { albumartist: "band", album: "record" } },
      { inputFile: "/m/07_Some_Song.flac", tags: {} },
    ]);
    expect(searches).toEqual([
      { key: "band record", files: ["/m/1.flac", "/m/2.flac"], query: "Band Record", artist: "Band", release: "Record" },
      { key: "some song", files: ["/m/07_Some_Song.flac"], query: "Some Song", artist: "", release: "" },
    ]);
    if (typeof searches === "string") throw new Error(searches);
    const [album, song] = searches;
    if (!album || !song) throw new Error("two searches expected");
    expect(searchPayload(album)).toEqual({ artist: "Band", release: "Record", limit: 10, allowOnline: true });
    expect(searchPayload(song)).toEqual({ query: "Some Song", limit: 10, allowOnline: true });
  });

  it.each([
    ["/m/07_Some_Song.flac", "Some Song"],
    ["/m/01 - Intro.mp3", "Intro"],
    ["/m/3.Track.ogg", "Track"],
    ["/m/1999.mp3", "1999"],
    ["/m/plain", "plain"],
  ])("the stem of %s is %j", (path, stem) => {
    expect(fileStem(path)).toBe(stem);
  });

  it("a title stands in when artist and album are missing; nothing usable says so", () => {
    const byTitle = groupLookupSearches([{ inputFile: "/m/x.mp3", tags: { title: "Only Title" } }]);
    expect(typeof byTitle !== "string" && byTitle[0]?.query).toBe("Only Title");
    expect(groupLookupSearches([{ inputFile: "/m/07_.flac", tags: { title: " " } }])).toBe(
      "Selected files have no usable tags or filenames. Search by text instead.",
    );
  });
});

describe("audio identification", () => {
  it("60 files go in requests of 25, 25 and 10", () => {
    const files = Array.from({ length: 60 }, (_, i) => `/m/${i}.mp3`);
    expect(identificationBatches(files).map((batch) => batch.length)).toEqual([25, 25, 10]);
  });

  it("an answer naming a file outside its batch is caught", () => {
    expect(answerStaysInBatch(["/a", "/b"], [{ inputFile: "/a" }])).toBe(true);
    expect(answerStaysInBatch(["/a", "/b"], [{ inputFile: "/c" }])).toBe(false);
  });

  it.each([
    ["fpcalc was not found", "Audio identification tool missing. Open Audio settings to install Chromaprint/fpcalc."],
    ["No AcoustID API key was given.", "Add an AcoustID API key in Settings > Audio > Metadata."],
    ["No match found.", "No match found."],
    [undefined, "--"],
  ])("reason for %j", (detail, reason) => {
    expect(identificationReason(detail)).toBe(reason);
  });

  it("a release of unknown year queues album and album artist only", () => {
    expect(releaseEdits({ title: "Record", artist: "Band" })).toEqual({ album: "Record", albumartist: "Band" });
    expect(releaseEdits({ title: "Record", artist: "Band", albumArtist: "Various", year: 1999 })).toEqual({
      album: "Record",
      albumartist: "Various",
      date: "1999",
    });
  });
});
