/*
 * Decides from a parsed feed whether an update is on offer, and reads what is needed to fetch and
 * verify it. Versions are settled first; the platform entry is looked at only once the offered
 * version proves newer. The updater plugin passes in the target key, which by default is built
 * here from the machine name.
 */
#include "update_feed.hpp"

#include <sys/utsname.h>

#include "semver.hpp"

namespace webshell::plugins {

namespace {

// A missing field and one of another type both read as empty, so the checks below treat them
// alike.
std::string text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::expected<std::optional<FeedRelease>, std::string> pick_update(const Json& feed, std::string_view current,
                                                                   std::string_view target) {
  if (!feed.is_object()) return std::unexpected(std::string("the update feed is not a JSON object"));
  FeedRelease release;
  release.version = text_field(feed, "version");
  auto offered = parse_semver(release.version);
  if (!offered) return std::unexpected("the update feed names an invalid version: " + release.version);
  auto running = parse_semver(current);
  if (!running) return std::unexpected("the running version is not a semantic version: " + std::string(current));
  // An equal or older version ends here without an error, even if the feed lacks this platform.
  if (compare_semver(*offered, *running) <= 0) return std::optional<FeedRelease>{};

  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) {
    return std::unexpected(std::string("the update feed has no `platforms` object"));
  }
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object()) {
    return std::unexpected("the platform " + std::string(target) + " was not found in the update feed");
  }
  release.url = text_field(*entry, "url");
  release.signature = text_field(*entry, "signature");
  // An absent `url` reads as empty and fails here as well.
  if (!release.url.starts_with("https://")) return std::unexpected(std::string("the update's address is not https"));
  if (release.signature.empty()) return std::unexpected(std::string("the update has no signature in the feed"));
  // Notes and date are optional; the updater reports empty ones as null.
  release.notes = text_field(feed, "notes");
  release.pub_date = text_field(feed, "pub_date");
  return std::optional<FeedRelease>(std::move(release));
}

std::string current_target() {
  utsname name{};
  ::uname(&name);
  return std::string("linux-") + name.machine;
}

}  // namespace webshell::plugins
