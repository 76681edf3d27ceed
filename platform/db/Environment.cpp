/*
 * Builds a private Firebird root and lock folder on disk and points this process at them through
 * FIREBIRD and FIREBIRD_LOCK. Both entry points take one mutex and end in prepareLocked, which
 * does the work once and remembers the folder; later calls are answered from that memory. The file
 * helpers leave a target alone when it already looks right, and otherwise build it under a
 * temporary name and rename it into place. The variables and the remembered folder are set last,
 * so a failed preparation can be tried again.
 */
#include "platform/db/Environment.h"

#include <dlfcn.h>
#include <ibase.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/db/DbError.h"

namespace fs = std::filesystem;

namespace ymo::db {

namespace {

constexpr const char* kFirebirdConf =
    "# Engine settings for the embedded databases of this installation; written by the\n"
    "# program, changes are overwritten.\n"
    "# SuperClassic: several processes may open the same database file at once.\n"
    "ServerMode = SuperClassic\n"
    "# Paths without a host open the file in-process; no loopback to a local server.\n"
    "Providers = Remote, Engine12\n"
    "UdfAccess = None\n";

// Held for the whole preparation, so a second thread waits and then finds the folder already set.
std::mutex g_mutex;
// Empty until a preparation has succeeded; it is not changed after that.
fs::path g_preparedFolder;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Other processes (parallel tests) may prepare the same folder at the same time:
// everything is written under a private name and renamed into place.
fs::path tempName(const fs::path& target) {
    // The name lies in the target's own folder because a rename is atomic only within one file
    // system. Process 4711 writes "firebird.conf.tmp4711"; threads of one process are kept apart
    // by the mutex.
    return target.parent_path() /
           (target.filename().string() + ".tmp" + std::to_string(::getpid()));
}

void writeFileAtomic(const fs::path& target, const std::string& content) {
    if (fs::exists(target) && readAll(target) == content)
        return;
    fs::path tmp = tempName(target);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw DbError("Die Datei \"" + target.string() + "\" konnte nicht geschrieben werden");
    }
    // The inner block has closed the stream by now, so the buffered text is out before the file
    // gets its final name.
    fs::rename(tmp, target);
}

void linkAtomic(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == target)
        return;
    fs::path tmp = tempName(link);
    // create_symlink fails on an existing name, and an earlier process with the same id may have
    // left one behind.
    fs::remove(tmp, ec);
    fs::create_symlink(target, tmp);
    fs::rename(tmp, link);
}

void copyAtomic(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    // Equal size counts as up to date. A link is replaced even when the sizes agree, because the
    // engine needs a real file here; a missing source matches no size and makes copy_file throw.
    if (fs::exists(target, ec) && !fs::is_symlink(target, ec) &&
        fs::file_size(target, ec) == fs::file_size(source, ec))
        return;
    fs::path tmp = tempName(target);
    fs::copy_file(source, tmp, fs::copy_options::overwrite_existing);
    fs::rename(tmp, target);
}

fs::path defaultFolder() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec)
        tmp = "/tmp";
    return tmp / ("ymo-firebird-" + std::to_string(::getuid()));
}

// The caller must hold g_mutex, which is not recursive.
EmbeddedEnvironment prepareLocked(const fs::path& base);

}  // namespace

fs::path firebirdInstallDir() {
    // The client library lives beside the engine's folder on Debian
    // (<libdir>/libfbclient.so.2 and <libdir>/firebird/3.0); asking the loader keeps
    // this right on every architecture.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&isc_attach_database), &info) && info.dli_fname) {
        // Resolves links such as libfbclient.so.2, so the search starts where the library file
        // really lies.
        fs::path lib = fs::weakly_canonical(info.dli_fname);
        for (fs::path dir = lib.parent_path(); !dir.empty() && dir != dir.root_path();
             dir = dir.parent_path()) {
            if (fs::exists(dir / "firebird/3.0/plugins/libEngine12.so"))
                return dir / "firebird/3.0";
            if (fs::exists(dir / "plugins/libEngine12.so"))
                return dir;
        }
    }
    // Reached when the loader names no file or no folder above the library holds the engine.
    for (const char* d : {"/usr/lib/x86_64-linux-gnu/firebird/3.0",
                          "/usr/lib/aarch64-linux-gnu/firebird/3.0", "/opt/firebird"}) {
        if (fs::exists(fs::path(d) / "plugins/libEngine12.so"))
            return d;
    }
    throw DbError(
        "Die eingebettete Firebird-Datenbank ist nicht installiert (libEngine12.so fehlt; Paket "
        "firebird3.0-server-core).");
}

EmbeddedEnvironment prepareEmbeddedEnvironment(const fs::path& folder) {
    std::lock_guard lock(g_mutex);
    // Made absolute before it is stored or compared, so a later change of the working directory
    // does not matter. The path is not normalised: "/a/../b" and "/b" count as different folders.
    return prepareLocked(folder.empty() ? defaultFolder() : fs::absolute(folder));
}

EmbeddedEnvironment embeddedEnvironment() {
    std::lock_guard lock(g_mutex);
    // Handing back the remembered folder makes prepareLocked return at once instead of refusing a
    // switch.
    return prepareLocked(g_preparedFolder.empty() ? defaultFolder() : g_preparedFolder);
}

namespace {
EmbeddedEnvironment prepareLocked(const fs::path& base) {
    EmbeddedEnvironment env{base / "root", base / "lock"};
    if (!g_preparedFolder.empty()) {
        if (g_preparedFolder == base)
            return env;
        throw DbError("Die Firebird-Umgebung wurde bereits für \"" + g_preparedFolder.string() +
                      "\" eingerichtet und kann nicht mehr gewechselt werden.");
    }
    try {
        // Looked up first, so nothing is created on disk when the engine is not installed.
        fs::path install = firebirdInstallDir();
        fs::create_directories(env.root / "intl");
        fs::create_directories(env.lockDir);
        // Every user of the installation must be able to take the engine's locks.
        std::error_code ec;
        // A failure is ignored: where another user owns the folder the change is refused, and that
        // user's own preparation has asked for the same rights.
        fs::permissions(env.lockDir, fs::perms::all, fs::perm_options::add, ec);
        writeFileAtomic(env.root / "firebird.conf", kFirebirdConf);
        linkAtomic(install / "plugins", env.root / "plugins");
        linkAtomic(install / "firebird.msg", env.root / "firebird.msg");
        if (fs::exists(install / "plugins.conf"))
            linkAtomic(install / "plugins.conf", env.root / "plugins.conf");
        copyAtomic(install / "intl/libfbintl.so", env.root / "intl/libfbintl.so");
        if (fs::exists(install / "intl/fbintl.conf"))
            linkAtomic(install / "intl/fbintl.conf", env.root / "intl/fbintl.conf");
    } catch (const fs::filesystem_error& e) {
        throw DbError("Die Firebird-Umgebung in \"" + base.string() +
                      "\" konnte nicht eingerichtet werden: " + e.what());
    }
    ::setenv("FIREBIRD", env.root.c_str(), 1);
    ::setenv("FIREBIRD_LOCK", env.lockDir.c_str(), 1);
    g_preparedFolder = base;
    return env;
}
}  // namespace

}  // namespace ymo::db
