/*
 * Reads a whole number typed by hand, accepting nothing but digits between blanks.
 */
#include "client/documents/SqlHilfen.h"

namespace ymo::client::belege {

std::optional<int> ganzeZahl(std::string_view t) {
    size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
    if (a == std::string_view::npos)
        return std::nullopt;
    t = t.substr(a, b - a + 1);
    // Nine digits at most, so stoi stays within int range.
    if (t.size() > 9 || t.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoi(std::string(t));
}

}  // namespace ymo::client::belege
