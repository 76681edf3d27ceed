#include "converter/core/AnsiText.h"

#include "platform/text/Text.h"

namespace ymo::converter {

std::string ansi(std::string_view utf8Text) {
    try {
        return text::utf8ToCp1252(utf8Text, '?');
    } catch (const std::exception&) {
        // Not UTF-8 at all: the bytes are taken as they are.
        return std::string(utf8Text);
    }
}

std::string utf8(std::string_view ansiText) {
    return text::cp1252ToUtf8(ansiText);
}

std::filesystem::path ansiPath(std::string_view ansiText) {
    std::string p = text::cp1252ToUtf8(ansiText);
    for (char& c : p) {
        if (c == '\\')
            c = '/';
    }
    return std::filesystem::path(p);
}

std::string pathToAnsi(const std::filesystem::path& path) {
    return ansi(path.string());
}

AnsiTextFile::~AnsiTextFile() {
    close();
}

bool AnsiTextFile::create(const std::filesystem::path& path) {
    close();
    if (path.empty())
        return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ != nullptr)
        path_ = path;
    return file_ != nullptr;
}

void AnsiTextFile::writeLine(std::string_view ansiText) {
    if (file_ == nullptr)
        return;
    std::fwrite(ansiText.data(), 1, ansiText.size(), file_);
    std::fwrite("\r\n", 1, 2, file_);
    if (flushEachLine_)
        std::fflush(file_);
}

void AnsiTextFile::close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

AnsiLineReader::AnsiLineReader(const std::string& ansiName) {
    file_ = std::fopen(ansiPath(ansiName).c_str(), "rb");
    if (file_ != nullptr)
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

AnsiLineReader::~AnsiLineReader() {
    if (file_ != nullptr)
        std::fclose(file_);
}

bool AnsiLineReader::next(std::string& line) {
    line.clear();
    if (file_ == nullptr)
        return false;
    int c;
    bool any = false;
    while ((c = std::getc(file_)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!any || std::ferror(file_))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

}  // namespace ymo::converter
