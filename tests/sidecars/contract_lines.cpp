/*
 * Turns a JSON Schema contract into one compiled schema per line type, and gathers the command and
 * event names from its definition names. The constructor does all the reading and compiling; after
 * that, `problems()` picks the schema by a line's `type` and turns each validation error into a
 * sentence. The name sets and the schema map are filled once and only read afterwards.
 */
#include "contract_lines.hpp"

#include <fstream>
#include <map>
#include <stdexcept>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>
#include "support/test_paths.hpp"

namespace norvo::test {

using Json = nlohmann::json;

struct ModuleContract::Schemas {
  // One compiled schema per kind of line. Each is the whole contract file
  // with its root narrowed to that kind, so the references between
  // definitions keep resolving.
  std::map<std::string, valijson::Schema> by_type;
};

namespace {

Json read_contract(const std::string& name) {
  std::ifstream file(std::string(test_paths::contracts_dir) + "/" + name);
  if (!file) throw std::runtime_error("the module contract file " + name + " is missing");
  return Json::parse(file);
}

void parse_into(const Json& document, valijson::Schema& schema) {
  valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
  valijson::adapters::NlohmannJsonAdapter adapter(document);
  parser.populateSchema(adapter, schema);
}

}  // namespace

ModuleContract::ModuleContract(const std::string& file) : schemas_(std::make_unique<Schemas>()) {
  const Json contract = read_contract(file);
  const std::map<std::string, std::string> lines = {
      {"ready", "ReadyLine"}, {"response", "ResponseLine"}, {"event", "EventLine"}, {"fatal-error", "FatalErrorLine"}};
  for (const auto& [type, definition] : lines) {
    Json narrowed = contract;
    // The single reference replaces the root choice, so "ready" leads to ReadyLine alone and
    // errors from the other kinds cannot mix in.
    narrowed["oneOf"] = Json::array({{{"$ref", "#/definitions/" + definition}}});
    parse_into(narrowed, schemas_->by_type[type]);
  }
  for (const auto& [name, _] : contract.at("definitions").items()) {
    // Both prefixes are six characters long, so "reply.run" would be stored as "run".
    if (name.starts_with("reply.")) reply_commands_.insert(name.substr(6));
    if (name.starts_with("event.")) events_.insert(name.substr(6));
  }
  const Json& definitions = contract.at("definitions");
  if (definitions.contains("UnavailableCommand")) {
    for (const auto& name : definitions.at("UnavailableCommand").at("enum")) unavailable_.insert(name);
  }
}

// Defined here because the unique_ptr can only delete Schemas where that type is complete.
ModuleContract::~ModuleContract() = default;

std::vector<std::string> ModuleContract::problems(const Json& line) const {
  // A line that is no object, or has no string `type`, gets the empty string. That is not a key of
  // the map, so it is reported as a problem instead of throwing.
  std::string type =
      line.is_object() && line.contains("type") && line["type"].is_string() ? line["type"].get<std::string>() : "";
  auto schema = schemas_->by_type.find(type);
  if (schema == schemas_->by_type.end()) return {"not a line of the protocol: " + line.dump().substr(0, 200)};
  valijson::Validator validator(valijson::Validator::kStrongTypes);
  valijson::adapters::NlohmannJsonAdapter target(line);
  valijson::ValidationResults results;
  if (validator.validate(schema->second, target, &results)) return {};
  std::vector<std::string> found;
  for (const auto& error : results) {
    std::string where;
    for (const auto& part : error.context) where += part;
    found.push_back(where + ": " + error.description);
  }
  return found;
}

}  // namespace norvo::test
