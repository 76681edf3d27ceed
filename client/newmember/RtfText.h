#pragma once
// The plain text of the short RTF help texts (KONTEXTHILFE.RTFTEXT): paragraphs, tabs,
// Windows-1252 escapes and Unicode escapes; font, colour and style tables, pictures
// and other destinations are left out, unknown control words skipped. A text that is
// not RTF, or whose groups do not close, gives no text at all.

#include <optional>
#include <string>

namespace ymo::client::neumitglied {

std::optional<std::string> RtfNachText(const std::string& rtf);

}  // namespace ymo::client::neumitglied
