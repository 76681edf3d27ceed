#include "client/core/ErstausstattungsLauf.h"

#include <charconv>
#include <cstdio>

#include "client/core/Tdm1.h"

namespace ymo::client {

std::string ErstausstattungsLauf::DateTimeText(const db::Timestamp& t) {
    return t.toGerman();
}

std::string ErstausstattungsLauf::ElapsedText(std::chrono::steady_clock::duration d) {
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

bool ErstausstattungsLauf::Run(int LizenzID, const std::string& FBServer, int FBPort,
                               const TNewDBStructurUpdate& DBStructurUpdate) {
    auto log = [this](const std::string& line) {
        if (s_.log)
            s_.log(line);
    };
    auto now = [this] { return s_.now ? s_.now() : LocalNow(); };
    const auto started = std::chrono::steady_clock::now();
    log("Starte Erstausstaung: " + DateTimeText(now()));
    bool ok = false;
    try {
        ok = s_.provision && s_.provision(LizenzID, FBServer, FBPort, DBStructurUpdate, s_.log);
    } catch (const std::exception& e) {
        log(std::string("[FEHLER] ") + e.what());
        ok = false;
    }
    if (ok)
        log(kErfolgreich);
    else if (s_.showMessage)
        s_.showMessage(kNichtErfolgreich);
    log("Ende Erstausstaung: " + DateTimeText(now()));
    log("Benötigte Zeit: " + ElapsedText(std::chrono::steady_clock::now() - started));
    return ok;
}

bool ParseInstallationsnummer(const std::string& text, int& LizenzID) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos)
        return false;
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    int value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || value <= 0 || *first == '+' || *first == '-')
        return false;
    LizenzID = value;
    return true;
}

}  // namespace ymo::client
