#include "platform/net/Net.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace ymo::net {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist makeList(const std::vector<std::string>& items) {
    curl_slist* list = nullptr;
    for (const auto& s : items) {
        curl_slist* next = curl_slist_append(list, s.c_str());
        if (!next) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = next;
    }
    return Slist(list);
}

Easy newEasy() {
    globalInit();
    CURL* c = curl_easy_init();
    if (!c)
        throw NetError("Die Netzwerkbibliothek konnte nicht initialisiert werden.");
    return Easy(c);
}

// Loopback never goes through a proxy, whatever the environment says; a proxy
// between the programs and 127.0.0.1 would only break the local servers.
std::string noProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* v = std::getenv(name); v && *v) {
            list += ",";
            list += v;
            break;
        }
    }
    return list;
}

// Where a transfer's bytes go, with the limit that a hostile or broken server
// cannot push past: returning less than offered makes curl abandon the transfer.
struct Sink {
    std::string* body = nullptr;
    std::FILE* file = nullptr;
    std::uint64_t limit = 0;  // zero: none
    std::uint64_t received = 0;
    bool exceeded = false;
    CURL* easy = nullptr;  // for the announced length of a body
};

// A body is reserved at the length its server announces, so that a large answer is
// not grown by doubling (up to twice its size, and both copies while it moves).
// The announcement is only trusted as far as the limit, or without one as far as
// the largest answer the programs expect.
constexpr curl_off_t kLargestReservation = 512LL * 1024 * 1024;

void reserveAnnounced(Sink& sink) {
    curl_off_t announced = -1;
    if (!sink.easy ||
        curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
        return;
    const curl_off_t bound =
        sink.limit != 0 ? static_cast<curl_off_t>(sink.limit) : kLargestReservation;
    if (announced <= 0 || announced > bound)
        return;
    try {
        sink.body->reserve(static_cast<size_t>(announced));
    } catch (const std::bad_alloc&) {
        // Grown as it comes, then.
    }
}

size_t writeToSink(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<Sink*>(target);
    const size_t n = size * count;
    if (sink->limit != 0 && sink->received + n > sink->limit) {
        sink->exceeded = true;
        return 0;
    }
    if (sink->body && sink->received == 0)
        reserveAnnounced(*sink);
    sink->received += n;
    if (sink->body) {
        sink->body->append(data, n);
        return n;
    }
    return std::fwrite(data, 1, n, sink->file);
}

// The whole time a download may take: a base for connecting and a small file, plus
// its size at the slowest rate still taken for a working line. The size is the one
// the server announces, else the caller's bound; without either only the stall
// time-out holds.
struct Deadline {
    std::chrono::milliseconds base{0};
    std::uint64_t minimumRate = 0;
    std::uint64_t bound = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::milliseconds allowed{0};
    std::uint64_t received = 0;
    std::uint64_t size = 0;
    bool expired = false;
};

int checkDeadline(void* data, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* d = static_cast<Deadline*>(data);
    const std::uint64_t size = total > 0 ? static_cast<std::uint64_t>(total) : d->bound;
    if (size == 0 || d->minimumRate == 0)
        return 0;
    const auto allowed = d->base + std::chrono::milliseconds(size * 1000 / d->minimumRate);
    if (std::chrono::steady_clock::now() - d->start <= allowed)
        return 0;
    d->expired = true;
    d->allowed = allowed;
    d->received = static_cast<std::uint64_t>(std::max<curl_off_t>(now, 0));
    d->size = size;
    return 1;  // abandons the transfer
}

std::string limitText(std::uint64_t limit) {
    return "die erlaubte Größe von " + std::to_string(limit) + " Bytes";
}

size_t readFromFile(char* data, size_t size, size_t count, void* source) {
    return std::fread(data, size, count, static_cast<std::FILE*>(source)) * size;
}

// Watches a transfer from libcurl's progress calls: the caller's cancel, and the
// time since a byte last moved.
struct Watch {
    std::chrono::steady_clock::time_point start, lastMove;
    curl_off_t down = 0, up = 0;
    std::chrono::milliseconds stall{0};
    const std::function<bool()>* cancelled = nullptr;
    bool stalled = false, aborted = false;
};

int watchProgress(void* target, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* w = static_cast<Watch*>(target);
    if (w->cancelled && *w->cancelled && (*w->cancelled)()) {
        w->aborted = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != w->down || ulnow != w->up) {
        w->down = dlnow;
        w->up = ulnow;
        w->lastMove = now;
    } else if (w->stall.count() > 0 && now - w->lastMove > w->stall) {
        w->stalled = true;
        return 1;
    }
    return 0;
}

std::string secondsText(std::chrono::milliseconds ms) {
    const long long s = std::max<long long>(1, (ms.count() + 500) / 1000);
    return std::to_string(s) + (s == 1 ? " Sekunde" : " Sekunden");
}

// What went wrong, in German: libcurl's own texts are English. The codes a user can
// meet get their own sentence; any other keeps the library's text inside a German one.
std::string describe(CURLcode code, const char* errorBuffer, CURL* easy = nullptr) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "Der Name des Servers kann nicht aufgelöst werden (kein Netz oder falscher "
                   "Servername).";
        case CURLE_COULDNT_CONNECT:
            return "Der Server ist nicht erreichbar (Verbindung abgelehnt oder kein Netz).";
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            if (easy && curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK &&
                connected == 0) {
                return "Der Server antwortet nicht (Zeitüberschreitung beim Verbindungsaufbau).";
            }
            return "Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet oder die "
                   "Übertragung ist ins Stocken geraten.";
        }
        case CURLE_LOGIN_DENIED:
            return "Der Server lehnt die Anmeldung ab (Benutzername oder Kennwort falsch).";
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
            return "Die Datei ist auf dem Server nicht vorhanden.";
        case CURLE_REMOTE_ACCESS_DENIED:
            return "Der Server verweigert den Zugriff.";
        case CURLE_UPLOAD_FAILED:
            return "Der Server nimmt die Datei nicht an.";
        case CURLE_QUOTE_ERROR:
            return "Der Server lehnt einen Befehl ab.";
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
            return "Der Server antwortet unverständlich.";
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_PORT_FAILED:
            return "Die Datenverbindung zum FTP-Server kann nicht aufgebaut werden.";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return "Die Verbindung ist während der Übertragung abgebrochen.";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return "Die verschlüsselte Verbindung kann nicht aufgebaut werden (das Zertifikat "
                   "des Servers ist ungültig oder nicht vertrauenswürdig).";
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "Die Adresse ist ungültig.";
        case CURLE_WRITE_ERROR:
            return "Die geladenen Daten können nicht gespeichert werden.";
        case CURLE_READ_ERROR:
            return "Die zu sendende Datei kann nicht gelesen werden.";
        case CURLE_OUT_OF_MEMORY:
            return "Nicht genügend Arbeitsspeicher.";
        default: {
            const std::string library =
                errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(code);
            return "Netzwerkfehler " + std::to_string(static_cast<int>(code)) + " (" + library +
                   ").";
        }
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

HttpResponse httpRequest(const std::string& url, const std::string* postBody,
                         const std::string& contentType, const HttpOptions& options) {
    Easy easy = newEasy();
    CURL* c = easy.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    std::vector<std::string> headerLines = options.headers;
    if (postBody)
        headerLines.push_back("Content-Type: " + contentType);
    Slist headers = makeList(headerLines);
    std::string noProxy = noProxyList();

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    Sink sink;
    sink.body = &response.body;
    sink.limit = options.maxBytes;
    sink.easy = c;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeToSink);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (options.maxBytes != 0) {
        // Refused at once when the server announces a larger body.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, options.verifyPeer ? 2L : 0L);
    if (!options.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (!options.user.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, options.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, options.password.c_str());
    }
    if (postBody) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    }
    Watch watch;
    watch.start = watch.lastMove = std::chrono::steady_clock::now();
    watch.stall = options.stallTimeout;
    watch.cancelled = &options.cancelled;
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watchProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    CURLcode res = curl_easy_perform(c);
    if (watch.aborted)
        throw NetCancelled("Die Anfrage an " + url + " wurde abgebrochen.");
    if (watch.stalled) {
        throw NetTimeout(
            "Von " + url + " kam " + secondsText(options.stallTimeout) + " lang keine Antwort.",
            options.stallTimeout);
    }
    if (res == CURLE_OPERATION_TIMEDOUT) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - watch.lastMove);
        throw NetTimeout(
            "Die Anfrage an " + url + " ist fehlgeschlagen: " + describe(res, errorBuffer, c),
            waited);
    }
    if (sink.exceeded || res == CURLE_FILESIZE_EXCEEDED) {
        throw NetError("Die Antwort von " + url + " überschreitet " + limitText(options.maxBytes) +
                       ".");
    }
    if (res != CURLE_OK) {
        throw NetError("Die Anfrage an " + url +
                       " ist fehlgeschlagen: " + describe(res, errorBuffer, c));
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace

HttpResponse httpGet(const std::string& url, const HttpOptions& options) {
    return httpRequest(url, nullptr, {}, options);
}

HttpResponse httpPost(const std::string& url, const std::string& body,
                      const std::string& contentType, const HttpOptions& options) {
    return httpRequest(url, &body, contentType, options);
}

std::string httpGetText(const std::string& url, const HttpOptions& options) {
    HttpResponse r = httpGet(url, options);
    if (!r.ok()) {
        throw NetError("Der Server " + url + " antwortet mit dem HTTP-Status " +
                       std::to_string(r.status) + ".");
    }
    return std::move(r.body);
}

bool canConnect(const std::string& host, int port, std::chrono::milliseconds timeout) {
    if (host.empty() || port <= 0 || port > 65535)
        return false;
    Easy easy = newEasy();
    CURL* c = easy.get();
    std::string url = "http://" + host + ":" + std::to_string(port) + "/";
    std::string noProxy = noProxyList();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    return curl_easy_perform(c) == CURLE_OK;
}

// ---------------------------------------------------------------------------------------------

struct FtpClient::Handle {
    Easy easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

FtpClient::FtpClient(FtpOptions options) : options_(std::move(options)) {}

FtpClient::~FtpClient() = default;

std::string FtpClient::url(const std::string& remotePath) const {
    // A leading "%2F" makes curl start at the server's root instead of the login folder.
    std::string result = "ftp://" + options_.host + ":" + std::to_string(options_.port) + "/%2F";
    size_t pos = 0;
    while (pos < remotePath.size() && remotePath[pos] == '/')
        ++pos;
    while (pos <= remotePath.size()) {
        size_t end = remotePath.find('/', pos);
        if (end == std::string::npos)
            end = remotePath.size();
        std::string segment = remotePath.substr(pos, end - pos);
        if (!segment.empty()) {
            char* escaped = curl_easy_escape(handle_->easy.get(), segment.c_str(),
                                             static_cast<int>(segment.size()));
            result += escaped;
            curl_free(escaped);
        }
        if (end < remotePath.size())
            result += "/";
        pos = end + 1;
    }
    return result;
}

void FtpClient::prepare() {
    if (!handle_) {
        handle_ = std::make_unique<Handle>();
        handle_->easy = newEasy();
    }
    CURL* c = handle_->easy.get();
    // Resetting keeps the open control connection; only the per-call options go.
    curl_easy_reset(c);
    handle_->errorBuffer[0] = 0;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(
        c, CURLOPT_LOW_SPEED_TIME,
        static_cast<long>(std::max<long long>(1, options_.stallTimeout.count() / 1000)));
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    if (!options_.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, options_.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, options_.password.c_str());
    }
}

void FtpClient::connect() {
    if (connected_)
        disconnect();
    prepare();
    CURL* c = handle_->easy.get();
    std::string u = url("/");
    curl_easy_setopt(c, CURLOPT_URL, u.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    CURLcode res = curl_easy_perform(c);
    if (res != CURLE_OK) {
        throw NetError(
            "Die Verbindung zum FTP-Server " + options_.host + ":" + std::to_string(options_.port) +
            " ist fehlgeschlagen: " + describe(res, handle_->errorBuffer, handle_->easy.get()));
    }
    connected_ = true;
}

void FtpClient::disconnect() {
    handle_.reset();
    connected_ = false;
}

void FtpClient::download(const std::string& remotePath, const std::filesystem::path& localFile,
                         std::uint64_t maxBytes) {
    if (!connected_)
        connect();
    prepare();
    CURL* c = handle_->easy.get();
    std::string u = url(remotePath);
    File file(std::fopen(localFile.c_str(), "wb"));
    if (!file) {
        throw NetError("Die Datei " + localFile.string() + " kann nicht angelegt werden.");
    }
    Sink sink;
    sink.file = file.get();
    sink.limit = maxBytes;
    curl_easy_setopt(c, CURLOPT_URL, u.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeToSink);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (maxBytes != 0)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    Deadline deadline;
    deadline.base = options_.deadlineBase;
    deadline.minimumRate = options_.minimumRate;
    deadline.bound = maxBytes;
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkDeadline);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &deadline);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    CURLcode res = curl_easy_perform(c);
    bool written = std::fflush(file.get()) == 0;
    file.reset();
    if (deadline.expired) {
        std::error_code ec;
        std::filesystem::remove(localFile, ec);
        throw NetError("Die Datei " + remotePath + " kam zu langsam vom FTP-Server: nach " +
                       std::to_string(deadline.allowed.count() / 1000) + " Sekunden waren erst " +
                       std::to_string(deadline.received) + " von " + std::to_string(deadline.size) +
                       " Bytes geladen. Der Download wurde abgebrochen; bitte versuchen Sie es "
                       "später noch einmal.");
    }
    if (sink.exceeded || res == CURLE_FILESIZE_EXCEEDED) {
        std::error_code ec;
        std::filesystem::remove(localFile, ec);
        throw NetError("Die Datei " + remotePath + " auf dem FTP-Server überschreitet " +
                       limitText(maxBytes) + ".");
    }
    if (res != CURLE_OK || !written) {
        std::error_code ec;
        std::filesystem::remove(localFile, ec);
        throw NetError("Die Datei " + remotePath + " konnte nicht vom FTP-Server geladen werden: " +
                       (res != CURLE_OK ? describe(res, handle_->errorBuffer, handle_->easy.get())
                                        : std::string("Schreibfehler")));
    }
}

void FtpClient::upload(const std::filesystem::path& localFile, const std::string& remotePath) {
    if (!connected_)
        connect();
    size_t slash = remotePath.find_last_of('/');
    std::string name = slash == std::string::npos ? remotePath : remotePath.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string() : remotePath.substr(0, slash);
    std::string tempName = name + ".upload";

    std::error_code ec;
    auto size = std::filesystem::file_size(localFile, ec);
    if (ec)
        throw NetError("Die Datei " + localFile.string() + " kann nicht gelesen werden.");

    auto attempt = [&](bool deleteFirst) {
        prepare();
        CURL* c = handle_->easy.get();
        File file(std::fopen(localFile.c_str(), "rb"));
        if (!file)
            throw NetError("Die Datei " + localFile.string() + " kann nicht gelesen werden.");
        std::vector<std::string> after;
        // Some servers refuse to rename onto an existing name; then the old file goes
        // first (a failure of that delete is ignored: the file may be new).
        if (deleteFirst)
            after.push_back("*DELE " + name);
        after.push_back("RNFR " + tempName);
        after.push_back("RNTO " + name);
        Slist post = makeList(after);
        std::string u = url(folder + "/" + tempName);
        curl_easy_setopt(c, CURLOPT_URL, u.c_str());
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, readFromFile);
        curl_easy_setopt(c, CURLOPT_READDATA, file.get());
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS,
                         static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
        curl_easy_setopt(c, CURLOPT_POSTQUOTE, post.get());
        return curl_easy_perform(c);
    };
    CURLcode res = attempt(false);
    if (res == CURLE_QUOTE_ERROR)
        res = attempt(true);
    if (res != CURLE_OK) {
        throw NetError("Die Datei " + remotePath +
                       " konnte nicht auf den FTP-Server geladen werden: " +
                       describe(res, handle_->errorBuffer, handle_->easy.get()));
    }
}

void FtpClient::remove(const std::string& remotePath) {
    if (!connected_)
        connect();
    prepare();
    CURL* c = handle_->easy.get();
    std::string absolute = remotePath.starts_with('/') ? remotePath : "/" + remotePath;
    Slist quote = makeList({"DELE " + absolute});
    std::string u = url("/");
    curl_easy_setopt(c, CURLOPT_URL, u.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_QUOTE, quote.get());
    CURLcode res = curl_easy_perform(c);
    if (res != CURLE_OK) {
        throw NetError("Die Datei " + remotePath +
                       " konnte auf dem FTP-Server nicht gelöscht werden: " +
                       describe(res, handle_->errorBuffer, handle_->easy.get()));
    }
}

}  // namespace ymo::net
