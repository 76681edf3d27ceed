#pragma once
// Text encodings and line files. Every "ANSI" file of the system is Windows-1252
// with CR LF line ends; inside the programs all text is UTF-8.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ymo::text {

class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Windows-1252 bytes to UTF-8. Never fails: the five undefined bytes (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 control characters as Windows does.
std::string cp1252ToUtf8(std::string_view cp1252);

// UTF-8 to Windows-1252. A character that has no Windows-1252 byte becomes
// `replacement`; with replacement == 0 it throws EncodingError instead.
// Invalid UTF-8 throws EncodingError.
std::string utf8ToCp1252(std::string_view utf8, char replacement = '?');

// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// True when every character of the UTF-8 text has a Windows-1252 byte.
bool fitsCp1252(std::string_view utf8);

enum class Encoding { Cp1252, Utf8 };

// Whole file as bytes; throws std::runtime_error with a German text when it cannot be read.
std::string readFileBytes(const std::filesystem::path& path);
// Writes bytes, replacing the file; throws on failure.
void writeFileBytes(const std::filesystem::path& path, std::string_view bytes);

// Reads a text file into UTF-8 lines. Accepts CR LF, LF and lone CR; a UTF-8 BOM is
// dropped when reading as Utf8. A last line without a line break still counts,
// an empty file gives no lines.
std::vector<std::string> readLines(const std::filesystem::path& path,
                                   Encoding encoding = Encoding::Cp1252);
// Splits text (already UTF-8) into lines by the same rules as readLines.
std::vector<std::string> splitLines(std::string_view text);

// Writes UTF-8 lines as a text file, every line ended with CR LF.
void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                Encoding encoding = Encoding::Cp1252);

// Appends one line (ended with CR LF); creates the file when missing. Returns false
// on an input/output error instead of throwing, as log writers need.
bool appendLine(const std::filesystem::path& path, std::string_view utf8Line,
                Encoding encoding = Encoding::Cp1252);

// ASCII-only case folding and comparison (keys, section names, file names).
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

// Trims blanks, tabs and control characters at both ends.
std::string trim(std::string_view s);

// Finds a file in `folder` whose name equals `name` regardless of ASCII case
// (stored names come from a case-insensitive file system). Returns folder/name
// when no such file exists.
std::filesystem::path findCaseInsensitive(const std::filesystem::path& folder,
                                          std::string_view name);

// A stored Windows path ("Datenbank\X.FDB") with "/" as separator.
std::string fromWindowsPath(std::string_view path);

}  // namespace ymo::text
