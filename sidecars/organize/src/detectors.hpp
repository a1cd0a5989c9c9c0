#pragma once
// The detectors a detector scan runs after its walk and probes. Each works
// on the files the walk found and their cached probe details, reports its
// own "scan-progress" phase, keeps its findings under the scan id and gives
// them back in the shapes of the scan result.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "finding_store.hpp"
#include "norvo/catalog_module/library.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::catalog_module {

struct DetectorRun {
  FindingStore& store;
  std::int64_t scan_id = 0;
  const std::vector<FileRow>& files;
  const std::vector<Json>& details;  // the probe of each file, null when none
  const std::atomic<bool>& cancel;
  sidecar::ProcessGroup& group;
  // (fraction 0 to 1, items done)
  std::function<void(double, std::int64_t)> progress;
  std::vector<std::string>& warnings;
};

// Exact duplicate groups (`DuplicateCluster`).
Json find_duplicates(const DetectorRun& run);
// Junk findings (`JunkFinding`).
Json find_junk(const DetectorRun& run);
// Loudness of each audio file (`LoudnessMeasurement`).
Json find_loudness(const DetectorRun& run);
// Silence at the head and tail of each audio file (`TrimSilenceFinding`).
Json find_trim_silence(const DetectorRun& run);
// Tag changes that the file and folder names suggest (`MetadataProposal`).
Json find_metadata(const DetectorRun& run);

// Groups of pictures (indices into the files) whose difference hashes lie
// within a few bits of each other.
std::vector<std::vector<std::size_t>> near_picture_groups(const DetectorRun& run);
// Groups of recordings alike by their Chromaprint fingerprints, and of
// videos alike by the difference hashes of frames at fixed points. A tool
// missing at run time leaves its kind out, with a warning.
std::vector<std::vector<std::size_t>> near_audio_groups(const DetectorRun& run);
std::vector<std::vector<std::size_t>> near_video_groups(const DetectorRun& run);

// Near-duplicate groups are joined as a forest: `root_of` finds a member's
// root. `joined_groups` gives the groups of the `chosen` files (indices into
// the run's files) whose signature is `known`, one path per inode, of two
// files or more.
std::size_t root_of(std::vector<std::size_t>& parent, std::size_t i);
std::vector<std::vector<std::size_t>> joined_groups(const DetectorRun& run, const std::vector<std::size_t>& chosen,
                                                    std::vector<std::size_t>& parent, const std::vector<bool>& known);

// Runs `work(i)` for i in [0, count) on a few threads, stopping early on a
// cancel; `done` is called after each item with the number finished.
void for_each_parallel(std::size_t count, std::size_t threads, const std::atomic<bool>& cancel,
                       const std::function<void(std::size_t)>& work, const std::function<void(std::size_t)>& done);

}  // namespace norvo::catalog_module
