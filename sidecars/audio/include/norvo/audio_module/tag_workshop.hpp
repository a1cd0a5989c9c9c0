#pragma once
// The metadata editor's side of the audio module: tag sessions read in the
// background, windows of their rows, change previews, writes in place with
// a history, and the tools around them (tag lists, cover art, renaming).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/audio_module/tag_ops.hpp"
#include "norvo/sidecar/command.hpp"

namespace norvo::audio_module {

using sidecar::CommandContext;
using sidecar::CommandResult;

class ConversionEngine;

class TagWorkshop {
 public:
  // Converted copies go through `engine`.
  TagWorkshop(std::filesystem::path state_dir, ConversionEngine& engine);
  ~TagWorkshop();

  CommandResult open_session(const nlohmann::json& payload, CommandContext& context);
  CommandResult window(const nlohmann::json& payload);
  CommandResult sort(const nlohmann::json& payload);
  CommandResult prepare(const nlohmann::json& payload, CommandContext& context);
  CommandResult change_window(const nlohmann::json& payload);
  CommandResult close_preview(const nlohmann::json& payload);
  CommandResult commit(const nlohmann::json& payload, CommandContext& context);
  CommandResult cancel();
  CommandResult list_history(const nlohmann::json& payload);
  CommandResult revert(const nlohmann::json& payload);
  CommandResult export_tags(const nlohmann::json& payload);
  CommandResult import_tags(const nlohmann::json& payload);
  CommandResult embed_art(const nlohmann::json& payload);
  CommandResult extract_art(const nlohmann::json& payload);
  CommandResult rename_from_tags(const nlohmann::json& payload);
  // Stops background scans; called before the process ends.
  void shutdown();

  struct Session;
  struct Preview;

 private:
  std::shared_ptr<Session> session(const std::string& id);
  std::shared_ptr<Session> newest_session();
  std::shared_ptr<Preview> preview(const std::string& id);
  void append_history(const nlohmann::json& entry);
  // The file's tags in the session it belongs to, read again after a write.
  void refresh_rows(const std::vector<std::string>& files);

  CommandResult commit_converted(const Preview& preview, const nlohmann::json& payload, CommandContext& context);

  std::filesystem::path state_dir_;
  ConversionEngine& engine_;
  std::atomic<bool> converting_{false};
  std::mutex mutex_;
  std::vector<std::shared_ptr<Session>> sessions_;  // oldest first
  std::vector<std::shared_ptr<Preview>> previews_;  // oldest first
  std::mutex history_mutex_;
  // A cancel moves the epoch on; a prepare or write that began in an earlier
  // epoch stops at its next file.
  std::atomic<std::uint64_t> cancel_epoch_{0};
  std::atomic<int> running_{0};
};

// The outcome of rewriting one file beside itself.
struct RewriteOutcome {
  std::string backup_file;  // empty without a backup
  nlohmann::json written;   // {size, mtimeNs, inode} of the rewritten file
};

// Copies `file` to a hidden name beside it, lets `change` alter the copy,
// keeps the original's mode and renames the copy over the original; with
// `backup`, first keeps the original as "<file>.bak" (or a free copy name;
// an existing file is never replaced). The hidden copy never outlives a
// failure.
std::expected<RewriteOutcome, std::string> rewrite_in_place(
    const std::filesystem::path& file, bool backup,
    const std::function<std::expected<void, std::string>(const std::filesystem::path&)>& change);

// {size, mtimeNs, inode} of a file as it is now, for telling later whether
// anything touched it; null when it is missing.
nlohmann::json file_identity(const std::filesystem::path& file);

}  // namespace norvo::audio_module
