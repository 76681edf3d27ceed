#pragma once
// Texts inside JSON exactly as the JSON library's dump writes them: UTF-8 kept as it
// is, only the quote, the backslash and control characters escaped. Table texts and
// the bodies of server calls are written with these, so both give the same bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace ymo::db {

// Length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), 0 when there is none. 1 for ASCII.
size_t utf8SequenceLength(std::string_view s, size_t i);

// The size of s once escaped (without the quotes around it). `bad` gets the offset
// of the first byte that is no well-formed UTF-8, std::string_view::npos when all is.
size_t jsonEscapedSize(std::string_view s, size_t& bad);

// Appends s escaped (without quotes). Returns the offset of the first byte that is
// no well-formed UTF-8 (what came before it is appended), std::string_view::npos
// when all of s was appended.
size_t appendJsonEscaped(std::string& out, std::string_view s);

}  // namespace ymo::db
