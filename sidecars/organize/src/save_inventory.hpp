#pragma once
// The inventory records as the save commands read them, and the file check
// that hashes and dates what an inventory found.
#include <atomic>
#include <optional>
#include <string>

#include "save_work.hpp"

namespace norvo::catalog_module {

// The inventory as the commands answer it; null when unknown.
Json inventory_json(Library& library, const std::string& id);
// The folder the inventory's relative paths are below.
std::optional<std::string> inventory_root(Library& library, const std::string& id);

// Hashes every unchecked file by SHA-256 and reads its date and camera;
// files changed since the walk or unreadable are marked so. Stops between
// files when `stop` is set, leaving the rest pending.
void check_inventory_files(SaveWork& work, Library& library, const std::string& id, const std::atomic<bool>& stop);

// Exact copies by SHA-256 within and across the given inventories.
CommandResult find_save_duplicates(SaveWork& work, const Json& payload);

}  // namespace norvo::catalog_module
