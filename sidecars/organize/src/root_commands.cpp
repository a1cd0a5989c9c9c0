// Library roots: list, register (add or rename), remove, and the stamp of
// the last index.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "catalog_state.hpp"
#include "norvo/catalog_module/paths.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

// stat follows symbolic links, so a link to a folder counts as one. Any error, including a missing
// path or an unmounted drive, gives false.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The reverse search's base() points just past the last character to keep. For a text of spaces
// only, `begin` is at the end and `end` at the start, so the comparison gives an empty text
// instead of an invalid range.
std::string trimmed(const std::string& text) {
  auto begin = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  auto end = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); }).base();
  return begin < end ? std::string(begin, end) : std::string();
}

// Empty when the payload is no object or the key is missing or not a text; an empty text still
// counts as given.
std::optional<std::string> string_field(const Json& payload, const char* key) {
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_string()) return std::nullopt;
  return payload[key].get<std::string>();
}

// The file count and the online flag are worked out on each call rather than stored, so listing
// the roots runs a count and a disk check for each one.
Json root_json(Library& library, const RootRecord& root) {
  return Json{{"id", root.id},
              {"label", root.label},
              {"rootPath", root.root_path},
              {"registeredAt", root.registered_at},
              {"lastSeenAt", root.last_seen_at},
              {"fileCount", library.count_files_under(root.id)},
              {"online", is_folder(root.id)},
              {"lastScanAt", root.last_scan_at ? Json(*root.last_scan_at) : Json(nullptr)}};
}

// Registers a new root for an existing folder, or gives the one already
// registered under the same identity.
std::expected<RootRecord, std::string> ensure_root(Library& library, const std::string& root_path) {
  std::string id = catalog_root_id(root_path);
  if (id.empty()) return std::unexpected("Choose a folder to add as a source.");
  // Looked up before the disk is checked, so a root that is already registered is found even while
  // its drive is offline. Only a new root must exist as a folder.
  if (auto existing = library.find_root(id)) return *existing;
  if (!is_folder(id)) {
    return std::unexpected("The folder \"" + default_root_label(id) +
                           "\" cannot be found, so it was not added as a source.");
  }
  // The id is the lookup key, while the path is kept as the caller gave it, apart from outer
  // spaces. The last scan stays unset, which root_json reports as null.
  RootRecord root;
  root.id = id;
  root.root_path = trimmed(root_path);
  root.label = default_root_label(id);
  root.registered_at = root.last_seen_at = now_ms();
  library.upsert_root(root);
  return root;
}

}  // namespace

// Each command holds its own shared pointer to the state and asks it for the library when it runs,
// so an unavailable library fails that call and not the registration.
void add_root_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  auto& commands = module.commands;

  commands["catalog_list_roots"] = [state](const Json&, CommandContext&) -> CommandResult {
    auto library = state->library();
    if (!library) return std::unexpected(library.error());
    Json roots = Json::array();
    for (const auto& root : (*library)->list_roots()) roots.push_back(root_json(**library, root));
    return Json{{"roots", roots}};
  };

  commands["catalog_register_root"] = [state](const Json& payload, CommandContext&) -> CommandResult {
    auto library = state->library();
    if (!library) return std::unexpected(library.error());
    auto root_path = string_field(payload, "rootPath");
    if (!root_path) return std::unexpected("Choose a folder to add as a source.");
    auto label = string_field(payload, "label");
    // A label turns the call into a rename; without one, a root that is already registered comes
    // back unchanged.
    if (label) {
      // A rename works for offline roots too: only the stored record changes.
      std::string name = trimmed(*label);
      if (name.empty()) return std::unexpected("A source name cannot be empty.");
      auto existing = (*library)->find_root(catalog_root_id(*root_path));
      // Naming a folder that is not registered yet adds it first, so in this case it must exist on
      // disk. Its default label is then replaced by the given name.
      if (!existing) {
        auto added = ensure_root(**library, *root_path);
        if (!added) return std::unexpected(added.error());
        existing = *added;
      }
      existing->label = name.substr(0, 200);
      (*library)->upsert_root(*existing);
      return Json{{"root", root_json(**library, *existing)}};
    }
    auto root = ensure_root(**library, *root_path);
    if (!root) return std::unexpected(root.error());
    return Json{{"root", root_json(**library, *root)}};
  };

  commands["catalog_remove_root"] = [state](const Json& payload, CommandContext&) -> CommandResult {
    auto library = state->library();
    if (!library) return std::unexpected(library.error());
    auto root_path = string_field(payload, "rootPath");
    if (!root_path) return std::unexpected("Choose the source to remove.");
    // The disk is not checked, so a source whose folder is gone can still be removed.
    return Json{{"removed", (*library)->remove_root(catalog_root_id(*root_path))}};
  };

  commands["catalog_touch_scan"] = [state](const Json& payload, CommandContext&) -> CommandResult {
    auto library = state->library();
    if (!library) return std::unexpected(library.error());
    auto root_path = string_field(payload, "rootPath");
    if (!root_path) return std::unexpected("Choose the source that was indexed.");
    // A folder that was indexed before it was registered is added here, so the stamp has a record
    // to go on.
    auto root = ensure_root(**library, *root_path);
    if (!root) return std::unexpected(root.error());
    // One clock reading sets both times, so they are equal after a scan.
    root->last_scan_at = root->last_seen_at = now_ms();
    (*library)->upsert_root(*root);
    return Json{{"root", root_json(**library, *root)}};
  };
}

}  // namespace norvo::catalog_module
