// Kinds known by the framing of their content rather than by a leading
// signature: elementary audio streams whose frames follow one another, each
// header giving the length of its frame, and transport streams whose packets
// start with one sync byte at a fixed stride. One header alone proves little
// (an MPEG audio sync word turns up in any large random file), so a stream
// counts only when the headers chain: each next header sits exactly where
// its predecessor says and agrees with it on the stream's parameters.
#include <array>
#include <cstdint>
#include <utility>

#include "norvo/catalog_module/content_kind.hpp"

namespace norvo::catalog_module {

namespace {

using namespace std::string_view_literals;

// A parsed frame header: how long its frame is, and the parameters every
// frame of one stream shares.
struct Frame {
  std::size_t length = 0;
  std::uint32_t stream = 0;
};

using FrameParser = std::optional<Frame> (*)(const unsigned char* header);

std::uint8_t byte_at(std::string_view head, std::size_t offset) { return static_cast<std::uint8_t>(head[offset]); }

bool at(std::string_view head, std::size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

// MPEG-1, MPEG-2 and MPEG-2.5 audio, layers I to III.
std::optional<Frame> mpeg_audio_frame(const unsigned char* h) {
  if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0) return std::nullopt;
  const unsigned version = (h[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
  const unsigned layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I, 0: reserved
  const unsigned rate_index = h[2] >> 4;
  const unsigned sample_index = (h[2] >> 2) & 3;
  const unsigned padding = (h[2] >> 1) & 1;
  // Free-format streams (rate index 0) give no frame length to follow.
  if (version == 1 || layer == 0 || rate_index == 0 || rate_index == 15 || sample_index == 3 || (h[3] & 3) == 2) {
    return std::nullopt;
  }
  static constexpr std::array<std::array<unsigned, 15>, 5> kKbps = {{
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 and 2.5 layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 and 2.5 layers II, III
  }};
  static constexpr std::array<unsigned, 3> kMpeg1Rates = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const unsigned divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
  const unsigned sample_rate = kMpeg1Rates[sample_index] / divisor;
  const std::size_t table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
  const std::size_t bits_per_second = std::size_t{kKbps[table][rate_index]} * 1000;
  std::size_t length = 0;
  if (layer == 3) {
    length = (12 * bits_per_second / sample_rate + padding) * 4;
  } else if (layer == 1 && !mpeg1) {
    length = 72 * bits_per_second / sample_rate + padding;
  } else {
    length = 144 * bits_per_second / sample_rate + padding;
  }
  return Frame{length, (version << 4) | (layer << 2) | sample_index};
}

// AAC in ADTS frames.
std::optional<Frame> adts_frame(const unsigned char* h) {
  if (h[0] != 0xff || (h[1] & 0xf6) != 0xf0) return std::nullopt;
  const unsigned sample_index = (h[2] >> 2) & 0xf;
  if (sample_index >= 13) return std::nullopt;
  const std::size_t length = (std::size_t{h[3] & 3u} << 11) | (std::size_t{h[4]} << 3) | (h[5] >> 5);
  const std::size_t header = (h[1] & 1) ? 7 : 9;
  if (length <= header) return std::nullopt;
  return Frame{length, ((h[1] >> 3) & 1u) << 8 | (h[2] & 0xc0u) | sample_index};
}

// AC-3 and E-AC-3 sync frames: the bitstream id after the sync word tells
// which of the two headers follows.
std::optional<Frame> ac3_frame(const unsigned char* h) {
  if (h[0] != 0x0b || h[1] != 0x77) return std::nullopt;
  const unsigned bsid = h[5] >> 3;
  if (bsid <= 10) {
    const unsigned sample_code = h[4] >> 6;
    const unsigned size_code = h[4] & 0x3f;
    if (sample_code == 3 || size_code >= 38) return std::nullopt;
    static constexpr std::array<unsigned, 19> kKbps = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                       192, 224, 256, 320, 384, 448, 512, 576, 640};
    const std::size_t kbps = kKbps[size_code / 2];
    // Sixteen-bit words per frame of 1,536 samples.
    std::size_t words = 0;
    if (sample_code == 0) words = 2 * kbps;
    if (sample_code == 1) words = kbps * 96000 / 44100 + (size_code & 1);
    if (sample_code == 2) words = 3 * kbps;
    return Frame{words * 2, (1u << 8) | sample_code};
  }
  if (bsid > 16) return std::nullopt;
  const unsigned stream_type = h[2] >> 6;
  const unsigned sample_code = h[4] >> 6;
  const unsigned sample_code2 = (h[4] >> 4) & 3;
  if (stream_type == 3 || (sample_code == 3 && sample_code2 == 3)) return std::nullopt;
  const std::size_t words = ((std::size_t{h[2] & 7u} << 8) | h[3]) + 1;
  // Dependent substreams interleave with the main one, so only the syntax
  // is held the same from frame to frame.
  return Frame{words * 2, 2u << 8};
}

// True when frames parsed from offset 0 chain: at least three in a row, or
// two when the head ends before a third header could start. The first header
// that breaks the chain ends it; what follows a short chain is not looked at.
bool frames_chain(std::string_view head, FrameParser parse, std::size_t header_bytes) {
  std::size_t offset = 0;
  std::size_t frames = 0;
  std::optional<std::uint32_t> stream;
  while (offset + header_bytes <= head.size()) {
    auto frame = parse(reinterpret_cast<const unsigned char*>(head.data()) + offset);
    if (!frame || frame->length < header_bytes || (stream && *stream != frame->stream)) return false;
    stream = frame->stream;
    if (++frames >= 3) return true;
    offset += frame->length;
  }
  return frames >= 2;
}

// MPEG transport streams: a 0x47 sync byte every 188 bytes, or every 192
// behind a 4-byte time code (Blu-ray's M2TS), across the whole head.
bool transport_stream(std::string_view head) {
  for (auto [first, stride] : {std::pair<std::size_t, std::size_t>{0, 188}, {4, 192}}) {
    std::size_t packets = 0;
    std::size_t offset = first;
    while (offset < head.size() && byte_at(head, offset) == 0x47) {
      ++packets;
      offset += stride;
    }
    if (packets >= 3 && offset >= head.size()) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> kind_from_framing(std::string_view head) {
  if (at(head, 0, "wvpk") || at(head, 0, "MAC ") || at(head, 0, "MPCK") || at(head, 0, "MP+") || at(head, 0, "TTA1") ||
      at(head, 0, "#!AMR") || at(head, 0, ".snd") || at(head, 0, "DSD ")) {
    return "audio";
  }
  if (at(head, 0, "caff\0\x01"sv)) return "audio";
  if (at(head, 0, "MThd\0\0\0\x06"sv)) return "audio";
  if (frames_chain(head, mpeg_audio_frame, 4) || frames_chain(head, adts_frame, 7) ||
      frames_chain(head, ac3_frame, 6)) {
    return "audio";
  }
  if (transport_stream(head)) return "video";
  return std::nullopt;
}

std::string quick_kind_of(std::string_view head, std::string_view extension) {
  if (auto kind = kind_from_signature(head, extension)) return *kind;
  if (auto kind = kind_from_framing(head)) return *kind;
  return "other";
}

}  // namespace norvo::catalog_module
