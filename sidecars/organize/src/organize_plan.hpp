#pragma once
// Where organising puts a kept file: under the person's archive folder by
// the archive template, or in the outlier folder when no person root holds
// it. Pure, apart from the year, which the caller reads.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace norvo::catalog_module {

struct OrganizeSettings {
  std::string archive_root;
  std::string archive_template = "{person}/{mediaKind}/{year}/{name}.{ext}";
  std::string outlier_root;
  std::map<std::string, std::string> person_map;  // root path -> person label
};

struct OrganizeTokens {
  std::string person;
  std::string media_kind;
  std::string year;
  std::string name;  // the file name without its extension
  std::string ext;   // without the dot
};

// The template with its tokens filled. A token's own slashes and dot
// names become underscores, so no value can step out of the archive; a
// template that leaves an empty, "." or ".." folder gives nothing.
std::optional<std::string> expand_archive_template(const std::string& pattern, const OrganizeTokens& tokens);

// The person label of the longest person root that holds `path`.
std::optional<std::string> person_for(const std::string& path, const OrganizeSettings& settings);

// `wanted`, or "name (2).ext", "name (3).ext"… when `taken` says the name is
// in use.
std::string free_name(const std::string& wanted, const std::function<bool(const std::string&)>& taken);

}  // namespace norvo::catalog_module
