#pragma once
// The signer and the verifier of approval signatures. The verifier reads its
// key from the approval-key file afresh on every call, so a replaced key takes
// effect with the next request and a removed file refuses every request.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "norvo/automation_approval/signature.hpp"

namespace norvo::automation_approval {

inline constexpr std::string_view kApprovalKeyInvalid = "APPROVAL_KEY_INVALID";
inline constexpr std::string_view kApprovalKeyFileName = "automation-approval.key";

// Signs a request with the key given in text form (64 hexadecimal digits of
// either case). Fails with "APPROVAL_KEY_INVALID" for any other key text.
std::expected<std::string, std::string> approval_signature(std::string_view key_hex, std::string_view method,
                                                           std::string_view path, std::string_view body);

// Reads one environment variable: empty when it is unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> unicode_env(const char* name);

// Where the approval-key file is: NORVO_AUTOMATION_APPROVAL_KEY_FILE when set
// and not empty; otherwise under APPDATA, XDG_CONFIG_HOME or HOME/.config,
// then the data namespace. Empty when HOME is needed but unset.
std::optional<std::string> approval_key_file(const EnvLookup& env, std::string_view data_namespace);

// The key held in the file: a regular file (not a link) without permission
// bits for group or others, whose text is one key surrounded by optional
// white space. Empty on any fault.
std::optional<ApprovalKey> read_approval_key(const std::filesystem::path& file);

// True only when `header` holds the signature of the request under the key of
// the approval-key file found from the process environment and the release
// channel's data namespace. Every failure is a plain false.
bool approved(const std::optional<std::string>& header, std::string_view method, std::string_view path,
              std::string_view body);

}  // namespace norvo::automation_approval
