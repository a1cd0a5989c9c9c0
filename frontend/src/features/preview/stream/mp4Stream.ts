import { createFile, DataStream, MP4BoxBuffer, type ISOFile, type Movie, type Track } from "mp4box";
import { planMp4Segments, type TrackSamples } from "../model/mp4Segments";
import type { RangeReader } from "./rangedRead";
import { concatBytes, StreamUnsupportedError, type StreamSource, type TypeSupport } from "./streamSource";

// MP4, M4V and MOV files keep their samples in one long media box that a
// media source cannot take. The movie header is read (wherever it sits),
// and each segment's samples are rewrapped as a movie fragment on the way in.

const HEADER_PIECE_BYTES = 1024 * 1024;
/** A movie header past this is not worth holding in the page for a preview. */
const HEADER_LIMIT_BYTES = 64 * 1024 * 1024;

async function readMovie(file: ISOFile, read: RangeReader, size: number, signal: AbortSignal): Promise<Movie> {
  // Set by the parser's callbacks during appendBuffer.
  const parsed: { movie: Movie | null; failure: string | null } = { movie: null, failure: null };
  file.onReady = (info) => {
    parsed.movie = info;
  };
  file.onError = (_module, message) => {
    parsed.failure = message;
  };
  let position = 0;
  let readBytes = 0;
  for (;;) {
    if (position >= size) throw new StreamUnsupportedError("The file has no movie header.");
    const end = Math.min(size, position + HEADER_PIECE_BYTES);
    const bytes = await read(position, end, signal);
    readBytes += bytes.length;
    const next = file.appendBuffer(MP4BoxBuffer.fromArrayBuffer(bytes.buffer, position), end === size);
    if (parsed.movie) return parsed.movie;
    if (parsed.failure !== null) throw new StreamUnsupportedError(`The movie could not be read: ${parsed.failure}`);
    if (readBytes > HEADER_LIMIT_BYTES) throw new StreamUnsupportedError("The movie header is too large to preview.");
    position = typeof next === "number" && next > position ? next : end;
  }
}

function samplesOf(file: ISOFile, track: Track): TrackSamples {
  return { id: track.id, timescale: track.timescale, samples: file.getTrackSamplesInfo(track.id) };
}

/** Opens a plain MP4 behind `read` as a stream source, or rejects with StreamUnsupportedError. */
export async function openMp4Stream(read: RangeReader, size: number, signal: AbortSignal, supports: TypeSupport): Promise<StreamSource> {
  const file = createFile();
  const movie = await readMovie(file, read, size, signal);
  const video = movie.videoTracks[0];
  if (!video) throw new StreamUnsupportedError("The file has no video track.");
  if (video.nb_samples === 0 || file.getTrackSamplesInfo(video.id).length === 0) throw new StreamUnsupportedError("The file is already fragmented.");
  const audio = movie.audioTracks[0];
  // Without audio the picture still plays when only the sound's codec is refused.
  const choices = audio ? [[video, audio], [video]] : [[video]];
  const tracks = choices.find((list) => supports(`video/mp4; codecs="${list.map((track) => track.codec).join(",")}"`));
  if (!tracks) throw new StreamUnsupportedError(`The web view cannot play ${video.codec} video.`);
  for (const track of tracks) file.setSegmentOptions(track.id, null, {});
  const init = new Uint8Array(file.initializeSegmentation().buffer);
  const [lead, ...others] = tracks.map((track) => samplesOf(file, track));
  const segments = planMp4Segments(lead!, others);
  const durationSeconds = movie.duration > 0 && movie.timescale > 0 ? movie.duration / movie.timescale : (segments[segments.length - 1]?.endSeconds ?? 0);

  return {
    mimeType: `video/mp4; codecs="${tracks.map((track) => track.codec).join(",")}"`,
    durationSeconds,
    init,
    segments,
    async load(index, loadSignal) {
      const segment = segments[index]!;
      const bytes = await read(segment.byteStart, segment.byteEnd, loadSignal);
      const parts: Uint8Array[] = [];
      for (const { id, first, last } of segment.tracks) {
        const samples = file.getTrackSamplesInfo(id);
        const held = samples.slice(first, last + 1);
        // The fragment writer takes each sample's data as its own buffer.
        for (const sample of held) {
          const at = sample.offset - segment.byteStart;
          sample.data = bytes.slice(at, at + sample.size);
          sample.alreadyRead = sample.size;
        }
        try {
          const fragment = file.createFragment(id, first, last, new DataStream());
          if (!fragment) throw new StreamUnsupportedError("A part of the movie could not be rewrapped.");
          parts.push(new Uint8Array(fragment.buffer));
        } finally {
          for (const sample of held) {
            sample.data = undefined;
            sample.alreadyRead = 0;
          }
        }
      }
      return concatBytes(parts);
    },
  };
}
