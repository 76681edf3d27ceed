#include "converter/core/AnsiText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <cstring>
#include <system_error>
#include <vector>

#include "converter/core/RunTempFiles.h"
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

namespace {

// Permissions a newly created file gets from fopen: 0666 less the umask.
mode_t newFileMode() {
    static const mode_t mode = [] {
        mode_t m = ::umask(022);
        ::umask(m);
        return static_cast<mode_t>(0666 & ~m);
    }();
    return mode;
}

// A new, empty file beside the target with a name no other run uses; the open
// descriptor, or -1. The name is noted before the file exists, so a run killed at
// any moment after it leaves nothing beside the outputs that the next run does not
// know of (noting a name that never came to exist costs nothing).
int createTempBeside(const std::filesystem::path& target, std::filesystem::path& temp) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^
                                        (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::filesystem::path dir = target.parent_path();
    const std::string head = (dir.empty() ? std::string() : dir.string() + "/") + "." +
                             target.filename().string() + ".tmp-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = head;
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        const std::filesystem::path candidate(name);
        NoteTempFileBeside(candidate);
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, newFileMode());
            temp = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The target must not be a folder, and the temporary file must reach the disk
// before it takes the target's name.
bool commitTemp(int fd, const std::filesystem::path& temp, const std::filesystem::path& target) {
    bool ok = ::fsync(fd) == 0;
    std::error_code ec;
    if (ok && std::filesystem::is_directory(target, ec))
        ok = false;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    return ok;
}

}  // namespace

AnsiTextFile::~AnsiTextFile() {
    close();
}

bool AnsiTextFile::create(const std::filesystem::path& path) {
    close();
    failed_ = false;
    if (path.empty())
        return false;
    std::error_code ec;
    if (direct_) {
        file_ = std::fopen(path.c_str(), "wb");
    } else if (!std::filesystem::is_directory(path, ec)) {
        int fd = createTempBeside(path, tempPath_);
        if (fd >= 0) {
            file_ = ::fdopen(fd, "wb");
            if (file_ == nullptr) {
                ::close(fd);
                std::filesystem::remove(tempPath_, ec);
            }
        }
    }
    if (file_ != nullptr) {
        path_ = path;
        // Lists of a million lines: stdio's own 4 KB would cost a system call
        // every few dozen lines.
        if (!flushEachLine_)
            buffer_ = GiveStreamBuffer(file_, 1 << 18);
    }
    return file_ != nullptr;
}

// The stream of a file is only ever used by the thread that writes it (the
// background sync works on the descriptor), so the lines skip stdio's locking,
// which every write pays once any thread has been started.
void AnsiTextFile::writeLine(std::string_view ansiText) {
    if (file_ == nullptr)
        return;
    if (::fwrite_unlocked(ansiText.data(), 1, ansiText.size(), file_) != ansiText.size() ||
        ::fwrite_unlocked("\r\n", 1, 2, file_) != 2)
        failed_ = true;
    written(ansiText.size() + 2);
}

void AnsiTextFile::write(std::string_view bytes) {
    if (file_ == nullptr)
        return;
    if (::fwrite_unlocked(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        failed_ = true;
    written(bytes.size());
}

void AnsiTextFile::written(size_t n) {
    if (flushEachLine_) {
        std::fflush(file_);
        return;
    }
    if (direct_)
        return;
    if (!sync_.written(file_, n))
        failed_ = true;
}

bool AnsiTextFile::close() {
    if (file_ == nullptr)
        return true;
    bool ok = std::fflush(file_) == 0 && !failed_;
    sync_.wait();
    if (!direct_) {
        ok = ok && commitTemp(::fileno(file_), tempPath_, path_);
        std::fclose(file_);
        if (!ok) {
            std::error_code ec;
            std::filesystem::remove(tempPath_, ec);
        }
    } else {
        ok = (std::fclose(file_) == 0) && ok;
    }
    file_ = nullptr;
    return ok;
}

void AnsiTextFile::discard() {
    if (file_ == nullptr)
        return;
    sync_.wait();
    std::fclose(file_);
    file_ = nullptr;
    if (!direct_) {
        std::error_code ec;
        std::filesystem::remove(tempPath_, ec);
    }
}

TempFileBeside::TempFileBeside(std::filesystem::path target) : target_(std::move(target)) {
    std::error_code ec;
    if (target_.empty() || std::filesystem::is_directory(target_, ec))
        return;
    int fd = createTempBeside(target_, temp_);
    if (fd >= 0)
        ::close(fd);
}

TempFileBeside::~TempFileBeside() {
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
}

bool TempFileBeside::commit() {
    if (temp_.empty() || committed_)
        return false;
    int fd = ::open(temp_.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool ok = commitTemp(fd, temp_, target_);
    ::close(fd);
    committed_ = ok;
    return ok;
}

void StartWriteback(int fd) {
#ifdef __linux__
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

bool BackgroundSync::written(std::FILE* file, size_t n) {
    sinceWriteback_ += n;
    if (sinceWriteback_ < kWritebackStep)
        return true;
    const bool flushed = std::fflush(file) == 0;
    const int fd = ::fileno(file);
    StartWriteback(fd);
    sinceSync_ += sinceWriteback_;
    sinceWriteback_ = 0;
    if (sinceSync_ < kStep || running_.load())
        return flushed;
    sinceSync_ = 0;
    wait();  // the last one has ended; its thread is joined
    running_.store(true);
    try {
        thread_ = std::thread([this, fd] {
            ::fdatasync(fd);
            running_.store(false);
        });
    } catch (const std::system_error&) {
        running_.store(false);  // no thread: the final sync does it all
    }
    return flushed;
}

void BackgroundSync::wait() {
    if (thread_.joinable())
        thread_.join();
}

std::unique_ptr<char[]> GiveStreamBuffer(std::FILE* file, size_t size) {
    if (file == nullptr)
        return nullptr;
    auto buffer = std::make_unique<char[]>(size);
    if (std::setvbuf(file, buffer.get(), _IOFBF, size) != 0)
        return nullptr;
    return buffer;
}

bool StartsWithUtf8Bom(std::string_view bytes) {
    return bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF";
}

bool Utf8LineToAnsi(std::string& line) {
    for (unsigned char c : line) {
        if (c >= 0x80) {
            line = ansi(line);
            return true;
        }
    }
    return false;
}

AnsiLineReader::AnsiLineReader(const std::string& ansiName) {
    file_ = std::fopen(ansiPath(ansiName).c_str(), "rb");
    // The reader keeps its own chunk of the file and looks for line ends in it.
    chunk_ = std::make_unique<char[]>(kChunkSize);
    if (file_ != nullptr && fill() && StartsWithUtf8Bom(std::string_view(chunk_.get(), end_))) {
        utf8_ = true;
        pos_ = 3;
    }
}

AnsiLineReader::~AnsiLineReader() {
    if (file_ != nullptr)
        std::fclose(file_);
}

bool AnsiLineReader::fill() {
    if (pos_ < end_)
        return true;
    if (file_ == nullptr || eof_)
        return false;
    pos_ = 0;
    end_ = std::fread(chunk_.get(), 1, kChunkSize, file_);
    if (end_ == 0)
        eof_ = true;
    return end_ > 0;
}

bool AnsiLineReader::next(std::string& line) {
    line.clear();
    tooLong_ = false;
    if (file_ == nullptr)
        return false;
    bool any = false;
    while (fill()) {
        any = true;
        const char* begin = chunk_.get() + pos_;
        const char* end = chunk_.get() + end_;
        // The first CR or LF, searched for with memchr a few hundred bytes at
        // a time, so a file with only one kind of line end is not searched to
        // the chunk's end for the other one on every line.
        const char* stop = end;
        for (const char* w = begin; w < end; w += 512) {
            const size_t n = std::min<size_t>(512, static_cast<size_t>(end - w));
            const char* lf = static_cast<const char*>(std::memchr(w, '\n', n));
            const char* cr = static_cast<const char*>(
                std::memchr(w, '\r', lf != nullptr ? static_cast<size_t>(lf - w) : n));
            if (cr != nullptr || lf != nullptr) {
                stop = cr != nullptr ? cr : lf;
                break;
            }
        }
        if (!tooLong_) {
            size_t n = static_cast<size_t>(stop - begin);
            if (line.size() + n <= kMaxInputLine) {
                line.append(begin, n);
            } else {
                tooLong_ = true;
                line.clear();
                line.shrink_to_fit();
            }
        }
        pos_ = static_cast<size_t>(stop - chunk_.get());
        if (stop == end)
            continue;  // the line goes on in the next chunk
        ++pos_;
        // CR LF or a lone CR: either ends the line.
        if (*stop == '\r' && fill() && chunk_[pos_] == '\n')
            ++pos_;
        break;
    }
    if (!any || std::ferror(file_))
        return false;
    if (utf8_ && !tooLong_)
        Utf8LineToAnsi(line);
    ++lineNumber_;
    return true;
}

}  // namespace ymo::converter
