/*
 * Parsing and checking finish in read_profile, where each rejection throws through fail;
 * apply_profile then copies the values into the context without checking them again.
 */
#include "profile_reader.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gen_context {

using webshell::Json;

namespace {

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

std::string field(const Json& doc, const std::string& key, const std::string& where) {
  const auto value = doc.find(key);
  // The order matters: get_ref throws its own type error on a non-string, so absence and type are
  // ruled out first.
  if (value == doc.end() || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    fail(where, "\"" + key + "\" must be a non-empty string");
  }
  return value->get<std::string>();
}

}  // namespace

BuildProfile read_profile(const std::filesystem::path& file) {
  const std::string where = file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) fail(where, "cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  Json doc;
  try {
    // An empty file also ends in the catch below, since empty text is not valid JSON.
    doc = Json::parse(text.str());
  } catch (const Json::parse_error& error) {
    fail(where, std::string("is not valid JSON: ") + error.what());
  }
  if (!doc.is_object()) fail(where, "must be a JSON object");
  // Braced initialisers run left to right, so with several bad fields the error names the first in
  // this order.
  return BuildProfile{field(doc, "productName", where), field(doc, "identifier", where), field(doc, "channel", where),
                      field(doc, "appDataNamespace", where)};
}

void apply_profile(const BuildProfile& profile, webshell::Context& context) {
  context.product_name = profile.product_name;
  context.package.name = profile.product_name;
  context.identifier = profile.identifier;
  Json& suite = context.plugin_settings["norvoSuite"];
  // A missing entry arrives here as null and becomes {}; an existing object keeps its other keys.
  if (!suite.is_object()) suite = Json::object();
  suite["channel"] = profile.channel;
  suite["appDataNamespace"] = profile.app_data_namespace;
}

}  // namespace gen_context
