// Near-duplicate pictures: a 64-bit difference hash of a 9×8 grey
// thumbnail (each bit says whether a pixel is darker than its right-hand
// neighbour), so a resized or re-encoded copy lands within a few bits of its
// original while unrelated pictures differ in about half of them.
#include <vips/vips.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

#include "detectors.hpp"
#include "norvo/sidecar/work_pool.hpp"

namespace norvo::catalog_module {

namespace {

// Inclusive: a pair differing in exactly 6 of the 64 bits is still joined.
constexpr int kMaxNearBits = 6;

// The workers share one start of libvips. A failure is remembered, so every later call returns
// false and no picture gets a new hash.
bool vips_ready() {
  static std::once_flag started;
  static bool ready = false;
  std::call_once(started, [] {
    ready = VIPS_INIT("norvo-organize-sidecar") == 0;
    // Turns off the cache of operations, which would otherwise hold on to finished work between
    // pictures.
    if (ready) vips_cache_set_max(0);
  });
  return ready;
}

struct Unref {
  void operator()(VipsImage* image) const {
    if (image) g_object_unref(image);
  }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Returns no value on any failure. Each step's output is wrapped in an Image at once, so early
// returns release what was made so far, and the libvips error buffer is cleared so messages do not
// pile up.
std::optional<std::uint64_t> difference_hash(const std::string& path) {
  if (!vips_ready()) return std::nullopt;
  VipsImage* raw = nullptr;
  // The forced size ignores the aspect ratio and gives exactly 9×8. Nine columns are needed for
  // eight comparisons per row.
  if (vips_thumbnail(path.c_str(), &raw, 9, "height", 8, "size", VIPS_SIZE_FORCE, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Image thumb(raw);
  VipsImage* grey_raw = nullptr;
  if (vips_colourspace(thumb.get(), &grey_raw, VIPS_INTERPRETATION_B_W, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Image grey(grey_raw);
  VipsImage* band_raw = nullptr;
  // Keeps the grey band alone, dropping any alpha. With the cast to bytes below, each pixel is one
  // byte and y * 9 + x finds it.
  if (vips_extract_band(grey.get(), &band_raw, 0, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Image band(band_raw);
  VipsImage* bytes_raw = nullptr;
  if (vips_cast_uchar(band.get(), &bytes_raw, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Image bytes(bytes_raw);
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(bytes.get(), &size);
  if (!memory) {
    vips_error_clear();
    return std::nullopt;
  }
  const auto* pixels = static_cast<const std::uint8_t*>(memory);
  std::uint64_t hash = 0;
  if (size >= 72) {
    for (int y = 0; y < 8; ++y) {
      // The first comparison ends up in the highest bit. A row starting 10, 20, 20, 5 gives 1, 0,
      // 0: equal neighbours count as not darker.
      for (int x = 0; x < 8; ++x) hash = (hash << 1) | (pixels[y * 9 + x] < pixels[y * 9 + x + 1] ? 1 : 0);
    }
  }
  // Freed before the size check returns, so both outcomes release the buffer.
  g_free(memory);
  if (size < 72) return std::nullopt;
  return hash;
}

}  // namespace

// Shortens the path as it climbs, which is why `parent` is not const. In the chain 0→1→2→3, a
// lookup of 0 returns 3 and leaves 0 pointing at 2.
std::size_t root_of(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

std::vector<std::vector<std::size_t>> joined_groups(const DetectorRun& run, const std::vector<std::size_t>& chosen,
                                                    std::vector<std::size_t>& parent, const std::vector<bool>& known) {
  std::map<std::size_t, std::vector<std::size_t>> groups;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    // Roots are positions in `chosen`, while the members stored are indices into run.files.
    if (known[k]) groups[root_of(parent, k)].push_back(chosen[k]);
  }
  std::vector<std::vector<std::size_t>> out;
  for (auto& [_, members] : groups) {
    // The paths of one inode count once.
    std::vector<std::size_t> distinct;
    for (auto i : members) {
      bool seen = false;
      for (auto j : distinct) {
        // Both numbers are compared because inode numbers are unique only within one device.
        seen = seen || (run.files[i].device == run.files[j].device && run.files[i].inode == run.files[j].inode);
      }
      if (!seen) distinct.push_back(i);
    }
    // Two hard links to the same file shrink to one path here, so they do not form a group.
    if (distinct.size() > 1) out.push_back(std::move(distinct));
  }
  return out;
}

std::vector<std::vector<std::size_t>> near_picture_groups(const DetectorRun& run) {
  std::vector<std::size_t> pictures;
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (run.files[i].kind == "image" && run.files[i].size > 0 && run.details[i].is_object()) pictures.push_back(i);
  }
  std::vector<std::optional<std::uint64_t>> hashes(pictures.size());
  for_each_parallel(pictures.size(), sidecar::heavy_work_slots(), run.cancel,
                    [&](std::size_t k) {
                      const FileRow& file = run.files[pictures[k]];
                      FileIdentity identity = FileIdentity::of(file);
                      if (auto known = run.store.cached(identity, "dhash")) {
                        // Parsed as base 16 to match the format written below; the two must change
                        // together.
                        hashes[k] = std::stoull(*known, nullptr, 16);
                        return;
                      }
                      hashes[k] = difference_hash(file.path);
                      // Only successes are cached, so a picture that failed is tried again on the
                      // next scan.
                      if (hashes[k]) {
                        char text[17];
                        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(*hashes[k]));
                        run.store.cache(identity, "dhash", text);
                      }
                    },
                    {});
  std::vector<std::size_t> parent(pictures.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t a = 0; a < pictures.size(); ++a) {
    if (!hashes[a]) continue;
    // Every pair is compared, so 10,000 pictures mean about 50 million comparisons.
    for (std::size_t b = a + 1; b < pictures.size(); ++b) {
      if (!hashes[b] || std::popcount(*hashes[a] ^ *hashes[b]) > kMaxNearBits) continue;
      // Roots are linked, not the pictures themselves, so whole groups merge. Likeness therefore
      // chains: if A and B differ in 5 bits and B and C in 5 others, all three share a group
      // although A and C differ in 10.
      parent[root_of(parent, a)] = root_of(parent, b);
    }
  }
  std::vector<bool> known(pictures.size());
  for (std::size_t k = 0; k < pictures.size(); ++k) known[k] = hashes[k].has_value();
  return joined_groups(run, pictures, parent, known);
}

}  // namespace norvo::catalog_module
