/*
 * Streams a numbered series of messages from a command to one page callback. The page passes a
 * text reference as an argument, arg_channel turns it into a Channel bound to the calling webview,
 * and send wraps each message with its index before handing it to the application.
 */
#include "webshell/channel.hpp"

#include <charconv>

namespace webshell {

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
}

// The counter and the mutex sit behind shared pointers, so copies of a channel continue one
// numbering.
Channel::Channel(AppHandle& app, std::string webview_label, std::uint64_t id)
    : app_(&app),
      webview_label_(std::move(webview_label)),
      id_(id),
      next_index_(std::make_shared<std::uint64_t>(0)),
      mutex_(std::make_shared<std::mutex>()) {}

void Channel::send(Json message) const {
  // The index is drawn and the delivery queued under one lock, so the queue
  // order matches the index order even when several threads send at once.
  std::lock_guard lock(*mutex_);
  Json envelope = {{"index", (*next_index_)++}, {"message", std::move(message)}};
  app_->deliver_callback(webview_label_, id_, std::move(envelope));
}

std::optional<std::uint64_t> parse_channel_ref(std::string_view text) {
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  auto digits = text.substr(kChannelPrefix.size());
  if (digits.empty()) return std::nullopt;
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The whole remainder must be digits that fit 64 bits: "__CHANNEL__:7" gives 7, while
  // "__CHANNEL__:7x" stops early and is refused.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::expected<Channel, std::string> arg_channel(AppHandle& app, const CommandCall& call, std::string_view key) {
  auto value = arg_string(call, key);
  if (!value) return std::unexpected(value.error());
  auto id = parse_channel_ref(*value);
  if (!id) return std::unexpected(argument_error(call, key, "expected a channel"));
  return Channel(app, call.webview_label, *id);
}

}  // namespace webshell
