#include "client/core/VitLibXE.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "platform/proc/InstanceLock.h"
#include "platform/text/Text.h"

#ifndef YMO_EXE_VERSION
#error "YMO_EXE_VERSION must be defined by the build"
#endif

namespace ymo::client {

namespace fs = std::filesystem;

// ---- user interface services ---------------------------------------------------

void UiServices::beep(int) {}
void UiServices::message(const std::string& text) {
    std::cerr << text << std::endl;
}
bool UiServices::ctrlDown() {
    return false;
}
bool UiServices::altDown() {
    return false;
}
void UiServices::processEvents() {}

namespace {

std::atomic<UiServices*> installedServices{nullptr};

UiServices& defaultServices() {
    static UiServices services;
    return services;
}

bool isUtf8Start(unsigned char c) {
    return (c & 0xC0) != 0x80;
}

std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        n += isUtf8Start(c) ? 1 : 0;
    }
    return n;
}

// The first `count` code points of s.
std::string_view firstCodePoints(std::string_view s, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isUtf8Start(static_cast<unsigned char>(s[i]))) {
            if (seen == count) {
                return s.substr(0, i);
            }
            ++seen;
        }
    }
    return s;
}

std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Trimmed, then a leading double quote dropped and, only after that, a trailing one.
std::string cleanField(std::string_view raw) {
    std::string t = ymo::text::trim(raw);
    if (!t.empty() && t.front() == '"') {
        t.erase(0, 1);
        if (!t.empty() && t.back() == '"') {
            t.pop_back();
        }
    }
    return t;
}

// Position of the extension's dot in the last path part, or npos. As the settings
// and stored file names treat it, a name that starts with a dot (".profil") is all extension.
std::size_t extensionDot(std::string_view path) {
    const std::size_t dot = path.find_last_of("./\\");
    if (dot == std::string_view::npos || path[dot] != '.') {
        return std::string_view::npos;
    }
    return dot;
}

std::string localPath(std::string_view path) {
    return ymo::text::fromWindowsPath(path);
}

TDateTime localNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    using namespace std::chrono;
    return local_days{year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday} + hours{tm.tm_hour} +
           minutes{tm.tm_min} + seconds{tm.tm_sec};
}

std::string formatGerman(TDateTime t) {
    using namespace std::chrono;
    const local_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{t - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04d %02d:%02d:%02d",
                  static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                  static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return buf;
}

}  // namespace

UiServices& uiServices() {
    UiServices* s = installedServices.load();
    return s ? *s : defaultServices();
}

void setUiServices(UiServices* services) {
    installedServices.store(services);
}

// ---- the routines -----------------------------------------------------------------

bool IsAlreadyRunning(std::string_view Text) {
    // A lock that cannot be taken at all must not keep the program from starting.
    return ymo::proc::acquireProcessLock(Text) == ymo::proc::LockResult::HeldElsewhere;
}

bool IsCtrlKeyDown() {
    return uiServices().ctrlDown();
}

bool IsAltKeyDown() {
    return uiServices().altDown();
}

std::string OnlyAlphaNum(std::string_view Text) {
    std::string out;
    for (char c : Text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += c;
        }
    }
    return out;
}

std::string GetClientName() {
    for (const char* name : {"CLIENTNAME", "COMPUTERNAME"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            return v;
        }
    }
    return GetComputerNameUpper();
}

std::string GetComputerNameUpper() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) {
        return {};
    }
    return ymo::text::asciiUpper(buf);
}

TDateTime GetFileDateTime(std::string_view FileName) {
    using namespace std::chrono;
    struct stat st {};
    std::tm tm{};
    if (::stat(localPath(FileName).c_str(), &st) != 0 || !localtime_r(&st.st_mtime, &tm)) {
        return local_days{year{1900} / 1 / 1};
    }
    return local_days{year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday} + hours{tm.tm_hour} +
           minutes{tm.tm_min} + seconds{tm.tm_sec};
}

std::string PadString(int Len, std::string_view Text, char32_t FillChar) {
    if (Len == 0) {
        uiServices().message("Länge 0 ist nicht zulässig");
        return {};
    }
    const std::size_t width =
        static_cast<std::size_t>(Len < 0 ? -static_cast<long long>(Len) : Len);
    const std::size_t have = codePoints(Text);
    if (have >= width) {
        return std::string(firstCodePoints(Text, width));
    }
    std::string fill;
    const std::string one = utf8Of(FillChar);
    for (std::size_t i = have; i < width; ++i) {
        fill += one;
    }
    return Len < 0 ? fill + std::string(Text) : std::string(Text) + fill;
}

std::string GetFreeFileName(std::string_view FileName, int Digits) {
    const std::string name = localPath(FileName);
    auto taken = [](const std::string& candidate) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(candidate, ec);
        if (ec && st.type() != fs::file_type::not_found) {
            throw std::runtime_error("Die Datei " + candidate +
                                     " kann nicht geprüft werden: " + ec.message());
        }
        // Any entry counts, also a folder: a file of that name could not be created.
        return fs::exists(st);
    };
    if (!taken(name)) {
        return name;
    }
    const std::size_t dot = extensionDot(name);
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    constexpr int kLimit = 1000000;
    for (int i = 1; i < kLimit; ++i) {
        std::string number = std::to_string(i);
        if (Digits > 0 && number.size() < static_cast<std::size_t>(Digits)) {
            number = PadString(-Digits, number, U'0');
        }
        std::string candidate = stem + "(" + number + ")" + ext;
        if (!taken(candidate)) {
            return candidate;
        }
    }
    throw std::runtime_error("Kein freier Dateiname für " + name + " gefunden.");
}

void BeepMessage(const std::string& Text) {
    UiServices& ui = uiServices();
    ui.beep(1);
    ui.message(Text);
}

void PlayBeep(int Kind) {
    uiServices().beep(Kind);
}

bool SplitString(std::string_view Text, TSplitFields& Fields, char Separator) {
    for (std::string& f : Fields) {
        f.clear();
    }
    constexpr std::size_t kMaxFields = 100;
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        if (count == kMaxFields - 1) {
            // The last slot takes everything that is left.
            Fields[count++] = cleanField(Text.substr(start));
            break;
        }
        const std::size_t sep = Text.find(Separator, start);
        if (sep == std::string_view::npos) {
            Fields[count++] = cleanField(Text.substr(start));
            break;
        }
        Fields[count++] = cleanField(Text.substr(start, sep - start));
        start = sep + 1;
    }
    Fields[kMaxFields] = std::to_string(count);
    return true;
}

std::int64_t GetFileSizeByName(std::string_view Path) {
    struct stat st {};
    if (::stat(localPath(Path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_size);
}

std::string GetExeVersion() {
    return YMO_EXE_VERSION;
}

bool AppendLineToFile(std::string_view FileName, std::string_view Line, bool WithTimeStamp,
                      bool WithLineBreak, bool Rewrite, const std::function<TDateTime()>& now) {
    const std::string path = localPath(FileName);
    std::string text;
    if (WithTimeStamp) {
        text = formatGerman(now ? now() : localNow()) + " ";
    }
    text += Line;
    std::string bytes = ymo::text::utf8ToCp1252(text, '?');
    if (WithLineBreak) {
        bytes += "\r\n";
    }
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (Rewrite ? O_TRUNC : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        ok = false;
    }
    return ok;
}

std::string GetExeDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    return exe.parent_path().string();
}

std::string FileNameWithoutExt(std::string_view FileName) {
    const std::size_t dot = extensionDot(FileName);
    return std::string(dot == std::string_view::npos ? FileName : FileName.substr(0, dot));
}

}  // namespace ymo::client
