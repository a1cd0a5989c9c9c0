#pragma once
// The containers and codecs the video module writes, the FFmpeg encoder and
// muxer behind each, and the arguments a target profile turns into.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::video_module {

using Json = nlohmann::json;

struct ContainerInfo {
  const char* id;
  const char* label;
  const char* muxer;                      // FFmpeg's muxer, empty for a container no codec writes
  const char* extension;                  // without the dot
  std::vector<std::string> codecs;        // the first is the fallback codec
  std::vector<std::string> audio_codecs;  // audio FFmpeg may copy into it as it is; empty = any
  const char* audio_encoder;              // for audio it cannot take as it is; empty = no audio
  const char* subtitle_codec;             // text subtitles converted to this; empty = subtitles dropped; "copy" = kept
};

struct CodecInfo {
  const char* id;
  const char* label;
  std::vector<std::string> encoders;  // software encoders, in order of preference
};

const std::vector<ContainerInfo>& containers();
const std::vector<CodecInfo>& codecs();
const ContainerInfo* find_container(const std::string& id);
const CodecInfo* find_codec(const std::string& id);
bool container_takes(const std::string& container, const std::string& codec);
// The container an extension names ("m4v" → mp4), or nothing.
std::optional<std::string> container_of_path(const std::string& path);

// The quality knob of one encoder for `quality_value` (0..100): 75 gives the
// encoder's usual default (libx264 CRF 23, libx265 CRF 28).
struct QualitySetting {
  std::string option;  // "-crf", "-q:v", "-profile:v", or empty
  std::string value;
};
QualitySetting quality_for(const std::string& encoder, double quality_value);

// The size a resize record gives a source of `width` × `height`, even in
// both directions, or a sentence when the record is not usable.
struct Size {
  int width = 0;
  int height = 0;
};
std::expected<Size, std::string> target_size(const Json& resize, int width, int height);
// H.263 only takes a few picture sizes: the smallest that holds the source,
// else the largest.
Size h263_size(int width, int height);

// What `-c:v` and its options are for `encoder` in a target (without
// input, mapping, audio or output).
std::vector<std::string> encoder_args(const std::string& encoder, const Json& video_codec);

}  // namespace norvo::video_module
