/*
 * Finds the database file to import and returns its path, or nothing when the user cancels or the
 * file is missing. The running program's folder is tried first, once more after a prompt if the
 * program was not running, and the file dialog is the last resort. A chosen zip is replaced by the
 * database unpacked beside it, so callers get a plain database path.
 */
#include "client/legacyimport/Locate.h"

#include <unistd.h>

#include <fstream>

#include "platform/access/AccessDatabase.h"
#include "platform/zip/Zip.h"

namespace ymo::client::importdorv {

namespace fs = std::filesystem;

// The exact spelling wins; otherwise the folder is scanned with ASCII case folding and the first
// match in directory order is taken. An unreadable folder gives nothing rather than an exception.
std::optional<fs::path> findNoCase(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (fs::exists(dir / name, ec))
        return dir / name;
    auto wanted = access::upperAscii(name);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (access::upperAscii(it->path().filename().string()) == wanted)
            return it->path();
    return std::nullopt;
}

namespace {
const TProcess* findOlderProgram(const TProcesses& list) {
    if (auto* p = list.Find("DORV_Win.exe"))
        return p;
    return list.Find("DORV_WinG.exe");
}

std::optional<fs::path> fromProcess(const TProcess& p, std::chrono::system_clock::time_point now) {
    if (p.Path().empty())
        return std::nullopt;
    auto daten = findNoCase(p.Path(), "Daten");
    if (!daten)
        return std::nullopt;
    auto dorvv = findNoCase(*daten, "dorvv.mdb");
    if (!dorvv)
        return std::nullopt;
    std::error_code ec;
    auto written = fs::last_write_time(*dorvv, ec);
    if (ec)
        return std::nullopt;
    // File times run on a clock of their own, so they are converted before the comparison. A file
    // written 25 hours ago yields nothing here, and locateDatabase goes on to the file dialog.
    auto writtenSys = std::chrono::file_clock::to_sys(written);
    // The older program writes dorvv.mdb while it is used; an older file means its
    // data are not current.
    if (writtenSys <= now - std::chrono::hours(24))
        return std::nullopt;
    return findNoCase(*daten, "dorvvd.mdb");
}

fs::path unpackDataSet(const fs::path& archive) {
    auto target = archive;
    target.replace_extension(".mdb");
    auto bytes = zip::readEntry(archive, "tragvd.mdb");
    // Writing goes to a side file first, such as tragvd.mdb.tmp4711, and the rename puts it in
    // place only once complete, so a failed write leaves an earlier tragvd.mdb untouched.
    auto tmp = target;
    tmp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("Die Datei " + target.string() +
                                     " konnte nicht geschrieben werden.");
        }
    }
    fs::rename(tmp, target);
    return target;
}
}  // namespace

std::optional<std::string> locateDatabase(const LocateServices& s) {
    auto now = s.now ? s.now() : std::chrono::system_clock::now();
    auto list = s.snapshot();
    auto* p = findOlderProgram(list);
    if (!p) {
        s.notice(kStartPrompt);
        list = s.snapshot();
        // p points into list, so it is looked up only after list has been replaced.
        p = findOlderProgram(list);
    }
    std::optional<fs::path> db;
    if (p)
        db = fromProcess(*p, now);
    if (!db) {
        auto chosen = s.askFile(kFilter);
        if (!chosen)
            return std::nullopt;
        db = fs::path(*chosen);
    }
    if (access::upperAscii(db->extension().string()) == ".ZIP") {
        if (!fs::exists(*db)) {
            s.notice(kNotFound);
            return std::nullopt;
        }
        db = unpackDataSet(*db);
    }
    if (!fs::is_regular_file(*db)) {
        s.notice(kNotFound);
        return std::nullopt;
    }
    return db->string();
}

}  // namespace ymo::client::importdorv
