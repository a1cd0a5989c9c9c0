#pragma once
// ReplayGain tags through TagLib, written on a copy of the file that is
// renamed over it only once the tags are saved, so a failure leaves the
// file as it was and no half-written copy behind.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "finding_store.hpp"

namespace TagLib {
class FileRef;
}

namespace norvo::catalog_module {

// Opens a copy of `file` beside it, lets `edit` set its tags (an error
// sentence, or nothing when it worked), saves the copy, keeps the file's
// permissions and renames the copy over the file, provided the file still
// has the identity `expected`. The identity the file has afterwards.
std::expected<FileIdentity, std::string> rewrite_tags_on_copy(
    const std::filesystem::path& file, const FileIdentity& expected,
    const std::function<std::optional<std::string>(TagLib::FileRef&)>& edit);

// The track tags the loudness tool writes.
inline constexpr const char* kTrackGainTag = "REPLAYGAIN_TRACK_GAIN";
inline constexpr const char* kTrackPeakTag = "REPLAYGAIN_TRACK_PEAK";

// {tag: [values] or null} of the file's ReplayGain track tags now.
std::expected<Json, std::string> read_replaygain(const std::filesystem::path& file);

// Sets each tag of `values` (an array of texts, or null to remove it) on a
// copy of `file`, then renames the copy over it, provided the file still
// has the identity `expected`. The identity the file has afterwards.
std::expected<FileIdentity, std::string> write_replaygain(const std::filesystem::path& file,
                                                          const FileIdentity& expected, const Json& values);

// "-3.52 dB" and "0.891251" as ReplayGain writes gains and peaks.
std::string gain_text(double gain_db);
std::string peak_text(double true_peak_dbtp);

}  // namespace norvo::catalog_module
