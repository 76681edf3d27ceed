// An upload in a process of its own, for the kill tests: UploadChild <program folder>
// [<log line prefix>]. Every log line goes to stdout; at the first line that starts
// with the prefix the process kills itself on the spot (SIGKILL: no clean-up runs).

#include <signal.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <string>

#include "client/exchange/TdmComm.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Aufruf: upload_child <Programmordner> [<Logzeile>]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const std::string killAt = argc > 2 ? argv[2] : "";
    ymo::exchange::TdmComm::Services s;
    s.exePath = std::filesystem::path(argv[1]) / "YmoClient";
    s.decrypt = [](const std::string& v) { return v; };
    s.now = [] { return ymo::db::Timestamp{{2026, 12, 17}, {}}; };
    ymo::exchange::TdmComm comm(s);
    comm.OnCommLogEvent = [&](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        if (!killAt.empty() && line.rfind(killAt, 0) == 0)
            ::raise(SIGKILL);
    };
    int p0 = 0, p1 = 0, p2 = 0;
    bool ok = comm.SendAllData(p0, p1, p2);
    std::printf("ERGEBNIS %d %d %d %d\n", ok ? 1 : 0, p0, p1, p2);
    return ok ? 0 : 1;
}
