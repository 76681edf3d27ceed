// Zahllauf: the batch converter. One run per start, driven by the control file
// named as the first argument; it tells its results only through its files.

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "converter/core/Clock.h"
#include "converter/core/RunTempFiles.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/Mandates.h"
#include "converter/jobs/ZahllaufRun.h"

namespace {

std::filesystem::path executableFolder(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return self.parent_path();
    return std::filesystem::absolute(argv0, ec).parent_path();
}

// A run ended from outside (Ctrl+C, a closing terminal, a task manager's
// "end") takes its temporary files with it: the signals go to one thread that
// removes them and ends the process. The mandate store and every output keep
// their last complete state, as after any kill.
void endWithTemporaryFilesOnSignal() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&set, sig);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    try {
        std::thread([set] {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                return;
            // A direct-debit document being put in place is settled with its
            // mandates before the run ends.
            ymo::converter::WaitForMandateSettlement();
            ymo::converter::RemoveOwnTempFilesNow();
            _exit(128 + sig);
        }).detach();
    } catch (const std::exception&) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ymo::converter;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h" ||
                      std::string(argv[1]) == "/?")) {
        std::cout
            << "Aufruf: Zahllauf <Steuerdatei> [/INPUT=<Datei>] [/OUTPUT=<Datei oder Ordner>]\n"
               "\n"
               "Zahllauf führt den Auftrag aus, den die Steuerdatei nennt (AUFTRAG=DTA, AZV,\n"
               "ZKA, KONVERT, CSV, XML_LESEN oder CAMT), und meldet das Ergebnis nur über\n"
               "seine Dateien: Log-Datei (LOGFILE), Protokolle und Process.txt neben dem Log.\n"
               "\n"
               "Rückgabewerte: 0 Lauf beendet; 1 Log-Datei nicht anlegbar; 2 keine Steuerdatei;\n"
               "3 Steuerdatei nicht lesbar; 4 Auftrag nicht enthalten; 5 Log-Datei oder\n"
               "Process.txt wäre zugleich eine Eingabedatei.\n"
               "Die Schlüssel der Steuerdatei beschreibt converter/README.md.\n";
        return 0;
    }
    endWithTemporaryFilesOnSignal();
    // Tests pin "today" and "now" through this variable ("JJJJ-MM-TT hh:mm:ss").
    std::unique_ptr<PinnedClock> pinned;
    if (const char* now = std::getenv("ZAHLLAUF_TEST_NOW")) {
        ClockReading r;
        if (parseClockReading(now, r)) {
            pinned = std::make_unique<PinnedClock>(r);
            setCurrentClock(pinned.get());
        }
    }
    std::vector<std::string> args(argv, argv + argc);
    JobRoutines jobs;
    RegisterBuiltInJobs(jobs);
    ZahllaufRun run(args, executableFolder(argv[0]), jobs);
    return run.run();
}
