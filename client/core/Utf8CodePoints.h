#pragma once
// UTF-8 to code points and back, for the routines that must treat text character by
// character the way the database engine does (phonetic codes, name folding).

#include <string>
#include <string_view>
#include <vector>

namespace ymo::client {

// A byte that does not start a valid sequence becomes one U+FFFD (the engine refuses
// such text anyway; it must not pass for a Latin-1 letter).
std::vector<char32_t> decodeUtf8(std::string_view utf8);
std::string encodeUtf8(std::u32string_view chars);

}  // namespace ymo::client
