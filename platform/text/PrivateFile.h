#pragma once
// Files that hold secrets (users' password hashes, the cipher password) must be
// readable and writable by their owner only: a copy of either in other hands
// opens every stored credential of the installation.

#include <filesystem>
#include <optional>
#include <string>

namespace ymo::text {

// The file's permission bits in octal ("0644") when its group or other users may
// read, write or run it; nothing when only the owner may (or it does not exist).
std::optional<std::string> openToOthers(const std::filesystem::path& file);

}  // namespace ymo::text
