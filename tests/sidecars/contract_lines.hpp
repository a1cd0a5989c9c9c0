#pragma once
// Checks lines of a module's standard output against the contract file both
// the module and the front end are tested against (contracts/<module>-module.schema.json),
// with Debian's JSON Schema validator.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::test {

class ModuleContract {
 public:
  // Reads the contract file (a name in contracts/); throws when it is
  // missing or not a schema.
  explicit ModuleContract(const std::string& file = "audio-module.schema.json");
  ~ModuleContract();

  // What is wrong with one line, one entry per broken rule; empty when the
  // line keeps the contract. A line is checked against the definition of its
  // `type`, so the problems name that kind of line only.
  std::vector<std::string> problems(const nlohmann::json& line) const;

  // The commands that have a "reply.<command>" definition, the events that
  // have an "event.<name>" one, and the commands refused as unavailable.
  const std::set<std::string>& reply_commands() const { return reply_commands_; }
  const std::set<std::string>& events() const { return events_; }
  const std::set<std::string>& unavailable_commands() const { return unavailable_; }

 private:
  struct Schemas;
  std::unique_ptr<Schemas> schemas_;
  std::set<std::string> reply_commands_;
  std::set<std::string> events_;
  std::set<std::string> unavailable_;
};

using AudioContract = ModuleContract;

}  // namespace norvo::test
