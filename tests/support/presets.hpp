#pragma once
// A valid audio conversion preset, for tests that save, list, validate and
// export presets through the audio module's preset service.
#include <string>

#include <nlohmann/json.hpp>

namespace norvo::test {

inline nlohmann::json audio_preset(const std::string& id, const std::string& name) {
  return {{"id", id},
          {"name", name},
          {"description", "Custom settings saved in Norvo."},
          {"revision", 1},
          {"operation", "audio.convert"},
          {"settings",
           {{"outputFormats", {"mp3", "flac"}},
            {"outputQuality", 6},
            {"outputEncodingByFormat",
             {{"ogg-vorbis", {{"rateControl", "vbr"}, {"useDirectValue", false}, {"qualityLevel", 6.5}, {"directValue", 4}}}}},
            {"outputChannelMode", "source"},
            {"loudnessNormalize", "off"},
            {"loudnessTargetLufs", -14},
            {"trimSilence", "off"},
            {"preserveStructure", true},
            {"midiGain", 0.5},
            {"selectedSoundfontId", nullptr}}}};
}

}  // namespace norvo::test
