#pragma once
// The users of an installation: who may log in to the client. The local database
// has no user table (its schema is the federation's, shared by every installation),
// so the users live in a file beside the program, readable only by its owner
// (mode 0600): program path with the extension ".benutzer".
//
// One line per user, UTF-8, fields separated by tabs:
//   <name> TAB pbkdf2-sha256 TAB <iterations> TAB <salt, Base64> TAB <hash, Base64>
// Passwords are never stored, only a salted PBKDF2-HMAC-SHA256 hash of them. User
// names are compared without regard to ASCII case and without surrounding blanks.
//
// There is no built-in user: the first one is created on the command line
// ("YmoClient --benutzer <Name>", see RunBenutzerKommando).

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ymo::client {

class UserStore {
  public:
    // Slow on purpose: each guess at a stolen file costs as much as a login.
    static constexpr int kDefaultIterations = 600000;

    explicit UserStore(std::filesystem::path file);

    // Program path with its extension replaced by ".benutzer".
    static std::filesystem::path FileFor(const std::filesystem::path& exePath);

    const std::filesystem::path& file() const { return file_; }

    // The names of the stored users, in file order. A missing file has none.
    std::vector<std::string> users() const;
    bool empty() const { return users().empty(); }

    // True only for a stored user with exactly this password. An unknown user costs
    // the same time as a wrong password, so the answer does not tell which it was.
    bool verify(std::string_view user, std::string_view password) const;

    // Creates the user or gives it a new password. Throws std::invalid_argument
    // (German) for an empty name, a name with tabs or line breaks, or an empty
    // password; std::runtime_error when the file cannot be written. The file is
    // replaced as a whole and keeps mode 0600.
    void setPassword(std::string_view user, std::string_view password,
                     int iterations = kDefaultIterations);

  private:
    struct Entry {
        std::string name;
        int iterations = 0;
        std::string salt;  // raw bytes
        std::string hash;  // raw bytes
    };
    std::vector<Entry> read() const;
    void write(const std::vector<Entry>& entries) const;

    std::filesystem::path file_;
};

// PBKDF2-HMAC-SHA256 of the password (32 bytes).
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations);

// The command line "--benutzer <Name>": asks twice for the password (without echo on
// a terminal) and stores the user in the store beside the program. Returns the
// process exit code (0 success). `readPassword` reads one line after showing the
// prompt; `out` takes the texts for the user.
int BenutzerKommando(const std::vector<std::string>& args, const std::filesystem::path& storeFile,
                     const std::function<std::string(const std::string& prompt)>& readPassword,
                     std::ostream& out);

// The same on the process's terminal (stdin/stdout/stderr).
int RunBenutzerKommando(const std::vector<std::string>& args, const std::filesystem::path& exePath);

// Whether the program was started with the user command ("--benutzer").
bool IsBenutzerKommando(int argc, char** argv);

}  // namespace ymo::client
