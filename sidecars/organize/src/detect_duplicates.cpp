// Exact duplicates: files of one size, then of one head hash, then of one
// SHA-256. Empty files are left to the junk detector, and the paths of one
// inode (hard links) count as one file, since removing one of them frees
// nothing and loses nothing.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <thread>

#include "content_hash.hpp"
#include "detectors.hpp"
#include "norvo/sidecar/work_pool.hpp"

namespace norvo::catalog_module {

namespace {

bool lossless(const FileRow& file, const Json& details) {
  static const std::set<std::string> kLosslessCodecs = {"flac", "alac",   "wavpack", "ape",     "tta",
                                                        "mlp",  "truehd", "ffv1",    "huffyuv", "png"};
  static const std::set<std::string> kLosslessExtensions = {"wav", "wave", "flac", "aiff", "aif", "aifc",
                                                            "png", "tif",  "tiff", "bmp",  "exr"};
  if (details.is_object()) {
    std::string codec = details.value("audioCodec", details.value("videoCodec", ""));
    if (kLosslessCodecs.contains(codec) || codec.starts_with("pcm_")) return true;
  }
  return kLosslessExtensions.contains(file.extension);
}

double number(const Json& details, const char* key) {
  if (!details.is_object() || !details.contains(key) || !details[key].is_number()) return 0;
  return details[key].get<double>();
}

// Keep scores: higher resolution, higher bitrate, a lossless format and a
// shorter path each raise a member's score; a quality nobody in the group
// reports weighs the same for all.
std::vector<double> keep_scores(const std::vector<std::size_t>& members, const std::vector<FileRow>& files,
                                const std::vector<Json>& details) {
  double best_pixels = 0;
  double best_rate = 0;
  std::size_t shortest = SIZE_MAX;
  for (auto i : members) {
    best_pixels = std::max(best_pixels, number(details[i], "width") * number(details[i], "height"));
    best_rate = std::max(best_rate, number(details[i], "bitRate"));
    shortest = std::min(shortest, files[i].path.size());
  }
  std::vector<double> scores;
  for (auto i : members) {
    double pixels = number(details[i], "width") * number(details[i], "height");
    double score =
        0.35 * (best_pixels > 0 ? pixels / best_pixels : 1.0) +
        0.25 * (best_rate > 0 ? number(details[i], "bitRate") / best_rate : 1.0) +
        0.2 * (lossless(files[i], details[i]) ? 1.0 : 0.0) +
        0.2 * static_cast<double>(shortest) / static_cast<double>(std::max<std::size_t>(1, files[i].path.size()));
    scores.push_back(std::round(score * 1000) / 1000);
  }
  return scores;
}

// The `analysis` hash of each file in `chosen` (indices into `files`) into
// `out`: the cached ones read in one pass, the others computed on `threads`
// workers and cached in one write. `done` hears the number finished now and
// then, never once per file. With `whole`, the head pass also keeps there
// (uncached: the caller knows which of them it needs) the SHA-256 of each
// file the head read held entire, so no small file is read twice.
void hash_contents(FindingStore& store, const std::vector<FileRow>& files, const std::vector<std::size_t>& chosen,
                   const std::string& analysis, std::size_t threads, const std::atomic<bool>& cancel,
                   std::vector<std::optional<std::string>>& out, const std::function<void(std::size_t)>& done,
                   std::vector<std::optional<std::string>>* whole = nullptr) {
  std::vector<FileIdentity> identities;
  identities.reserve(chosen.size());
  for (auto i : chosen) identities.push_back(FileIdentity::of(files[i]));
  auto known = store.cached_many(identities, analysis);
  std::vector<std::size_t> missing;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    if (known[k]) {
      out[chosen[k]] = std::move(known[k]);
    } else {
      missing.push_back(k);
    }
  }
  const std::size_t cached = chosen.size() - missing.size();
  if (done) done(cached);
  const bool sha256 = analysis == "sha256";
  std::vector<std::optional<std::string>> computed(missing.size());
  std::vector<std::optional<std::string>> computed_whole(whole ? missing.size() : 0);
  const std::size_t step = std::max<std::size_t>(1, missing.size() / 100);
  for_each_parallel(
      missing.size(), threads, cancel,
      [&](std::size_t m) {
        const std::size_t k = missing[m];
        const FileRow& file = files[chosen[k]];
        if (sha256) {
          computed[m] = sha256_of_file(file.path, identities[k]);
          return;
        }
        auto hashes = head_hashes(file.path, identities[k]);
        if (!hashes) return;
        computed[m] = std::move(hashes->head);
        if (whole) computed_whole[m] = std::move(hashes->sha256);
      },
      [&](std::size_t finished) {
        if (done && (finished % step == 0 || finished == missing.size())) done(cached + finished);
      });
  std::vector<std::pair<FileIdentity, std::string>> results;
  for (std::size_t m = 0; m < missing.size(); ++m) {
    if (!computed[m]) continue;
    const std::size_t i = chosen[missing[m]];
    results.emplace_back(identities[missing[m]], *computed[m]);
    out[i] = std::move(computed[m]);
    if (whole && computed_whole[m]) (*whole)[i] = std::move(computed_whole[m]);
  }
  store.cache_many(std::move(results), analysis);
}

// Groups of at least two among `candidates` that share a hash.
std::vector<std::vector<std::size_t>> split_by(const std::vector<std::vector<std::size_t>>& groups,
                                               const std::vector<std::optional<std::string>>& hashes) {
  std::vector<std::vector<std::size_t>> out;
  for (const auto& group : groups) {
    std::map<std::string, std::vector<std::size_t>> by_hash;
    for (auto i : group) {
      if (const auto& hash = hashes[i]; hash.has_value()) by_hash[hash.value()].push_back(i);
    }
    for (auto& [_, members] : by_hash) {
      if (members.size() > 1) out.push_back(std::move(members));
    }
  }
  return out;
}

}  // namespace

void for_each_parallel(std::size_t count, std::size_t threads, const std::atomic<bool>& cancel,
                       const std::function<void(std::size_t)>& work, const std::function<void(std::size_t)>& done) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::vector<std::thread> pool;
  threads = std::max<std::size_t>(1, std::min(threads, count));
  for (std::size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (;;) {
        std::size_t i = next++;
        if (i >= count || cancel.load()) return;
        work(i);
        if (done) done(++finished);
      }
    });
  }
  for (auto& thread : pool) thread.join();
}

Json find_duplicates(const DetectorRun& run) {
  const auto& files = run.files;
  // Same size, one path per inode: the first path in sorted order stands
  // for the inode.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].size > 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& x = files[a];
    const auto& y = files[b];
    return std::tie(x.size, x.device, x.inode, x.path) < std::tie(y.size, y.device, y.inode, y.path);
  });
  std::vector<std::vector<std::size_t>> same_size;
  for (std::size_t k = 0; k < order.size();) {
    std::vector<std::size_t> group;
    std::size_t j = k;
    for (; j < order.size() && files[order[j]].size == files[order[k]].size; ++j) {
      const auto& file = files[order[j]];
      if (!group.empty() && files[group.back()].device == file.device && files[group.back()].inode == file.inode) {
        continue;
      }
      group.push_back(order[j]);
    }
    if (group.size() > 1) same_size.push_back(std::move(group));
    k = j;
  }

  std::vector<std::size_t> heads;
  for (const auto& group : same_size) heads.insert(heads.end(), group.begin(), group.end());
  std::vector<std::optional<std::string>> head(files.size());
  std::vector<std::optional<std::string>> full(files.size());
  // Hashing waits on reads and digests, nothing else: one worker per
  // processor.
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  // The head pass is cheap; the full hashes carry most of the progress bar.
  run.progress(0, 0);
  hash_contents(
      run.store, files, heads, "head-xxh3", threads, run.cancel, head,
      [&](std::size_t done) {
        run.progress(0.2 * static_cast<double>(done) / static_cast<double>(std::max<std::size_t>(1, heads.size())),
                     static_cast<std::int64_t>(done));
      },
      &full);
  if (run.cancel.load()) return Json::array();
  auto same_head = split_by(same_size, head);
  // Survivors the head pass read whole already have their SHA-256, kept
  // like the ones hashed below; those of the other files go unused.
  std::vector<std::size_t> fulls;
  std::vector<std::pair<FileIdentity, std::string>> read_whole;
  for (const auto& group : same_head) {
    for (auto i : group) {
      if (full[i]) {
        read_whole.emplace_back(FileIdentity::of(files[i]), *full[i]);
      } else {
        fulls.push_back(i);
      }
    }
  }
  run.store.cache_many(std::move(read_whole), "sha256");
  hash_contents(run.store, files, fulls, "sha256", threads, run.cancel, full, [&](std::size_t done) {
    run.progress(0.2 + 0.8 * static_cast<double>(done) / static_cast<double>(std::max<std::size_t>(1, fulls.size())),
                 static_cast<std::int64_t>(heads.size() + done));
  });
  if (run.cancel.load()) return Json::array();
  auto exact = split_by(same_head, full);
  std::sort(exact.begin(), exact.end(),
            [&](const auto& a, const auto& b) { return files[a[0]].path < files[b[0]].path; });

  Json clusters = Json::array();
  std::vector<StoredCluster> stored;
  auto add_cluster = [&](std::vector<std::size_t> members, const std::string& strategy) {
    std::sort(members.begin(), members.end(),
              [&](std::size_t a, std::size_t b) { return files[a].path < files[b].path; });
    auto scores = keep_scores(members, files, run.details);
    std::size_t keep = static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    StoredCluster record;
    record.id = "dupe-" + std::to_string(run.scan_id) + "-" + std::to_string(stored.size() + 1);
    record.scan_id = run.scan_id;
    record.strategy = strategy;
    Json listed = Json::array();
    for (std::size_t m = 0; m < members.size(); ++m) {
      const auto& file = files[members[m]];
      Json member{{"path", file.path}, {"sizeBytes", file.size}, {"score", scores[m]}};
      if (double rate = number(run.details[members[m]], "bitRate"); rate > 0) member["bitrate"] = rate;
      listed.push_back(std::move(member));
      record.members.push_back(
          {file.path, FileIdentity::of(file), strategy == "exact" ? full[members[m]].value_or("") : ""});
    }
    Json cluster{{"id", record.id},
                 {"kind", files[members[0]].kind},
                 {"strategy", strategy},
                 {"members", listed},
                 {"recommendedKeepIndex", keep}};
    if (strategy == "exact") cluster["fullHash"] = record.members.front().sha256;
    clusters.push_back(std::move(cluster));
    stored.push_back(std::move(record));
  };
  std::map<std::size_t, std::size_t> exact_group_of;
  for (std::size_t g = 0; g < exact.size(); ++g) {
    for (auto i : exact[g]) exact_group_of[i] = g;
    add_cluster(exact[g], "exact");
  }
  // Pictures, recordings and videos alike, unless they are all copies of
  // one content (already an exact group).
  auto add_near = [&](std::vector<std::vector<std::size_t>> groups, const std::string& strategy) {
    for (auto& members : groups) {
      auto first = exact_group_of.find(members[0]);
      bool one_content = first != exact_group_of.end();
      for (auto i : members) {
        auto group = exact_group_of.find(i);
        one_content = one_content && group != exact_group_of.end() && group->second == first->second;
      }
      if (!one_content) add_cluster(std::move(members), strategy);
    }
  };
  add_near(near_picture_groups(run), "perceptual-image");
  if (!run.cancel.load()) add_near(near_audio_groups(run), "perceptual-audio");
  if (!run.cancel.load()) add_near(near_video_groups(run), "perceptual-video");
  run.store.save_clusters(run.scan_id, stored);
  run.progress(1, static_cast<std::int64_t>(heads.size() + fulls.size()));
  return clusters;
}

}  // namespace norvo::catalog_module
