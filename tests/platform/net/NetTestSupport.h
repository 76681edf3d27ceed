#pragma once
// Real servers for the network tests, on 127.0.0.1 and free ports, stopped with the
// object: an FTP server (pyftpdlib under Debian's python3) serving a folder, and an
// HTTP server (cpp-httplib) in a thread of the test.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ymo::testsupport {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("ymo-test-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& s) const { return path_ / s; }

  private:
    fs::path path_;
};

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class FtpTestServer {
  public:
    // sendLimit, when not zero, makes every download trickle at that many bytes per second.
    FtpTestServer(fs::path root, std::string user, std::string password, int sendLimit = 0)
        : root_(std::move(root)), user_(std::move(user)), password_(std::move(password)) {
        fs::create_directories(root_);
        logFile_ = root_.parent_path() / (root_.filename().string() + "-ftp.log");
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string script = YMO_FTP_SERVER_SCRIPT;
        std::vector<std::string> args{
            "/usr/bin/python3",       script, root_.string(), user_, password_, logFile_.string(),
            std::to_string(sendLimit)};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("FTP-Testserver startet nicht");
        }
        std::string line;
        char ch;
        while (::read(out[0], &ch, 1) == 1 && ch != '\n')
            line += ch;
        ::close(out[0]);
        if (line.rfind("PORT ", 0) != 0) {
            stop();
            throw std::runtime_error("FTP-Testserver meldet keinen Port: " + line);
        }
        port_ = std::stoi(line.substr(5));
    }
    ~FtpTestServer() { stop(); }

    int port() const { return port_; }
    const fs::path& root() const { return root_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // Lines "RETR path" / "STOR path" in the order the transfers finished.
    std::vector<std::string> transfers() const {
        std::vector<std::string> lines;
        std::ifstream in(logFile_);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    void clearTransfers() const {
        std::error_code ec;
        fs::remove(logFile_, ec);
    }

  private:
    fs::path root_;
    std::string user_, password_;
    fs::path logFile_;
    pid_t pid_ = -1;
    int port_ = 0;

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
};

// cpp-httplib on 127.0.0.1, a free port, its own thread.
class HttpTestServer {
  public:
    httplib::Server server;

    // Call after registering the handlers.
    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("HTTP-Testserver bekommt keinen Port");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~HttpTestServer() {
        server.stop();
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    std::thread thread_;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (taken from the system and released).
// A fresh Ed25519 private key as an owner-only PEM file, made for one test; the
// project's own release key never appears in tests.
inline fs::path makeSigningKey(const fs::path& file) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        throw std::runtime_error("Ed25519-Schlüssel konnte nicht erzeugt werden");
    fs::create_directories(file.parent_path());
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        EVP_PKEY_free(key);
        throw std::runtime_error("Schlüsseldatei kann nicht angelegt werden");
    }
    ::fchmod(fileno(f), 0600);
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    EVP_PKEY_free(key);
    return file;
}

inline int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace ymo::testsupport
