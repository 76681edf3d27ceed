#include "platform/zip/Zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace ymo::zip {

namespace fs = std::filesystem;

namespace {

struct Archive {
    zip_t* za = nullptr;
    ~Archive() {
        if (za)
            zip_discard(za);
    }
};

// The user sees German; libzip's own texts are English. The codes a user can meet
// get their own sentence, the rest a German frame around the library's text.
std::string systemText(int code) {
    switch (code) {
        case ENOENT:
            return "die Datei oder der Ordner ist nicht vorhanden";
        case EACCES:
        case EPERM:
            return "keine Berechtigung";
        case ENOSPC:
            return "kein Platz mehr auf dem Datenträger";
        case EROFS:
            return "der Datenträger ist schreibgeschützt";
        default:
            return "Systemfehler " + std::to_string(code);
    }
}

std::string germanText(zip_error_t* error) {
    const int code = zip_error_code_zip(error);
    const int system = zip_error_code_system(error);
    switch (code) {
        case ZIP_ER_NOENT:
            return "Die Datei ist nicht vorhanden.";
        case ZIP_ER_NOZIP:
            return "Die Datei ist kein Zip-Archiv.";
        case ZIP_ER_CRC:
            return "Die Prüfsumme (CRC) stimmt nicht, das Archiv ist beschädigt.";
        case ZIP_ER_INCONS:
        case ZIP_ER_COMPRESSED_DATA:
        case ZIP_ER_ZLIB:
        case ZIP_ER_EOF:
            return "Das Archiv ist beschädigt oder unvollständig.";
        case ZIP_ER_MULTIDISK:
            return "Mehrteilige Archive werden nicht unterstützt.";
        case ZIP_ER_COMPNOTSUPP:
            return "Das Archiv ist mit einem nicht unterstützten Verfahren gepackt.";
        case ZIP_ER_ENCRNOTSUPP:
            return "Das Archiv ist mit einem nicht unterstützten Verfahren verschlüsselt.";
        case ZIP_ER_NOPASSWD:
            return "Das Archiv ist verschlüsselt, es wurde kein Kennwort angegeben.";
        case ZIP_ER_WRONGPASSWD:
            return "Das Kennwort des Archivs ist falsch.";
        case ZIP_ER_EXISTS:
            return "Die Datei ist bereits vorhanden.";
        case ZIP_ER_MEMORY:
            return "Nicht genügend Arbeitsspeicher.";
        case ZIP_ER_OPEN:
            return "Die Datei kann nicht geöffnet werden (" + systemText(system) + ").";
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_TELL:
            return "Die Datei kann nicht gelesen werden (" + systemText(system) + ").";
        case ZIP_ER_WRITE:
        case ZIP_ER_CLOSE:
        case ZIP_ER_RENAME:
        case ZIP_ER_TMPOPEN:
        case ZIP_ER_REMOVE:
            return "Die Datei kann nicht geschrieben werden (" + systemText(system) + ").";
        default:
            return "Fehler " + std::to_string(code) + " der Zip-Bibliothek (" +
                   zip_error_strerror(error) + ").";
    }
}

std::string openErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = germanText(&error);
    zip_error_fini(&error);
    return text;
}

std::string archiveErrorText(zip_t* za) {
    return germanText(zip_get_error(za));
}

std::string entryErrorText(zip_file_t* f) {
    return germanText(zip_file_get_error(f));
}

void openForReading(Archive& a, const fs::path& archive) {
    int code = 0;
    a.za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (!a.za) {
        throw ZipError("Das Archiv " + archive.string() +
                       " kann nicht geöffnet werden: " + openErrorText(code));
    }
}

Entry entryAt(zip_t* za, zip_uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, ZIP_FL_ENC_GUESS, &st) != 0) {
        throw ZipError(std::string("Ein Eintrag des Archivs ist beschädigt: ") +
                       archiveErrorText(za));
    }
    Entry e;
    e.name = st.name ? st.name : "";
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.isDirectory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        unsigned mode = attributes >> 16;
        if (S_ISLNK(mode))
            e.isSymlink = true;
        if (mode & 07777)
            e.unixMode = mode & 0777;
        if (S_ISDIR(mode))
            e.isDirectory = true;
    }
    return e;
}

std::string readIndex(zip_t* za, zip_uint64_t index, const std::string& name) {
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f)
        throw ZipError("Der Eintrag " + name +
                       " kann nicht gelesen werden: " + archiveErrorText(za));
    std::string bytes;
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    bool failed = n < 0;
    std::string why = failed ? entryErrorText(f) : "";
    zip_fclose(f);
    if (failed)
        throw ZipError("Der Eintrag " + name + " ist beschädigt: " + why);
    return bytes;
}

ZipError tooLarge(const fs::path& archive, const std::string& name, std::uint64_t limit) {
    return ZipError("Der Eintrag \"" + name + "\" im Archiv " + archive.filename().string() +
                    " ist größer als angekündigt (erlaubt sind " + std::to_string(limit) +
                    " Bytes).");
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Copies one entry into file in small pieces, stopping as soon as the bytes written so
// far (alreadyWritten included) pass limit. Returns the new running total.
std::uint64_t streamIndex(zip_t* za, zip_uint64_t index, const std::string& name,
                          const fs::path& file, std::uint64_t alreadyWritten, std::uint64_t limit,
                          const fs::path& archive) {
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f)
        throw ZipError("Der Eintrag " + name +
                       " kann nicht gelesen werden: " + archiveErrorText(za));
    struct EntryCloser {
        zip_file_t* f;
        ~EntryCloser() { zip_fclose(f); }
    } closer{f};
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
    if (!out)
        throw ZipError("Die Datei " + file.string() + " kann nicht geschrieben werden.");
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) {
        alreadyWritten += static_cast<std::uint64_t>(n);
        if (limit != 0 && alreadyWritten > limit)
            throw tooLarge(archive, name, limit);
        if (std::fwrite(buffer, 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n))
            throw ZipError("Die Datei " + file.string() + " kann nicht geschrieben werden.");
    }
    if (n < 0)
        throw ZipError("Der Eintrag " + name + " ist beschädigt: " + entryErrorText(f));
    if (std::fflush(out.get()) != 0)
        throw ZipError("Die Datei " + file.string() + " kann nicht geschrieben werden.");
    return alreadyWritten;
}

bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;  // trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> safeRelativePath(const std::string& entryName) {
    std::string name = entryName;
    for (char& ch : name) {
        if (ch == '\\')
            ch = '/';
    }
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    if (name.size() >= 2 && name[1] == ':')
        return std::nullopt;
    fs::path result;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(pos, end - pos);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            result /= part;
        pos = end + 1;
    }
    if (result.empty())
        return std::nullopt;
    return result;
}

std::vector<Entry> listEntries(const fs::path& archive) {
    Archive a;
    openForReading(a, archive);
    std::vector<Entry> entries;
    zip_int64_t count = zip_get_num_entries(a.za, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        entries.push_back(entryAt(a.za, static_cast<zip_uint64_t>(i)));
    return entries;
}

std::string readEntry(const fs::path& archive, const std::string& name) {
    Archive a;
    openForReading(a, archive);
    zip_int64_t index = zip_name_locate(a.za, name.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        throw ZipError("Das Archiv " + archive.string() + " enthält keinen Eintrag " + name + ".");
    return readIndex(a.za, static_cast<zip_uint64_t>(index), name);
}

std::vector<fs::path> extractAll(const fs::path& archive, const fs::path& targetDir,
                                 const ExtractOptions& options) {
    Archive a;
    openForReading(a, archive);
    zip_int64_t count = zip_get_num_entries(a.za, 0);

    // Every name and announced size is checked before the first byte is written, so
    // a refused archive leaves the target folder untouched.
    std::vector<std::pair<Entry, fs::path>> plan;
    std::uint64_t announced = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry e = entryAt(a.za, static_cast<zip_uint64_t>(i));
        auto relative = safeRelativePath(e.name);
        if (!relative || e.isSymlink) {
            throw ZipError("Das Archiv " + archive.string() +
                           " enthält den unzulässigen Eintrag \"" + e.name + "\".");
        }
        announced += e.size;
        if (options.maxTotalBytes != 0 && announced > options.maxTotalBytes)
            throw tooLarge(archive, e.name, options.maxTotalBytes);
        plan.emplace_back(std::move(e), *relative);
    }

    fs::create_directories(targetDir);
    const fs::path root = fs::canonical(targetDir);
    std::vector<fs::path> written;
    std::uint64_t total = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        const auto& [entry, relative] = plan[i];
        fs::path destination = root / relative;
        fs::path folder = entry.isDirectory ? destination : destination.parent_path();
        fs::create_directories(folder);
        // A folder of the target that is a link to elsewhere must not carry us out.
        if (!isWithin(fs::canonical(folder), root)) {
            throw ZipError("Der Eintrag \"" + entry.name + "\" würde außerhalb von " +
                           root.string() + " entpackt.");
        }
        if (entry.isDirectory)
            continue;
        fs::path temp = destination;
        temp += ".entpacken";
        try {
            total = streamIndex(a.za, static_cast<zip_uint64_t>(i), entry.name, temp, total,
                                options.maxTotalBytes, archive);
            unsigned mode = entry.unixMode.value_or(0644) & 0777;
            if (options.installationModes)
                mode = (mode & 0100) ? 0755 : 0644;
            if (entry.unixMode || options.installationModes)
                fs::permissions(temp, static_cast<fs::perms>(mode), fs::perm_options::replace);
            std::error_code ec;
            if (fs::is_symlink(destination, ec))
                fs::remove(destination);
            fs::rename(temp, destination);
        } catch (...) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw;
        }
        written.push_back(destination);
    }
    return written;
}

struct ZipWriter::Impl {
    Archive archive;
    fs::path path;
    std::vector<std::unique_ptr<std::string>> buffers;  // alive until zip_close reads them
    std::string password;

    void encrypt(zip_uint64_t index) {
        if (password.empty())
            return;
        if (zip_file_set_encryption(archive.za, index, ZIP_EM_AES_256, password.c_str()) != 0)
            throw ZipError(std::string("Der Eintrag kann nicht verschlüsselt werden: ") +
                           archiveErrorText(archive.za));
    }
};

ZipWriter::ZipWriter(const fs::path& archive) : impl_(std::make_unique<Impl>()) {
    impl_->path = archive;
    int code = 0;
    impl_->archive.za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!impl_->archive.za) {
        throw ZipError("Das Archiv " + archive.string() +
                       " kann nicht angelegt werden: " + openErrorText(code));
    }
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::addFile(const fs::path& file, const std::string& nameInArchive) {
    zip_t* za = impl_->archive.za;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw ZipError("Die Datei " + file.string() + " kann nicht gelesen werden.");
    }
    zip_source_t* source = zip_source_file(za, file.c_str(), 0, -1);
    if (!source)
        throw ZipError("Die Datei " + file.string() + " kann nicht gelesen werden.");
    zip_int64_t index =
        zip_file_add(za, nameInArchive.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw ZipError("Die Datei " + file.string() +
                       " kann nicht ins Archiv: " + archiveErrorText(za));
    }
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFREG | (st.st_mode & 0777))
                                         << 16);
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), st.st_mtime, 0);
    impl_->encrypt(static_cast<zip_uint64_t>(index));
}

void ZipWriter::addBytes(const std::string& nameInArchive, std::string bytes, unsigned unixMode) {
    zip_t* za = impl_->archive.za;
    impl_->buffers.push_back(std::make_unique<std::string>(std::move(bytes)));
    const std::string& kept = *impl_->buffers.back();
    zip_source_t* source = zip_source_buffer(za, kept.data(), kept.size(), 0);
    if (!source)
        throw ZipError(std::string("Der Eintrag kann nicht angelegt werden: ") +
                       archiveErrorText(za));
    zip_int64_t index =
        zip_file_add(za, nameInArchive.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw ZipError("Der Eintrag " + nameInArchive +
                       " kann nicht angelegt werden: " + archiveErrorText(za));
    }
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFREG | (unixMode & 0777)) << 16);
    impl_->encrypt(static_cast<zip_uint64_t>(index));
}

void ZipWriter::setPassword(std::string password) {
    impl_->password = std::move(password);
}

void ZipWriter::close() {
    zip_t* za = impl_->archive.za;
    if (!za)
        return;
    if (zip_close(za) != 0) {
        std::string why = archiveErrorText(za);
        throw ZipError("Das Archiv " + impl_->path.string() +
                       " kann nicht geschrieben werden: " + why);
    }
    impl_->archive.za = nullptr;
    impl_->buffers.clear();
}

}  // namespace ymo::zip
