// Build-time generator of the compiled application context: turns config/
// and the front end's distribution directory into one C++ source file.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "config_reader.hpp"
#include "cpp_writer.hpp"
#include "dist_reader.hpp"
#include "profile_reader.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "usage: gen_context --config DIR --dist DIR --out FILE [--namespace NS] [--dev-build]\n"
    "                   [--updater-pubkey BASE64] [--updater-pubkey-file FILE]\n"
    "                   [--extra-capabilities DIR] [--profile FILE]\n"
    "                   [--feedback-origin HTTPS-ORIGIN] [--loopback-connect]\n";

struct Arguments {
  gen_context::ConfigOptions config;
  fs::path dist;
  fs::path out;
  // The build profile's JSON; without one the configuration stands as it is.
  std::optional<fs::path> profile;
  std::string function_namespace = "norvo::context";
};

// Returns nullopt for an unknown flag, a flag without its value or a missing required path, and
// main answers each with the usage text. A later --out replaces an earlier one, while each
// --extra-capabilities adds another folder.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    // Moves i onto the value, so the loop does not read it as a flag next. With argc 3 and --out
    // at index 2, i + 1 is 3 and there is no value.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (flag == "--dev-build") {
      args.config.dev_build = true;
      continue;
    }
    if (flag == "--loopback-connect") {
      args.config.loopback_connect = true;
      continue;
    }
    // Flags that stand alone must be handled above this line, because everything reaching it
    // consumes the next argument.
    const std::optional<std::string> text = value();
    if (!text) return std::nullopt;
    if (flag == "--config")
      args.config.config_dir = *text;
    else if (flag == "--dist")
      args.dist = *text;
    else if (flag == "--out")
      args.out = *text;
    else if (flag == "--namespace")
      args.function_namespace = *text;
    else if (flag == "--profile")
      args.profile = *text;
    // An empty value (an unset build setting) keeps the configured key.
    else if (flag == "--updater-pubkey") {
      if (!text->empty()) args.config.updater_pubkey = *text;
    } else if (flag == "--updater-pubkey-file")
      args.config.updater_pubkey_file = fs::path(*text);
    // Empty, as an unset build setting is: no feedback service.
    else if (flag == "--feedback-origin") {
      if (!text->empty()) args.config.feedback_origin = *text;
    } else if (flag == "--extra-capabilities")
      args.config.extra_capability_dirs.emplace_back(*text);
    else
      return std::nullopt;
  }
  // An empty string given for one of these paths counts as missing too.
  if (args.config.config_dir.empty() || args.dist.empty() || args.out.empty()) return std::nullopt;
  return args;
}

// Leaves an unchanged output untouched, so an unrelated change under config/
// or dist/ does not recompile the (large) generated source.
void write_if_changed(const fs::path& path, const std::string& text) {
  {
    // Binary mode keeps line endings untranslated, so the comparison is byte for byte. The
    // enclosing block closes this stream before the rename, which Windows may refuse while the
    // target is open.
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream current;
      current << in.rdbuf();
      if (current.str() == text) return;
    }
  }
  // Written beside the target, so the rename stays within one directory and a failed write leaves
  // the previous output in place.
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out a late write error, such as a full disk; the destructor would
    // swallow it and the rename would install a truncated file.
    if (!out.flush()) throw std::runtime_error(temporary.string() + ": cannot be written");
  }
  fs::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> args = parse_arguments(argc, argv);
  if (!args) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    gen_context::Config config = gen_context::read_config(args->config);
    // Changes the context in place, so it has to come before write_context_source reads it.
    if (args->profile) gen_context::apply_profile(gen_context::read_profile(*args->profile), config.context);
    const gen_context::Dist dist = gen_context::read_dist(args->dist);
    if (dist.placeholder) {
      std::cerr << "gen_context: no front-end build at " << args->dist.string() << "; embedding a placeholder page\n";
    }
    // The whole text is built before the output is touched, so an exception from any earlier step
    // leaves the old file alone.
    write_if_changed(args->out, gen_context::write_context_source(config, dist, args->function_namespace));
  } catch (const std::exception& error) {
    std::cerr << "gen_context: " << error.what() << "\n";
    // Distinct from the 2 returned for bad arguments, so a build script can tell the two apart.
    return 1;
  }
  return 0;
}
