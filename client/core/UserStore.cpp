#include "client/core/UserStore.h"

#include "platform/text/PrivateFile.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace ymo::client {

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr std::size_t kMinPasswordChars = 8;

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string base64(const std::string& raw) {
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(raw.data()),
                                  static_cast<int>(raw.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Empty when the text is no Base64 of a whole number of bytes.
std::string unbase64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0)
        return {};
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return {};
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding as bytes.
    if (text.size() >= 1 && text[text.size() - 1] == '=')
        --len;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --len;
    out.resize(len);
    return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return parts;
}

std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

}  // namespace

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations) {
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("Das Passwort konnte nicht verschlüsselt werden.");
    return out;
}

UserStore::UserStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserStore::FileFor(const std::filesystem::path& exePath) {
    std::filesystem::path p = exePath;
    p.replace_extension(".benutzer");
    return p;
}

std::vector<UserStore::Entry> UserStore::read() const {
    std::vector<Entry> entries;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec))
        return entries;  // no user yet
    if (auto mode = text::openToOthers(file_))
        throw std::runtime_error("Die Benutzerdatei " + file_.string() +
                                 " ist auch für andere Benutzer zugänglich (Rechte " + *mode +
                                 ") und wird deshalb nicht verwendet. Bitte beschränken Sie den "
                                 "Zugriff auf den Eigentümer (chmod 600).");
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        throw std::runtime_error("Die Benutzerdatei " + file_.string() +
                                 " kann nicht gelesen werden.");
    // A damaged file is reported as such: taken for "no users yet" it would invite
    // creating a new first user over the real ones.
    auto damaged = [&](int lineNo) {
        return std::runtime_error("Die Benutzerdatei " + file_.string() +
                                  " ist beschädigt (Zeile " + std::to_string(lineNo) + ").");
    };
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto parts = splitTabs(line);
        if (parts.size() != 5 || parts[1] != kScheme)
            throw damaged(lineNo);
        Entry e;
        e.name = parts[0];
        try {
            e.iterations = std::stoi(parts[2]);
        } catch (...) {
            throw damaged(lineNo);
        }
        e.salt = unbase64(parts[3]);
        e.hash = unbase64(parts[4]);
        if (e.name.empty() || e.iterations < 1 || e.salt.empty() ||
            e.hash.size() != static_cast<size_t>(kHashBytes))
            throw damaged(lineNo);
        entries.push_back(std::move(e));
    }
    if (in.bad())
        throw std::runtime_error("Die Benutzerdatei " + file_.string() +
                                 " kann nicht gelesen werden.");
    return entries;
}

void UserStore::write(const std::vector<Entry>& entries) const {
    std::string text = "# Benutzer des YMO-Clients: Name, Verfahren, Runden, Salz, Hash\n";
    for (const Entry& e : entries)
        text += e.name + "\t" + kScheme + "\t" + std::to_string(e.iterations) + "\t" +
                base64(e.salt) + "\t" + base64(e.hash) + "\n";

    // A new file beside the old one, readable by the owner only, then renamed over it:
    // a failed write never leaves a half store behind.
    const std::filesystem::path tmp = file_.string() + ".neu";
    auto fail = [&](const char* what) {
        const std::string reason = std::strerror(errno);
        ::unlink(tmp.c_str());
        throw std::runtime_error("Die Benutzerdatei " + file_.string() + " konnte nicht " + what +
                                 " werden: " + reason);
    };
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("angelegt");
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            fail("geschrieben");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
        ::close(fd);
        fail("geschrieben");
    }
    if (::close(fd) != 0)
        fail("geschrieben");
    if (::rename(tmp.c_str(), file_.c_str()) != 0)
        fail("gespeichert");
}

std::vector<std::string> UserStore::users() const {
    std::vector<std::string> names;
    for (const Entry& e : read())
        names.push_back(e.name);
    return names;
}

bool UserStore::verify(std::string_view user, std::string_view password) const {
    const std::string name = trimmed(user);
    const std::vector<Entry> entries = read();
    const Entry* found = nullptr;
    for (const Entry& e : entries)
        if (sameName(e.name, name)) {
            found = &e;
            break;
        }
    if (!found || name.empty()) {
        // The same work as for a real user, so the time does not tell the names.
        Pbkdf2Sha256(password, std::string(kSaltBytes, '\0'), kDefaultIterations);
        return false;
    }
    const std::string hash = Pbkdf2Sha256(password, found->salt, found->iterations);
    return CRYPTO_memcmp(hash.data(), found->hash.data(), hash.size()) == 0;
}

void UserStore::setPassword(std::string_view user, std::string_view password, int iterations) {
    const std::string name = trimmed(user);
    if (name.empty())
        throw std::invalid_argument("Der Benutzername darf nicht leer sein.");
    if (name.find_first_of("\t\r\n") != std::string::npos || name[0] == '#')
        throw std::invalid_argument(
            "Der Benutzername darf keine Tabulatoren oder Zeilenumbrüche enthalten und nicht "
            "mit # beginnen.");
    if (password.empty())
        throw std::invalid_argument("Das Passwort darf nicht leer sein.");
    if (iterations < 1)
        throw std::invalid_argument("Ungültige Anzahl von Runden.");

    Entry e;
    e.name = name;
    e.iterations = iterations;
    e.salt.assign(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(e.salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("Es konnten keine Zufallszahlen erzeugt werden.");
    e.hash = Pbkdf2Sha256(password, e.salt, iterations);

    std::vector<Entry> entries = read();
    bool replaced = false;
    for (Entry& old : entries)
        if (sameName(old.name, name)) {
            old = e;
            replaced = true;
        }
    if (!replaced)
        entries.push_back(std::move(e));
    write(entries);
}

int BenutzerKommando(const std::vector<std::string>& args, const std::filesystem::path& storeFile,
                     const std::function<std::string(const std::string& prompt)>& readPassword,
                     std::ostream& out) {
    if (args.size() != 2 || args[0] != "--benutzer" || trimmed(args[1]).empty()) {
        out << "Aufruf: YmoClient --benutzer <Name>\n"
               "Legt den Benutzer an oder gibt ihm ein neues Passwort.\n";
        return 2;
    }
    const std::string name = trimmed(args[1]);
    const std::string pw1 = readPassword("Passwort für " + name + ": ");
    if (codePoints(pw1) < kMinPasswordChars) {
        out << "Das Passwort muss mindestens " << kMinPasswordChars << " Zeichen lang sein.\n";
        return 1;
    }
    const std::string pw2 = readPassword("Passwort wiederholen: ");
    if (pw1 != pw2) {
        out << "Die beiden Passwörter stimmen nicht überein.\n";
        return 1;
    }
    try {
        UserStore store(storeFile);
        const bool existed = [&] {
            for (const std::string& u : store.users())
                if (sameName(u, name))
                    return true;
            return false;
        }();
        store.setPassword(name, pw1);
        out << (existed ? "Das Passwort von " + name + " wurde geändert.\n"
                        : "Der Benutzer " + name + " wurde angelegt.\n");
        return 0;
    } catch (const std::exception& e) {
        out << e.what() << "\n";
        return 1;
    }
}

int RunBenutzerKommando(const std::vector<std::string>& args,
                        const std::filesystem::path& exePath) {
    auto readPassword = [](const std::string& prompt) {
        std::cerr << prompt << std::flush;
        termios old{};
        const bool quiet = ::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &old) == 0;
        if (quiet) {
            termios noEcho = old;
            noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
        }
        std::string line;
        std::getline(std::cin, line);
        if (quiet) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
            std::cerr << "\n";
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    };
    return BenutzerKommando(args, UserStore::FileFor(exePath), readPassword, std::cout);
}

bool IsBenutzerKommando(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], "--benutzer") == 0;
}

}  // namespace ymo::client
