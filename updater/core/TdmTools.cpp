/*
 * Moves update files between a local folder and an FTP server, one zip per file, and publishes a
 * whole master folder. Session calls share the client in ftp_, so FTPConnect must succeed before a
 * download or upload. CreateUpdate drives the publishing: it lists and hashes the master folder,
 * signs the list, compares it with the server's list, uploads what differs, then the list, its
 * signature and its digest, and finally deletes what is no longer listed. The two counters it
 * resets feed the progress events and the closing message.
 */
#include "updater/core/TdmTools.h"

#include <unistd.h>

#include <algorithm>
#include <random>

#include "platform/net/Md5.h"
#include "platform/text/Text.h"
#include "platform/zip/Zip.h"
#include "updater/core/ReleaseSignature.h"
#include "updater/core/UpdateSettings.h"

namespace ymo::updater {

namespace fs = std::filesystem;

namespace {

// A private work folder that goes away with the operation.
class WorkFolder {
  public:
    // Process id and random number together keep two publications on one machine from sharing a
    // folder.
    WorkFolder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("ymo-publish-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~WorkFolder() {
        // The error code overload is used because an exception leaving a destructor would end the
        // program. The destructor also runs when a publication fails, so the zip and list copies
        // go then too.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Puts exactly one slash between the parts: "/Update/" and "/sub/x.zip" give "/Update/sub/x.zip".
// An empty folder gives the rest alone, as a relative path.
std::string joinRemote(const std::string& folder, const std::string& rest) {
    std::string r = rest;
    while (!r.empty() && r.front() == '/')
        r.erase(0, 1);
    if (folder.empty() || folder.back() == '/')
        return folder + r;
    return folder + "/" + r;
}

std::string manifestPathOf(const fs::path& relative) {
    std::string s = "\\" + relative.generic_string();
    // "sub/x.dll" becomes "\sub\x.dll". A backslash inside a name could no longer be told from a
    // separator, which is why BuildManifestList has refuseUnpublishable reject such names first.
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Both transfer directions send a manifest path through here before building a local or remote
// path from it.
fs::path confinedOrThrow(const std::string& manifestPath) {
    auto rel = confinedRelativePath(manifestPath);
    if (!rel)
        throw UpdateError("Unzulässiger Pfad in der Update-Liste: \"" + manifestPath + "\".");
    return *rel;
}

// Fills out depth first, a folder's files before its sub-folders. Empty folders leave no trace in
// the list.
void collectFiles(const fs::path& folder, std::vector<fs::path>& out) {
    std::vector<fs::path> files, folders;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Only what lies in the master folder itself is published: a link could carry
        // any file of the machine onto the server, and a device or pipe has no content
        // an installation could hold.
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            throw UpdateError("Der Masterordner enthält die symbolische Verknüpfung " +
                              entry.path().string() +
                              ". Verknüpfungen werden nicht veröffentlicht; bitte durch die "
                              "Datei selbst ersetzen. Es wurde nichts übertragen.");
        }
        if (fs::is_directory(status)) {
            folders.push_back(entry.path());
        } else if (fs::is_regular_file(status)) {
            files.push_back(entry.path());
        } else {
            throw UpdateError("Der Masterordner enthält mit " + entry.path().string() +
                              " etwas, das keine Datei ist. Es wurde nichts übertragen.");
        }
    }
    // Directory iteration has no defined order; sorting gives the same list, byte for byte, for
    // the same files.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    out.insert(out.end(), files.begin(), files.end());
    for (const auto& f : folders)
        collectFiles(f, out);
}

// Stops the publication before anything is sent when the master folder holds files
// that no release may carry (see isInstallationOwnFile) or names that would not reach
// an installation unchanged; every such file is named, so one look clears them all.
void refuseUnpublishable(const fs::path& masterPath, const std::vector<fs::path>& files) {
    std::string own, badNames;
    for (const auto& file : files) {
        const fs::path relative = file.lexically_relative(masterPath);
        // The name check comes first, so a file with both problems is reported once, under the bad
        // names.
        if (const std::string problem = manifestNameProblem(relative); !problem.empty()) {
            badNames += "\n  " + relative.generic_string() + " (" + problem + ")";
        } else if (isInstallationOwnFile(relative)) {
            own += "\n  " + relative.generic_string();
        }
    }
    std::string message;
    if (!own.empty()) {
        message +=
            "Der Masterordner enthält Dateien, die zu jeder Installation selbst gehören "
            "(Datenbanken, Einstellungen, Schlüssel, Benutzer, Protokolle, Archive) und "
            "nie veröffentlicht werden:" +
            own + "\nBitte entfernen Sie sie aus dem Masterordner.";
    }
    if (!badNames.empty()) {
        if (!message.empty())
            message += "\n";
        message +=
            "Der Masterordner enthält Dateinamen, die die Update-Liste nicht unverändert "
            "tragen kann, so dass keine Installation sie laden könnte:" +
            badNames + "\nBitte benennen Sie sie um.";
    }
    if (!message.empty())
        throw UpdateError(message + " Es wurde nichts übertragen.");
}

}  // namespace

TdmTools::TdmTools() = default;
TdmTools::~TdmTools() = default;

void TdmTools::LogEvent(const std::string& msg, int fileNo, int fileCount) {
    // Calling an empty std::function would throw, so without a listener events are dropped.
    if (OnLogEvent)
        OnLogEvent(msg, fileNo, fileCount);
}

bool TdmTools::FTPConnect(const std::string& host, const std::string& port, const std::string& user,
                          const std::string& password) {
    // Done before the port is read, so a bad port number also leaves no session open.
    FTPDisConnect();
    int portNumber = 0;
    try {
        size_t used = 0;
        portNumber = std::stoi(port, &used);
        // stoi stops at the first character that is no digit: for "21x" it has used 2 of 3
        // characters, and the comparison rejects the text. Its own exceptions for empty or huge
        // numbers end in the same message.
        if (used != text::trim(port).size())
            throw std::invalid_argument(port);
    } catch (const std::exception&) {
        throw UpdateError("\"" + port + "\" ist keine gültige Portnummer.");
    }
    net::FtpOptions options;
    options.host = host;
    options.port = portNumber;
    options.user = user;
    options.password = password;
    auto client = std::make_unique<net::FtpClient>(options);
    client->connect();
    // Stored only after connect has returned, so a failed attempt leaves ftp_ empty and
    // FTPConnected false.
    ftp_ = std::move(client);
    return true;
}

void TdmTools::FTPDisConnect() {
    ftp_.reset();
}

bool TdmTools::FTPConnected() const {
    return ftp_ && ftp_->connected();
}

// Checks that a client exists, not that its connection is still alive; FTPConnected asks for both.
net::FtpClient& TdmTools::session() {
    if (!ftp_)
        throw UpdateError("Es besteht keine Verbindung zum FTP-Server.");
    return *ftp_;
}

bool TdmTools::DownloadFileViaFTP(const fs::path& aRootPath, const std::string& aFTPRootPath,
                                  const std::string& aFile, const std::string& aTempFolder,
                                  std::uint64_t maxSize) {
    // Throws before anything is touched when the path would leave the root.
    fs::path relative = confinedOrThrow(aFile);
    std::string remoteFolder = aFTPRootPath;
    if (relative.has_parent_path()) {
        remoteFolder = joinRemote(aFTPRootPath, relative.parent_path().generic_string());
    }
    std::string remoteName = relative.filename().string();
    fs::path base = aRootPath;
    if (!aTempFolder.empty()) {
        // With "/tmp/w" and "\server" the base is "/tmp/w/server". The leading separator has to
        // go, since joining an absolute path with "/" would discard aRootPath.
        base = (aRootPath / text::fromWindowsPath(RemoveFirstDelimiter(aTempFolder, '\\')))
                   .lexically_normal();
    }
    fs::path local = base / relative;

    if (!text::iequals(aFile, "\\Update.inf")) {
        fs::path zip = local;
        // Appends to the full name, "x.dll" to "x.dll.zip", as UploadOne names it on the server;
        // replacing the extension would let "x.dll" and "x.exe" collide.
        zip += ".zip";
        std::error_code ec;
        fs::remove(zip, ec);
        fs::create_directories(zip.parent_path());
        // Zero has to be passed on as zero: ArchiveLimit(0) is 65536, which would cap the archive
        // of a file of unknown size at 64 KiB.
        session().download(joinRemote(remoteFolder, remoteName + ".zip"), zip,
                           maxSize != 0 ? ArchiveLimit(maxSize) : 0);
        return UnZipFile(local, maxSize);
    }
    std::error_code ec;
    // An old copy is removed first, so that finding the file afterwards speaks for this download
    // and not for an earlier one.
    fs::remove(local, ec);
    // With a temp folder a NetError ends in the result false, which makes CreateUpdate send every
    // file and delete none. Without one the error reaches the caller, and no folder is created
    // here.
    if (!aTempFolder.empty()) {
        fs::create_directories(base);
        try {
            session().download(joinRemote(remoteFolder, "Update.inf"), local, kMaxManifestBytes);
        } catch (const net::NetError&) {
            // No manifest on the server yet: the caller treats it as an empty one.
        }
        return fs::exists(local);
    }
    session().download(joinRemote(remoteFolder, "Update.inf"), local, kMaxManifestBytes);
    return fs::exists(local);
}

std::uint64_t TdmTools::ArchiveLimit(std::uint64_t fileSize) {
    // For 1,000,000 bytes this allows 1,000,000 + 15,625 + 65,536 = 1,081,161. The fixed 64 KiB
    // leaves room for the zip headers of very small files.
    return fileSize + fileSize / 64 + (64u << 10);
}

bool TdmTools::UnZipFile(const fs::path& aFile, std::uint64_t maxSize) {
    fs::path zip = aFile;
    zip += ".zip";
    zip::ExtractOptions options;
    options.maxTotalBytes = maxSize;
    options.installationModes = true;
    // Unpacks into the folder of aFile, so the entry must carry the bare file name, as UploadOne
    // writes it. If aFile is not there afterwards, the zip stays and the result is false.
    zip::extractAll(zip, aFile.parent_path(), options);
    if (fs::exists(aFile)) {
        fs::remove(zip);
        return true;
    }
    return false;
}

std::string TdmTools::GetMD5HashFromFile(const fs::path& file) {
    return net::md5HexOfFile(file);
}

bool TdmTools::CheckInternet(const std::string& host, int port) {
    // Waits at most two seconds for the connection, given as 2000 milliseconds.
    return net::canConnect(host, port, std::chrono::milliseconds(2000));
}

std::string TdmTools::ChangeBackslashToSlash(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string TdmTools::RemoveLastDelimiter(std::string s, char delimiter) {
    // Takes off one delimiter at most: "a//" becomes "a/".
    if (!s.empty() && s.back() == delimiter)
        s.pop_back();
    return s;
}

std::string TdmTools::RemoveFirstDelimiter(std::string s, char delimiter) {
    if (!s.empty() && s.front() == delimiter)
        s.erase(0, 1);
    return s;
}

std::string TdmTools::IncludeLastDelimiter(std::string s, char delimiter) {
    // An empty text becomes the delimiter alone, so the result has at least one character;
    // CreateUpdate relies on that.
    if (s.empty() || s.back() != delimiter)
        s += delimiter;
    return s;
}

// --- publishing --------------------------------------------------------------------------------

std::vector<ManifestLine> TdmTools::BuildManifestList(const fs::path& masterPath) {
    if (!fs::is_directory(masterPath))
        throw UpdateError("Ungültiges Startverzeichnis");
    std::vector<fs::path> files;
    collectFiles(masterPath, files);
    // Checks the whole folder before the first file is hashed, so a refusal comes early and names
    // all files concerned.
    refuseUnpublishable(masterPath, files);
    std::vector<ManifestLine> list;
    const int n = static_cast<int>(files.size());
    for (int i = 0; i < n; ++i) {
        const fs::path& file = files[static_cast<size_t>(i)];
        LogEvent(
            "MD5 " + std::to_string(i + 1) + " von " + std::to_string(n) + "  " + file.string(), i,
            n);
        ManifestLine line;
        line.path = manifestPathOf(file.lexically_relative(masterPath));
        // Digest and size describe the file at this moment, and UploadOne reads it again later.
        // The master folder must therefore stay unchanged until the publication ends, or
        // installations would get a file that does not match its digest.
        line.md5 = GetMD5HashFromFile(file);
        line.size = fs::file_size(file);
        list.push_back(std::move(line));
    }
    return list;
}

// The empty result means "not listed", and CreateUpdate uses it that way for new and for removed
// files. Paths are compared exactly, including case.
std::string TdmTools::ManifestMd5Of(const std::string& path,
                                    const std::vector<ManifestLine>& list) {
    for (const auto& line : list) {
        if (line.path == path)
            return line.md5;
    }
    return {};
}

bool TdmTools::UploadOne(int i, const std::string& path, const std::string& ftpRoot,
                         const fs::path& masterPath, const fs::path& workDir) {
    if (!FTPConnected())
        return false;
    const std::string numbers =
        std::to_string(i + 1) + " von " + std::to_string(FFilesCount) + "  ";
    LogEvent("Zip " + numbers + path, i, FFilesCount);
    fs::path relative = confinedOrThrow(path);
    fs::path zipFile = workDir / "upload.zip";
    {
        // The inner block ends the writer's life before the upload opens the same file.
        zip::ZipWriter writer(zipFile);
        // The entry holds only the file name; the folder is in the remote path. "\sub\x.dll"
        // travels as "sub/x.dll.zip" with the entry "x.dll".
        writer.addFile(masterPath / relative, relative.filename().string());
        writer.close();
    }
    LogEvent("Upload " + numbers + path, i, FFilesCount);
    session().upload(zipFile, joinRemote(ftpRoot, relative.generic_string() + ".zip"));
    // Counted after the upload has returned, so a transfer that throws is not included.
    ++FeffectiveTransferedFilesCount;
    // The next file uses the same zip name, so the work folder holds one archive at a time.
    fs::remove(zipFile);
    return true;
}

void TdmTools::ClearServer(const std::string& url, int tries) {
    LogEvent("lösche FTP Target", 0, 0);
    // Using up all tries is no error here; the function then returns as it does after an empty
    // answer.
    for (int i = 0; i < tries; ++i) {
        // The script answers nothing once the folder is empty.
        if (text::trim(net::httpGetText(url)).empty())
            return;
    }
}

void TdmTools::CreateUpdate(const fs::path& MasterPath, const std::string& URLDeleteRecursive,
                            std::string FTPRoot, const std::string& FTPHost,
                            const std::string& FTPPort, const std::string& FTPUser,
                            const std::string& FTPPasswort, const fs::path& SigningKey,
                            bool FullUpdate) {
    // The object can publish more than once, so the counters start over with each run.
    FeffectiveTransferedFilesCount = 0;
    FFilesCount = 0;
    FTPRoot = IncludeLastDelimiter(FTPRoot, '/');
    // front() is valid because the line above has made the text non-empty. "DORV/Update" ends up
    // as "/DORV/Update/".
    if (FTPRoot.front() != '/')
        FTPRoot.insert(0, "/");
    // Captures by reference and so reports the counters as they stand when it is called, also
    // after a failure halfway.
    auto finalEvent = [&] {
        LogEvent("Fertig! Effektiv übertragen " + std::to_string(FeffectiveTransferedFilesCount) +
                     " von " + std::to_string(FFilesCount),
                 FFilesCount, FFilesCount);
    };
    try {
        std::error_code ec;
        // The old manifest must not list itself.
        if (fs::is_directory(MasterPath))
            fs::remove(MasterPath / kManifestName, ec);
        std::vector<ManifestLine> list = BuildManifestList(MasterPath);
        // An empty master folder ends here, before the server is cleared or connected, so it
        // cannot wipe a published release.
        if (list.empty()) {
            finalEvent();
            return;
        }
        FFilesCount = static_cast<int>(list.size());
        // Signed before anything is uploaded: a key that does not work stops the
        // publishing while the server still holds the complete old release.
        const std::string signature = signatureFileText(formatManifest(list), SigningKey);
        // A full publication starts from an empty update folder on the server.
        if (FullUpdate && !URLDeleteRecursive.empty())
            ClearServer(URLDeleteRecursive, 10);
        WorkFolder work;
        FTPConnect(FTPHost, FTPPort, FTPUser, FTPPasswort);

        // The server's manifest tells what is there already and what goes afterwards.
        std::optional<std::vector<ManifestLine>> serverList;
        // The "\server" folder keeps the downloaded list apart from the signature and digest files
        // in the work folder, and naming a temp folder also selects the branch that tolerates a
        // missing list.
        if (DownloadFileViaFTP(work.path(), FTPRoot, "\\Update.inf", "\\server")) {
            // A list that cannot be parsed throws, and the publication stops before the first
            // upload.
            serverList = parseManifest(text::readFileBytes(work.path() / "server" / kManifestName));
        }
        for (int i = 0; i < FFilesCount; ++i) {
            // A file is skipped only if the server lists the same path with the same digest; new
            // and changed ones both fail that comparison.
            const ManifestLine& line = list[static_cast<size_t>(i)];
            // Without a manifest on the server nothing can be taken as present.
            if (FullUpdate || !serverList || ManifestMd5Of(line.path, *serverList) != line.md5) {
                UploadOne(i, line.path, FTPRoot, MasterPath, work.path());
            }
        }

        // Manifest, its signature, then its MD5 for the update test, each replacing the
        // old one in one step; the MD5 comes last, so clients look only at a signed state.
        const std::string manifest = formatManifest(list);
        // These must be the bytes signed above. Both come from formatManifest on the same list, so
        // list must not change in between.
        text::writeFileBytes(MasterPath / kManifestName, manifest);
        session().upload(MasterPath / kManifestName, FTPRoot + kManifestName);
        fs::path signatureFile = work.path() / kSignatureName;
        text::writeFileBytes(signatureFile, signature);
        session().upload(signatureFile, FTPRoot + kSignatureName);
        fs::path md5File = work.path() / "update.md5";
        text::writeFileBytes(md5File, net::md5Hex(manifest) + "\r\n");
        std::string parent = RemoveLastDelimiter(FTPRoot, '/');
        // For "/DORV/YmoClient/Update/" the parent is "/DORV/YmoClient/": the final slash is taken
        // off, then the text is cut after the last one left.
        parent = parent.substr(0, parent.find_last_of('/') + 1);
        session().upload(md5File, parent + "update.md5");

        // Only now that the new state is complete on the server do removed files go.
        if (serverList) {
            for (const auto& old : *serverList) {
                // A digest found in the new list means the file is still published and its zip
                // stays.
                if (!ManifestMd5Of(old.path, list).empty())
                    continue;
                auto relative = confinedRelativePath(old.path);
                // The old list comes from the server, so its paths are confined again before
                // deleting; one that would leave the folder is passed over instead of stopping a
                // publication that is already complete.
                if (!relative || text::iequals(old.path, "\\Update.inf"))
                    continue;
                try {
                    session().remove(joinRemote(FTPRoot, relative->generic_string() + ".zip"));
                } catch (const net::NetError&) {
                    // Already gone: nothing lists it any more, so nothing is lost.
                }
            }
        }
        FTPDisConnect();
    } catch (...) {
        // The session is closed before the closing event and the rethrow, so a listener or caller
        // finds no open connection. The event shows how far the transfer came, and the original
        // exception goes on unchanged.
        FTPDisConnect();
        finalEvent();
        throw;
    }
    finalEvent();
}

}  // namespace ymo::updater
