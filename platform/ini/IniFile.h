#pragma once
// Windows ini files as the programs of this system keep them: Windows-1252 on disk,
// CR LF lines, sections and keys compared without regard to ASCII case, values
// kept verbatim (only blanks around them are dropped). A write goes to the file
// at once and changes only its own line; comments, blank lines, the order and the
// spelling of everything else stay as they were.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ymo {

class IniFile {
public:
    // Reads the file when it exists; a missing file reads as empty.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // Re-reads the file from disk (another program may have written it).
    void reload();

    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def = {}) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    long long readInteger(std::string_view section, std::string_view key, long long def) const;
    // The settings files store booleans as integers: non-zero is true;
    // a value that is no integer gives the default.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    // Writes one value; creates the section (at the end) and the key (at the end of
    // its section) when missing. Throws std::runtime_error with a German text when
    // the file cannot be written.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, long long value);
    // Booleans are written as "1" and "0".
    void writeBool(std::string_view section, std::string_view key, bool value);

    void deleteKey(std::string_view section, std::string_view key);
    void eraseSection(std::string_view section);

    std::vector<std::string> sections() const;
    // Key names of a section, in file order.
    std::vector<std::string> sectionKeys(std::string_view section) const;
    // Every name=value line of a section, in file order, as (name, value).
    std::vector<std::pair<std::string, std::string>> sectionValues(std::string_view section) const;

    // When false, writes change only the memory copy until save() is called.
    void setAutoSave(bool on) { autoSave_ = on; }
    void save() const;

private:
    struct Line {
        std::string raw;      // the line as read (UTF-8), kept for untouched lines
        std::string section;  // for section headers: the section name
        std::string key;      // for key lines: the key as spelled
        std::string value;    // for key lines: the value, trimmed
        enum Kind { Other, Section, Key } kind = Other;
    };
    std::filesystem::path path_;
    std::vector<Line> lines_;
    bool autoSave_ = true;

    static Line parse(const std::string& raw);
    // Index range [begin, end) of the lines belonging to the section (after its header).
    std::optional<std::pair<size_t, size_t>> findSection(std::string_view section) const;
    std::optional<size_t> findKey(std::string_view section, std::string_view key) const;
    void changed();
};

}  // namespace ymo
