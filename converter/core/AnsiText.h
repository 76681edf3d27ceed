#pragma once
// The converter works on Windows-1252 byte strings ("ANSI" texts), as its files
// are ANSI and its routines upper-case and compare those bytes. Literals in the
// sources are UTF-8 and pass through ansi() once; paths go through ansiPath()
// before they reach the file system.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace ymo::converter {

// UTF-8 literal to Windows-1252 bytes (characters outside the code page become "?").
std::string ansi(std::string_view utf8);
// Windows-1252 bytes to UTF-8 (for messages on standard error and for paths).
std::string utf8(std::string_view ansiText);
// A path as the converter keeps it (ANSI, "\" or "/") to a file-system path.
std::filesystem::path ansiPath(std::string_view ansiText);
// A file-system path back to an ANSI text.
std::string pathToAnsi(const std::filesystem::path& path);

// Starts writing a file's changed pages to the disk without waiting for it, so
// that a later fsync has less left to wait for.
void StartWriteback(int fd);

// A file written for a rename is synced before it takes its name, and the
// disk's flush of everything written is what that sync waits for most. So what
// a file has so far is sent on its way to the disk every few megabytes, and
// every few dozen megabytes a sync of it starts beside the writer; the final
// sync then finds little left. At most one sync runs at a time for a file.
class BackgroundSync {
  public:
    static constexpr size_t kWritebackStep = 4 << 20;
    static constexpr size_t kStep = 32 << 20;

    BackgroundSync() = default;
    ~BackgroundSync() { wait(); }
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // n more bytes were handed to the stream; false when flushing it failed.
    bool written(std::FILE* file, size_t n);
    // Waits for a sync still running: before the descriptor is closed.
    void wait();

  private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    size_t sinceWriteback_ = 0;
    size_t sinceSync_ = 0;
};

// Gives an open stream a buffer of `size` bytes. glibc honours the size of
// setvbuf only with a buffer of the caller's, so the caller keeps the returned
// buffer alive until the stream is closed.
std::unique_ptr<char[]> GiveStreamBuffer(std::FILE* file, size_t size);

// Input file of a job, line by line: CR LF, LF or a lone CR end a line, a last
// line without a line end counts, a read error ends the file. A file that
// begins with the UTF-8 byte-order mark is UTF-8: the mark is skipped and the
// lines come out as ANSI texts like those of any other file. A line longer than
// kMaxInputLine is not kept: it is read to its end without storing it and handed
// out empty with tooLong() set, so a file without line ends cannot exhaust memory.
class AnsiLineReader {
  public:
    static constexpr size_t kMaxInputLine = 16384;

    explicit AnsiLineReader(const std::string& ansiName);
    ~AnsiLineReader();
    AnsiLineReader(const AnsiLineReader&) = delete;
    AnsiLineReader& operator=(const AnsiLineReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    bool next(std::string& line);
    // The line last handed out was longer than kMaxInputLine (and is empty).
    bool tooLong() const { return tooLong_; }
    // Number of the line last handed out, from 1.
    int64_t lineNumber() const { return lineNumber_; }
    // The file began with the UTF-8 byte-order mark.
    bool isUtf8() const { return utf8_; }

  private:
    static constexpr size_t kChunkSize = 1 << 16;
    // Makes the chunk hold unread bytes; false at the end of the file.
    bool fill();
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> chunk_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool tooLong_ = false;
    bool utf8_ = false;
    int64_t lineNumber_ = 0;
};

// The UTF-8 byte-order mark at the start of bytes.
bool StartsWithUtf8Bom(std::string_view bytes);
// A line of a UTF-8 file as the ANSI text the converter works on; characters
// outside Windows-1252 become "?", bytes that are no UTF-8 stay as they are.
// true when the line changed.
bool Utf8LineToAnsi(std::string& line);

// One output text file of a run: created anew, one ANSI line per write with CR LF.
// Write errors are ignored, as every writer of the converter does.
// The lines go to a temporary file beside the target, which close() renames to
// the target name once it is complete: a run killed half-way leaves the earlier
// file (or none), never a truncated one. The log and the status file are the
// exception (setDirect before create): they tell how far a run came.
class AnsiTextFile {
  public:
    AnsiTextFile() = default;
    ~AnsiTextFile();
    AnsiTextFile(const AnsiTextFile&) = delete;
    AnsiTextFile& operator=(const AnsiTextFile&) = delete;

    // Creates (overwrites) the file; false when it cannot be created.
    bool create(const std::filesystem::path& path);
    // Written straight under its own name, not renamed on close.
    void setDirect(bool on) { direct_ = on; }
    bool isOpen() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }
    // Appends the ANSI text and CR LF; nothing happens when the file is not open.
    void writeLine(std::string_view ansiText);
    // Appends bytes as they are.
    void write(std::string_view bytes);
    // The log is flushed after every line so that it tells how far a run came.
    void setFlushEachLine(bool on) { flushEachLine_ = on; }
    // Closes the file and puts it in place under its name; a file that was
    // never opened is left alone. false when the file could not be completed.
    bool close();
    // Closes and removes an unfinished file; the target stays as it was.
    void discard();

  private:
    void written(size_t n);
    // Declared before the stream: it must outlive it.
    std::unique_ptr<char[]> buffer_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::filesystem::path tempPath_;
    BackgroundSync sync_;
    bool flushEachLine_ = false;
    bool direct_ = false;
    bool failed_ = false;
};

// A file written under a temporary name in the folder of its target and renamed
// to the target when committed; removed when dropped uncommitted. For writers
// that need a plain path (pugixml, bulk writers).
class TempFileBeside {
  public:
    explicit TempFileBeside(std::filesystem::path target);
    ~TempFileBeside();
    TempFileBeside(const TempFileBeside&) = delete;
    TempFileBeside& operator=(const TempFileBeside&) = delete;
    // The path to write to; empty when no temporary file could be made.
    const std::filesystem::path& path() const { return temp_; }
    // fsyncs the written file and renames it to the target.
    bool commit();

  private:
    std::filesystem::path target_, temp_;
    bool committed_ = false;
};

}  // namespace ymo::converter
