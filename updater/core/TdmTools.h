#pragma once
// Transfer tools of the updater: FTP session and download of one update file (zipped,
// unpacked beside it), MD5 of a file, the internet probe, path helpers, and the
// publishing of a master folder to the update server.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/Net.h"
#include "updater/core/Manifest.h"

namespace ymo::updater {

// (message, file number counted from 0, file count)
using TLogEvent = std::function<void(const std::string&, int, int)>;

class TdmTools {
  public:
    TdmTools();
    ~TdmTools();

    TLogEvent OnLogEvent;
    void LogEvent(const std::string& msg, int fileNo, int fileCount);

    // Closes an open session first; port is the text of a number. Throws on failure.
    bool FTPConnect(const std::string& host, const std::string& port, const std::string& user,
                    const std::string& password);
    void FTPDisConnect();
    bool FTPConnected() const;

    // Fetches manifest path aFile ("\sub\x.dll") from below aFTPRootPath. Every file but
    // "\Update.inf" travels as aFile + ".zip" and is unpacked in its local folder
    // aRootPath + aTempFolder. Returns whether the local file exists afterwards.
    // maxSize, when not zero, is the file's size as the manifest announces it: the
    // archive may be only a little larger, and unpacking stops beyond it.
    bool DownloadFileViaFTP(const std::filesystem::path& aRootPath, const std::string& aFTPRootPath,
                            const std::string& aFile, const std::string& aTempFolder,
                            std::uint64_t maxSize = 0);
    // Unpacks aFile + ".zip" into aFile's folder, streamed and bounded by maxSize (zero:
    // unbounded), with installation modes (0755/0644); the zip goes when aFile exists after.
    bool UnZipFile(const std::filesystem::path& aFile, std::uint64_t maxSize = 0);
    // The bound for the archive of a file of fileSize bytes: zip headers and data
    // that does not compress make it a little larger than the file.
    static std::uint64_t ArchiveLimit(std::uint64_t fileSize);

    static std::string GetMD5HashFromFile(const std::filesystem::path& file);
    static bool CheckInternet(const std::string& host, int port);

    static std::string ChangeBackslashToSlash(std::string s);
    static std::string RemoveLastDelimiter(std::string s, char delimiter);
    static std::string RemoveFirstDelimiter(std::string s, char delimiter);
    static std::string IncludeLastDelimiter(std::string s, char delimiter);

    // --- publishing -------------------------------------------------------------------
    // Publishes MasterPath below FTPRoot ("/DORV/YmoClient/Update/"): changed files (all
    // with FullUpdate) as one zip each, then the manifest, then "update.md5" in the
    // parent folder, and only then the zips of files that are no longer listed are
    // deleted, so the live folder is complete at every moment of an incremental
    // publication. FullUpdate first has the server's script URLDeleteRecursive empty
    // the update folder (ClearServer; skipped when no address is given). The manifest
    // is signed with the private key in SigningKey (a PEM file readable by its owner
    // only) and its signature "Update.inf.sig" laid beside it before "update.md5"
    // announces it.
    void CreateUpdate(const std::filesystem::path& MasterPath,
                      const std::string& URLDeleteRecursive, std::string FTPRoot,
                      const std::string& FTPHost, const std::string& FTPPort,
                      const std::string& FTPUser, const std::string& FTPPasswort,
                      const std::filesystem::path& SigningKey, bool FullUpdate);

    // Event "lösche FTP Target", then HTTP GET of url up to tries times, until an
    // answer is empty after trimming. Errors of the request are thrown.
    void ClearServer(const std::string& url, int tries);

    // The manifest lines of every file below masterPath (files of a folder before its
    // sub-folders, names in order). Throws "Ungültiges Startverzeichnis" when missing,
    // and refuses symbolic links and entries that are no files or folders (UpdateError).
    std::vector<ManifestLine> BuildManifestList(const std::filesystem::path& masterPath);

    int FilesCount() const { return FFilesCount; }
    int EffectiveTransferedFilesCount() const { return FeffectiveTransferedFilesCount; }

  private:
    std::unique_ptr<net::FtpClient> ftp_;
    int FFilesCount = 0;
    int FeffectiveTransferedFilesCount = 0;

    net::FtpClient& session();
    bool UploadOne(int i, const std::string& path, const std::string& ftpRoot,
                   const std::filesystem::path& masterPath, const std::filesystem::path& workDir);
    static std::string ManifestMd5Of(const std::string& path,
                                     const std::vector<ManifestLine>& list);
};

}  // namespace ymo::updater
