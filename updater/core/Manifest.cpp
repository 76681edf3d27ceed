/*
 * Turns the update list into ManifestLine records and back, and decides which paths and names may
 * appear in it. Bytes become UTF-8 before parsing and Windows-1252 again on output, so the rest of
 * the program handles UTF-8 text. A path read from a list passes confinedRelativePath before it is
 * used on disk or on the server. Names going into a list are screened by manifestNameProblem and
 * isInstallationOwnFile. The functions share no state and can be called in any order.
 */
#include "updater/core/Manifest.h"

#include <charconv>
#include <cstdio>
#include <iterator>

#include "platform/text/Text.h"
#include "platform/zip/Zip.h"

namespace ymo::updater {

std::vector<ManifestLine> parseManifest(std::string_view bytes) {
    std::vector<ManifestLine> result;
    auto lines = text::splitLines(text::cp1252ToUtf8(bytes));
    // The index runs over blank lines too, so the line number in the error is the one a text
    // editor shows.
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (text::trim(line).empty())
            continue;
        size_t first = line.find(';');
        if (first == std::string::npos) {
            throw UpdateError("Die Update-Liste ist fehlerhaft (Zeile " + std::to_string(i + 1) +
                              " ohne Prüfsumme).");
        }
        ManifestLine entry;
        entry.path = line.substr(0, first);
        size_t second = line.find(';', first + 1);
        entry.md5 = line.substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        // The size is optional and a bad one is no error: the entry just keeps no size. "12;x" is
        // cut to "12" and accepted, while "12kB", "-5" or a number beyond 64 bits leaves size
        // unset, because from_chars must succeed and use up the whole text.
        if (second != std::string::npos) {
            std::string sizeText = text::trim(std::string_view(line).substr(second + 1));
            size_t third = sizeText.find(';');
            if (third != std::string::npos)
                sizeText.resize(third);
            std::uint64_t size = 0;
            auto [end, ec] =
                std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
            if (ec == std::errc() && end == sizeText.data() + sizeText.size() &&
                !sizeText.empty()) {
                entry.size = size;
            }
        }
        result.push_back(std::move(entry));
    }
    return result;
}

std::string formatManifest(const std::vector<ManifestLine>& lines) {
    std::string out;
    for (const auto& line : lines) {
        std::string text = line.path + ";" + line.md5;
        // Tests presence, not value: an empty file is written as ";0", and an entry without a size
        // gets two fields, which parseManifest reads back the same way.
        if (line.size)
            text += ";" + std::to_string(*line.size);
        out += text::utf8ToCp1252(text);
        out += "\r\n";
    }
    return out;
}

std::optional<std::filesystem::path> confinedRelativePath(std::string_view manifestPath) {
    std::string path(manifestPath);
    // Manifest paths begin with the separator of the installation root; one is dropped.
    if (!path.empty() && (path.front() == '\\' || path.front() == '/'))
        path.erase(0, 1);
    // A second leading separator is still in place here, so safeRelativePath judges the path with
    // it.
    return zip::safeRelativePath(path);
}

bool isInstallationOwnFile(const std::filesystem::path& relative) {
    const auto first = relative.begin();
    if (first == relative.end())
        return false;
    const std::string top = first->string();
    const std::string name = relative.filename().string();
    const std::string extension = relative.extension().string();
    const bool inRoot = std::next(first) == relative.end();
    // These folders count only with something below them: "datenbank/x.dat" matches, a plain root
    // file called "Archiv" does not.
    for (const char* folder : {"Datenbank", "Archiv"}) {
        if (text::iequals(top, folder) && !inRoot)
            return true;
    }
    // The updater's journal, its unfinished copy and its work folder.
    const std::string_view workPrefix = ".YmoUpdate-";
    // The shared prefix covers kJournalName and kStagingName and, since the top component is
    // compared, whatever lies inside the work folder.
    if (top.size() >= workPrefix.size() &&
        text::iequals(std::string_view(top).substr(0, workPrefix.size()), workPrefix))
        return true;
    if (text::iequals(extension, ".fdb") || text::iequals(extension, ".log"))
        return true;
    if (!inRoot)
        return false;
    // From here on only the root matters: "sub/YmoClient.ini" is an ordinary release file.
    for (const char* own : {"YmoClient.ini", "YmoClient.key", "YmoClient.benutzer", "YmoUpdate.ini",
                            "YmoUpdate.pwd"}) {
        if (text::iequals(name, own))
            return true;
    }
    return false;
}

std::string manifestNameProblem(const std::filesystem::path& relative) {
    const std::string name = relative.generic_string();
    for (const auto& [separator, what] :
         {std::pair{';', "das Trennzeichen \";\" der Update-Liste"},
          std::pair{'\\', "einen umgekehrten Schrägstrich"}, std::pair{'|', "das Zeichen \"|\""}}) {
        if (name.find(separator) != std::string::npos)
            return std::string("enthält ") + what;
    }
    // Read as unsigned char, because with a signed char the bytes of UTF-8 umlauts would be
    // negative and pass for control characters.
    for (unsigned char ch : name) {
        if (ch < 0x20 || ch == 0x7F)
            return "enthält ein Steuerzeichen";
    }
    if (!text::fitsCp1252(name))
        return "enthält Zeichen, die es in Windows-1252 nicht gibt";
    return {};
}

std::string formatDate(std::chrono::year_month_day day) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04d", static_cast<unsigned>(day.day()),
                  static_cast<unsigned>(day.month()), static_cast<int>(day.year()));
    return buffer;
}

std::optional<std::chrono::year_month_day> parseDate(std::string_view raw) {
    std::string s = text::trim(raw);
    unsigned d = 0, m = 0;
    int y = 0;
    int consumed = 0;
    // %n does not count as a field, so 3 means a complete date. It stores where reading stopped:
    // in "01.02.20245" that is 10, and the "5" found there, not being a space, rejects the text.
    if (std::sscanf(s.c_str(), "%2u.%2u.%4d%n", &d, &m, &y, &consumed) != 3)
        return std::nullopt;
    if (consumed < static_cast<int>(s.size()) && s[static_cast<size_t>(consumed)] != ' ') {
        return std::nullopt;
    }
    // Turns away two-digit years; "01.02.24" would otherwise be the year 24.
    if (y < 100)
        return std::nullopt;
    std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{m},
                                    std::chrono::day{d}};
    // Catches dates that read well but do not exist, such as 31.02.2024.
    if (!day.ok())
        return std::nullopt;
    return day;
}

}  // namespace ymo::updater
