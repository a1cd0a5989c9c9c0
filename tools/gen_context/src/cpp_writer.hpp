#pragma once
// Writes the C++ source of the compiled context: constant byte tables for
// the embedded files and the icon, and one function that builds the rest of
// the context in straight-line code.
#include <string>

#include "config_reader.hpp"
#include "dist_reader.hpp"

namespace gen_context {

// `function_namespace` is the namespace of the generated `generate_context`,
// e.g. "norvo::context".
std::string write_context_source(const Config& config, const Dist& dist, const std::string& function_namespace);

// A C++ string literal holding exactly these bytes.
std::string cpp_string_literal(std::string_view bytes);

// A C++ expression that builds this JSON value.
std::string cpp_json(const webshell::Json& value);

}  // namespace gen_context
