#pragma once
// Zip archives on libzip: reading, unpacking into a folder and creating. Unpacking
// never writes outside its target folder: entries with "..", absolute names, drive
// letters or symbolic links refuse the whole archive before anything is written.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ymo::zip {

class ZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Entry {
    std::string name;  // as stored, UTF-8
    std::uint64_t size = 0;
    bool isDirectory = false;
    bool isSymlink = false;
    // Permission bits when the archive was made on a Unix system.
    std::optional<unsigned> unixMode;
};

std::vector<Entry> listEntries(const std::filesystem::path& archive);

// The bytes of one entry (exact name); throws when it is missing.
std::string readEntry(const std::filesystem::path& archive, const std::string& name);

struct ExtractOptions {
    // Most bytes all entries together may unpack to; zero: no limit. Entries are
    // streamed to disk, so an entry that lies about its size is stopped at the limit,
    // not after it has been unpacked whole.
    std::uint64_t maxTotalBytes = 0;
    // Files get 0755 when the archive marks them executable and 0644 otherwise, so a
    // stored mode never makes a file writable for others.
    bool installationModes = false;
};

// Unpacks every entry below targetDir (created when missing), replacing files of
// the same name; each file is written under a temporary name and renamed when
// complete. Permission bits stored by a Unix zipper are restored (without set-id
// bits) unless options.installationModes. Returns the files written. Throws
// ZipError on a damaged archive, an entry that would leave targetDir, or more bytes
// than options.maxTotalBytes.
std::vector<std::filesystem::path> extractAll(const std::filesystem::path& archive,
                                              const std::filesystem::path& targetDir,
                                              const ExtractOptions& options = {});

// The relative path an entry name stands for, or nothing when the name is unsafe
// (absolute, drive letter, "..", empty).
std::optional<std::filesystem::path> safeRelativePath(const std::string& entryName);

// Builds a new archive (an existing file of that name is replaced when close()
// succeeds). Without close() the archive is discarded.
class ZipWriter {
  public:
    explicit ZipWriter(const std::filesystem::path& archive);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds a file under nameInArchive, keeping its modification time and permission bits.
    void addFile(const std::filesystem::path& file, const std::string& nameInArchive);
    void addBytes(const std::string& nameInArchive, std::string bytes, unsigned unixMode = 0644);
    // Entries added afterwards are encrypted with AES-256 under this password (opens
    // in 7-Zip, WinZip, p7zip and libzip); an empty password switches it off again.
    void setPassword(std::string password);
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ymo::zip
