#pragma once
// The per-launch invoke key: a secret that only the injected bridge script
// knows, so a command call proves it came from our own page.
#include <expected>
#include <string>
#include <string_view>

namespace webshell::bridge {

class InvokeKey {
 public:
  // 32 random bytes from the operating system, as lower-case hex.
  // An empty key matches nothing.
  InvokeKey() = default;
  static std::expected<InvokeKey, std::string> generate();
  // For tests: a key with a known value.
  static InvokeKey from_text(std::string text) { return InvokeKey(std::move(text)); }

  const std::string& text() const { return text_; }
  // Constant time in the key's content, so timing reveals nothing of it.
  bool matches(std::string_view presented) const;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace webshell::bridge
