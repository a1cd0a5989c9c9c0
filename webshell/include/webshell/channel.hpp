#pragma once
// A channel from a command back to the page: the page passes a `Channel` in
// the call's arguments (serialised as "__CHANNEL__:<id>") and the command
// sends it any number of messages, which the page receives in send order.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/app_handle.hpp"
#include "webshell/command.hpp"

namespace webshell {

class Channel {
 public:
  Channel(AppHandle& app, std::string webview_label, std::uint64_t id);

  // Sends one message; safe from any thread. Messages from all threads are
  // numbered here, so the page restores send order even if deliveries race.
  void send(Json message) const;
  std::uint64_t id() const { return id_; }
  const std::string& webview_label() const { return webview_label_; }

 private:
  AppHandle* app_;
  std::string webview_label_;
  std::uint64_t id_;
  std::shared_ptr<std::uint64_t> next_index_;
  std::shared_ptr<std::mutex> mutex_;
};

// The channel id in a "__CHANNEL__:<id>" text; empty for anything else.
std::optional<std::uint64_t> parse_channel_ref(std::string_view text);

// Reads the channel passed under `key`, with the shell's argument wording.
std::expected<Channel, std::string> arg_channel(AppHandle& app, const CommandCall& call, std::string_view key);

}  // namespace webshell
