#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace norvo {

// Removes leading and trailing white space as Unicode defines it (the
// White_Space property), reading the text as UTF-8. Bytes that are not valid
// UTF-8 are never treated as white space.
std::string_view trim_unicode(std::string_view text);

// True when the text is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The fields of the text between runs of Unicode white space; leading and
// trailing runs give no empty fields. Bytes that are not valid UTF-8 are never
// treated as white space.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// True when every byte is printable ASCII or the text is empty.
bool is_ascii(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF).
bool valid_utf8(std::string_view text);

// The text in double quotes for a log line: quotes, backslashes and control
// characters are escaped, and so is every byte past ASCII unless the whole
// text is UTF-8, so an outside name can neither break a line nor forge one.
std::string quoted_for_log(std::string_view text);

// Constant-time equality for secrets: lengths are compared first, then every
// byte, without an early exit.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace norvo
