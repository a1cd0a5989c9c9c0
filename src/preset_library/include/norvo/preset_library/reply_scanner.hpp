#pragma once
// Gathers a preset service's standard output and tells when it has become
// exactly one complete JSON document. The structure is followed byte by byte
// as chunks arrive, so the buffer is parsed once, when a document has
// closed, instead of again after every chunk.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvo::preset_library {

class ReplyScanner {
 public:
  // Appends one chunk of output.
  void append(std::string_view chunk);
  std::size_t size() const { return buffer_.size(); }
  // The document once the whole output so far is one JSON document with
  // only white space around it.
  std::optional<nlohmann::json> complete();

 private:
  enum class State { Leading, Container, TopString, Scalar, After, Dead };
  void step(char c, std::size_t pos);

  std::string buffer_;
  State state_ = State::Leading;
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t value_begin_ = 0;
  std::size_t value_end_ = 0;  // one past the value once it has closed
  bool checked_ = false;
  std::optional<nlohmann::json> document_;
};

}  // namespace norvo::preset_library
