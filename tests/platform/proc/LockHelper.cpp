// proc_lock_helper probe <name>              exit 0: lock taken, 3: held elsewhere, 4: failed
// proc_lock_helper hold <name> <ready>       takes the lock, writes "LOCKED" to <ready>, waits
// proc_lock_helper holdspawn <name> <ready>  same, but first starts a detached "sleep 60" and
//                                            writes its process id to <ready>
// <name> "@self" means the helper's own full path, as the client names its lock.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/proc/InstanceLock.h"
#include "platform/proc/Process.h"

namespace {

void writeReady(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp);
        out << text << "\n";
    }
    std::filesystem::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[1];
    std::string name = argv[2];
    if (name == "@self") {
        name = std::filesystem::read_symlink("/proc/self/exe").string();
    }
    const ymo::proc::LockResult r = ymo::proc::acquireProcessLock(name);
    if (r == ymo::proc::LockResult::HeldElsewhere) {
        return 3;
    }
    if (r == ymo::proc::LockResult::Failed) {
        return 4;
    }
    if (mode == "probe") {
        return 0;
    }
    if (argc < 4) {
        return 2;
    }
    std::string report = "LOCKED";
    if (mode == "holdspawn") {
        ymo::proc::Command sleeper{"/bin/sleep", {"60"}, {}};
        report = std::to_string(ymo::proc::startDetached(sleeper));
    }
    writeReady(argv[3], report);
    for (;;) {
        ::pause();
    }
}
