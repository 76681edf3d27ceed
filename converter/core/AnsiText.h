#pragma once
// The converter works on Windows-1252 byte strings ("ANSI" texts), as its files
// are ANSI and its routines upper-case and compare those bytes. Literals in the
// sources are UTF-8 and pass through ansi() once; paths go through ansiPath()
// before they reach the file system.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ymo::converter {

// UTF-8 literal to Windows-1252 bytes (characters outside the code page become "?").
std::string ansi(std::string_view utf8);
// Windows-1252 bytes to UTF-8 (for messages on standard error and for paths).
std::string utf8(std::string_view ansiText);
// A path as the converter keeps it (ANSI, "\" or "/") to a file-system path.
std::filesystem::path ansiPath(std::string_view ansiText);
// A file-system path back to an ANSI text.
std::string pathToAnsi(const std::filesystem::path& path);

// Input file of a job, line by line: LF or CR LF end a line (the CR is dropped), a
// last line without a line end counts, a read error ends the file.
class AnsiLineReader {
  public:
    explicit AnsiLineReader(const std::string& ansiName);
    ~AnsiLineReader();
    AnsiLineReader(const AnsiLineReader&) = delete;
    AnsiLineReader& operator=(const AnsiLineReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    bool next(std::string& line);

  private:
    std::FILE* file_ = nullptr;
};

// One output text file of a run: created anew, one ANSI line per write with CR LF.
// Write errors are ignored, as every writer of the converter does.
class AnsiTextFile {
  public:
    AnsiTextFile() = default;
    ~AnsiTextFile();
    AnsiTextFile(const AnsiTextFile&) = delete;
    AnsiTextFile& operator=(const AnsiTextFile&) = delete;

    // Creates (overwrites) the file; false when it cannot be created.
    bool create(const std::filesystem::path& path);
    bool isOpen() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }
    // Appends the ANSI text and CR LF; nothing happens when the file is not open.
    void writeLine(std::string_view ansiText);
    // The log is flushed after every line so that it tells how far a run came.
    void setFlushEachLine(bool on) { flushEachLine_ = on; }
    // Closes the file; a file that was never opened is left alone.
    void close();

  private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    bool flushEachLine_ = false;
};

}  // namespace ymo::converter
