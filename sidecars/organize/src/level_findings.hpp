#pragma once
// The loudness and edge-silence findings of each scan, kept with the
// identity each file had when it was measured and the media details the
// apply tools need (duration, codec, sample rate). The loudness and trim
// tools act only on these records, never on the page's copy of a finding.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finding_store.hpp"

namespace norvo::catalog_module {

inline constexpr const char* kLoudnessCategory = "loudness";
inline constexpr const char* kTrimSilenceCategory = "trimSilence";
// Metadata proposals live here too: like a level, a proposal holds only for
// the file it was made for, and follows it through a tag write.
inline constexpr const char* kMetadataCategory = "metadata";

struct StoredLevel {
  std::int64_t scan_id = 0;
  std::string path;
  FileIdentity identity;
  Json finding;  // the `LoudnessMeasurement` or `TrimSilenceFinding` shown
  Json media;    // the file's probe details
};

class LevelFindings {
 public:
  // Creates the table when missing.
  explicit LevelFindings(Library& library);

  // Stores a scan's findings of one category; earlier open findings of the
  // files it looked at are superseded.
  void save(std::int64_t scan_id, const std::string& category, const std::vector<std::string>& looked_at,
            const std::vector<StoredLevel>& findings);
  // The newest open finding of the category for the path.
  std::optional<StoredLevel> open(const std::string& category, const std::string& path) const;
  void mark_applied(const std::string& category, const std::string& path);
  // The file was rewritten with its audio kept in time (tags written, a
  // gain applied): its findings recorded for `before` follow it to
  // `after`, so a trim staged beside a match volume still finds it, and an
  // applied one that an undo reopens still matches the file.
  void follow(const std::string& path, const FileIdentity& before, const FileIdentity& after);
  // An undone change: the finding it applied is open again, with its inbox
  // item, for the file as it is now (`now`, when the undo rewrote it).
  void reopen(const std::string& category, const std::string& path, const std::optional<FileIdentity>& now);
  // Reopens what an undone journal step had levelled or trimmed.
  void reopen_undone(const Json& entry);

 private:
  Library& library_;
};

}  // namespace norvo::catalog_module
