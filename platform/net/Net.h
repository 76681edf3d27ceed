#pragma once
// Blocking network calls of the programs: HTTP GET/POST, FTP transfers and the
// reachability probe, all on libcurl with time-outs. Nothing here knows what is
// transferred; callers build the addresses.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ymo::net {

// A failed transfer, connection or login; the text is German and names the address.
class NetError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The peer did not answer in time: no connection within the connect time-out, or no
// byte moving for the stall time-out. `waited` is how long it stayed silent.
class NetTimeout : public NetError {
  public:
    NetTimeout(const std::string& text, std::chrono::milliseconds waited)
        : NetError(text), waited(waited) {}
    std::chrono::milliseconds waited;
};

// The caller's `cancelled` asked to stop.
class NetCancelled : public NetError {
  public:
    using NetError::NetError;
};

struct HttpOptions {
    std::chrono::milliseconds connectTimeout{10000};
    // Whole request; zero means no limit.
    std::chrono::milliseconds timeout{60000};
    // Basic authentication when user is not empty.
    std::string user;
    std::string password;
    std::vector<std::string> headers;  // "Name: value"
    // TLS peer check; leave on unless a test server uses a self-made certificate.
    bool verifyPeer = true;
    std::string caFile;
    // Largest body accepted; a longer one is abandoned with NetError. Zero: no limit.
    std::uint64_t maxBytes = 0;
    // A transfer that moves no byte in either direction for this long (waiting for
    // the answer included) is abandoned with NetTimeout. Unlike `timeout` it never
    // cuts off a long transfer whose bytes keep coming. Zero: no such limit.
    std::chrono::milliseconds stallTimeout{0};
    // Asked at least once a second while the transfer runs, on the calling thread;
    // true abandons it with NetCancelled.
    std::function<bool()> cancelled;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    bool ok() const { return status >= 200 && status < 300; }
};

// Transport failures throw NetError; any HTTP status is returned as it came.
HttpResponse httpGet(const std::string& url, const HttpOptions& options = {});
HttpResponse httpPost(const std::string& url, const std::string& body,
                      const std::string& contentType, const HttpOptions& options = {});
// As httpGet, but a status outside 2xx throws NetError too.
std::string httpGetText(const std::string& url, const HttpOptions& options = {});

// True when a TCP connection to host:port opens within the time-out; it is closed at once.
bool canConnect(const std::string& host, int port, std::chrono::milliseconds timeout);

struct FtpOptions {
    std::string host;
    int port = 21;
    // Empty user: anonymous login.
    std::string user;
    std::string password;
    std::chrono::milliseconds connectTimeout{30000};
    // A transfer that moves no byte for this long is abandoned.
    std::chrono::milliseconds stallTimeout{50000};
    // A download must also end within deadlineBase plus its size at minimumRate
    // (bytes per second), so a line that trickles cannot hold a run for hours. The
    // size is the server's announcement, else the download's maxBytes.
    std::chrono::milliseconds deadlineBase{20000};
    std::uint64_t minimumRate = 16 * 1024;
};

// One FTP session: passive mode, binary transfers, IPv4. Remote paths are absolute
// from the server's root ("/DORV/x/Update/a.txt.zip"). The control connection is
// kept open between calls and closed by disconnect() or the destructor.
class FtpClient {
  public:
    explicit FtpClient(FtpOptions options);
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Logs in; throws NetError when the server cannot be reached or refuses the account.
    void connect();
    void disconnect();
    bool connected() const { return connected_; }

    // Fetches a remote file into localFile (replaced); a failed transfer removes
    // the partial local file and throws. With maxBytes, a file that grows beyond it
    // is abandoned before more is written (NetError saying so).
    void download(const std::string& remotePath, const std::filesystem::path& localFile,
                  std::uint64_t maxBytes = 0);
    // Stores localFile as remotePath, creating missing remote folders. The data goes
    // to a temporary name first and is renamed at the end, so readers never see a
    // half-written file.
    void upload(const std::filesystem::path& localFile, const std::string& remotePath);
    // Deletes a remote file; throws when the server refuses.
    void remove(const std::string& remotePath);

  private:
    struct Handle;
    FtpOptions options_;
    std::unique_ptr<Handle> handle_;
    bool connected_ = false;

    std::string url(const std::string& remotePath) const;
    void prepare();
};

}  // namespace ymo::net
