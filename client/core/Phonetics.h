#pragma once
// The phonetic codes of the database functions F_SOUNDEX and F_GSOUNDEX, computed in
// the client. The schema's PSQL functions and these must give the same code for the
// same text; a test holds them against each other.

#include <string>
#include <string_view>

namespace ymo::client {

// F_SOUNDEX: five characters, the first character of the text (a-z raised to a
// capital, anything else kept) followed by up to four digits
// (B F P V = 1, C G J K Q S X Z = 2, D T = 3, L = 4, M N = 5, R = 6), filled with
// "0". Other characters are skipped; a digit equal to the character written last is
// skipped too. An empty text gives " 0000". Takes and returns UTF-8.
std::string fSoundex(std::string_view utf8);

// F_GSOUNDEX: the German phonetic code (letters A-Z and Ä Ö Ü only, letter groups
// and single letters mapped to a small alphabet, repeats dropped). Takes and returns
// UTF-8; characters it does not know are skipped.
std::string fGSoundex(std::string_view utf8);

}  // namespace ymo::client
