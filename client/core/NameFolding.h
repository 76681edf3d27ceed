#pragma once
// Folding of person and pass names into their search forms, the rule the triggers
// PERSONEN_BIU1 and PASSDATEN_BIU0 apply to NAMENEX, VORNAMEEX and VORNAMEEX2. The
// member search and the duplicate checks fold what the user typed the same way and
// compare with those columns.

#include <string>
#include <string_view>

namespace ymo::client {

// Replaces ü by ue, ö by oe, ä by ae and ß by ss; the capitals Ü, Ö, Ä become the
// lower-case pair as well. Nothing else changes: no other accents, no case change of
// other letters, no trimming. UTF-8 in and out.
std::string foldName(std::string_view utf8);

// The first of several first names of a folded first-name text: the part before the
// first hyphen or blank, whichever comes first; the whole text when there is none.
std::string firstFirstName(std::string_view folded);

struct FoldedPersonNames {
    std::string namenEx;     // NAMENEX
    std::string vornameEx;   // VORNAMEEX
    std::string vornameEx2;  // VORNAMEEX2
};

// What PERSONEN_BIU1 stores for a person's surname and first names.
FoldedPersonNames foldPersonNames(std::string_view namen, std::string_view vorname);

}  // namespace ymo::client
