#pragma once
// MD5 digests as the update server and the manifests carry them: 32 upper-case
// hexadecimal digits.

#include <filesystem>
#include <string>
#include <string_view>

namespace ymo::net {

std::string md5Hex(std::string_view bytes);
// Throws std::runtime_error with a German text when the file cannot be read.
std::string md5HexOfFile(const std::filesystem::path& file);
// True for 32 hexadecimal digits of either case, nothing else.
bool looksLikeMd5(std::string_view text);

}  // namespace ymo::net
