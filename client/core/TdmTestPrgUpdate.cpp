/*
 * Finds out at start-up whether the server offers another release and hands the installation over
 * to the separate program YmoUpdate. ExistAndReadyForUpdate runs the daily test through
 * ExistUpdate, asks the user, starts the updater and then asks the application to end.
 * FinishUnfinishedInstall covers the other case, a journal left in the program folder, and leaves
 * it to CheckUnfinishedInstall to tell a running install from an interrupted one. Dialogs, updater
 * start and current date are passed in, so the decisions here depend on no particular user
 * interface or clock.
 */
#include "client/core/TdmTestPrgUpdate.h"

#include <cstdio>
#include <ctime>

#include "client/core/Application.h"
#include "platform/ini/IniFile.h"
#include "platform/net/Md5.h"
#include "platform/net/Net.h"
#include "platform/proc/Process.h"
#include "platform/text/Text.h"
#include "updater/core/InstallJournal.h"
#include "updater/core/Manifest.h"
#include "updater/core/ReleaseSignature.h"

namespace ymo::client {

namespace fs = std::filesystem;

TdmTestPrgUpdate* dmTestPrgUpdate = nullptr;

namespace {

// The same section name is used in two files: YmoUpdate.ini for the server settings and the
// settings file for the date of the last test.
constexpr const char* kSection = "ProgramUpdate";

// Writes the form parseDate reads back, for example "05.03.2024".
std::string formatDate(std::chrono::year_month_day day) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04d", static_cast<unsigned>(day.day()),
                  static_cast<unsigned>(day.month()), static_cast<int>(day.year()));
    return buffer;
}

// "dd.MM.yyyy", optionally followed by a time, as the settings file keeps dates.
std::optional<std::chrono::year_month_day> parseDate(const std::string& raw) {
    std::string s = text::trim(raw);
    unsigned d = 0, m = 0;
    int y = 0, consumed = 0;
    // %n stores how many characters were read but does not count as a field, hence the comparison
    // with 3.
    if (std::sscanf(s.c_str(), "%2u.%2u.%4d%n", &d, &m, &y, &consumed) != 3)
        return std::nullopt;
    // Only a space may follow the date. "01.02.20245" stops after 2024 with the 5 left over and is
    // rejected rather than cut short.
    if (consumed < static_cast<int>(s.size()) && s[static_cast<size_t>(consumed)] != ' ') {
        return std::nullopt;
    }
    std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{m},
                                    std::chrono::day{d}};
    // Turns away two-digit years, as "01.02.24" would mean the year 24, and days the calendar
    // lacks, such as 31.02.
    if (y < 100 || !day.ok())
        return std::nullopt;
    return day;
}

}  // namespace

std::chrono::year_month_day localToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 stand for March 2024.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// Detached, because the updater has to go on running after the client that started it has ended.
void ProcUpdaterStarter::start(const fs::path& program, const fs::path& workingFolder) {
    proc::startDetached(proc::Command{program, {}, workingFolder});
}

TdmTestPrgUpdate::TdmTestPrgUpdate(Options options, UpdateTestDialogs& dialogs,
                                   UpdaterStarter& starter, TodayFunction today, Application* app)
    : options_(std::move(options)),
      dialogs_(dialogs),
      starter_(starter),
      today_(std::move(today)),
      app_(app) {}

// With CheckAlways the stored date is neither consulted nor changed. Apart from returning true or
// false, the test can throw, for instance on a bad signature, so callers must be ready to catch.
bool TdmTestPrgUpdate::ExistUpdate(bool CheckAlways) {
    // Where the update server is: deployment settings beside the updater's own.
    IniFile updateIni(options_.programFolder / "YmoUpdate.ini");
    const std::string urlPart = updateIni.readString(kSection, "UpdateUrlPart", "YmoClient");
    const std::string host = text::trim(updateIni.readString(kSection, "UpdateHost", ""));
    const long long httpPort = updateIni.readInteger(kSection, "UpdateHttpPort", 80);
    // Without settings of its own, the connection probe goes to the update server itself, on the
    // same port as the update requests.
    const std::string probeHost =
        text::trim(updateIni.readString(kSection, "InternetTestHost", host));
    const long long probePort = updateIni.readInteger(kSection, "InternetTestPort", httpPort);
    std::string publicKey = text::trim(updateIni.readString(kSection, "UpdatePublicKey", ""));
    if (publicKey.empty())
        publicKey = updater::kShippedPublicKey;

    // Comes before the date is written, so a start without a connection does not use up the day's
    // test.
    if (!net::canConnect(probeHost, static_cast<int>(probePort), std::chrono::milliseconds(2000))) {
        return false;
    }
    if (!CheckAlways) {
        IniFile settings(options_.settingsFile);
        const auto today = today_();
        auto last = parseDate(settings.readString(kSection, "LastUpdateTest", ""));
        // Tests again only when today is later than the stored day. A missing or unreadable date
        // gives no value and lets the test run.
        if (last && !(std::chrono::sys_days(today) > std::chrono::sys_days(*last)))
            return false;
        // Written before the request: a failing test still counts as today's.
        settings.writeString(kSection, "LastUpdateTest", formatDate(today));
    }
    std::string base = "http://" + host;
    if (httpPort != 80)
        base += ":" + std::to_string(httpPort);
    base += "/DORV/" + urlPart + "/";
    const std::string answer = text::trim(net::httpGetText(base + "TestForUpdate.php"));
    const fs::path manifest = options_.programFolder / "Update.inf";
    // Without a local Update.inf the checksum stays empty, so any non-empty answer then counts as
    // an update.
    const std::string local = fs::exists(manifest) ? net::md5HexOfFile(manifest) : std::string();
    // Compared exactly: whatever else the server answers means an update.
    if (answer == local)
        return false;
    // Only a release signed by the installation's key is offered; an unsigned or
    // wrongly signed one throws its German reason and nothing is fetched.
    updater::signedManifestMd5(base + "Update/", publicKey);
    return true;
}

// True means that the updater is running and the client has to end. A failed test, a refusal or a
// failed start gives false, and start-up continues.
bool TdmTestPrgUpdate::ExistAndReadyForUpdate() {
    bool exists = false;
    try {
        exists = ExistUpdate(false);
    } catch (const std::exception& e) {
        // The start-up goes on without an update; the user learns why there was no test.
        dialogs_.notice(e.what());
        return false;
    }
    if (!exists)
        return false;
    if (!dialogs_.askYesNo(
            "Es gibt ein neues Update. Wollen Sie es jetzt herunterladen und installieren?")) {
        return false;
    }
    if (!StartUpdateProgramm())
        return false;
    // Set only after the updater has started. Without an application object this flag is the only
    // sign that the client should end.
    terminationRequested_ = true;
    if (app_)
        app_->Terminate();
    return true;
}

UnfinishedInstall CheckUnfinishedInstall(const fs::path& programFolder) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a journal that is a dangling link still counts
    // as present.
    if (!fs::exists(fs::symlink_status(programFolder / updater::kJournalName, ec)))
        return UnfinishedInstall::None;
    // The lock is tried only to see whether it can be had. The probe object ends with this block,
    // before FinishUnfinishedInstall starts the updater that needs the lock itself.
    try {
        // A YmoUpdate holds the installation while it works; its journal is then
        // the one of a running install, not of an interrupted one.
        updater::InstallationLock probe(programFolder);
    } catch (const updater::UpdateError&) {
        return UnfinishedInstall::UpdaterAtWork;
    }
    return UnfinishedInstall::Interrupted;
}

// False only when there is no journal. True tells the caller not to go on with this installation,
// even if YmoUpdate could not be started.
bool FinishUnfinishedInstall(const fs::path& programFolder, UpdateTestDialogs& dialogs,
                             UpdaterStarter& starter) {
    switch (CheckUnfinishedInstall(programFolder)) {
        case UnfinishedInstall::None:
            return false;
        case UnfinishedInstall::UpdaterAtWork:
            dialogs.notice(
                "YmoUpdate installiert gerade ein Update. Bitte starten Sie YMO-Client erst "
                "wieder, wenn es fertig ist.");
            return true;
        case UnfinishedInstall::Interrupted:
            break;
    }
    dialogs.notice(
        "Die Installation eines Updates wurde unterbrochen. Damit YMO-Client nicht mit "
        "alten und neuen Dateien gemischt läuft, schließt YmoUpdate die Installation jetzt "
        "ab; danach startet YMO-Client wieder.");
    // A failed start is reported but does not change the result, because the files may still be a
    // mixture of old and new.
    try {
        starter.start(programFolder / "YmoUpdate", programFolder);
    } catch (const std::exception& e) {
        dialogs.notice(
            "Das Update-Programm konnte nicht gestartet werden: " + std::string(e.what()) +
            "\r\nBitte starten Sie YmoUpdate selbst, bevor Sie YMO-Client wieder "
            "starten.");
    }
    return true;
}

// The result decides whether ExistAndReadyForUpdate requests the end of the client.
bool TdmTestPrgUpdate::StartUpdateProgramm() {
    const fs::path updater = options_.programFolder / "YmoUpdate";
    try {
        starter_.start(updater, options_.programFolder);
        return true;
    } catch (const std::exception& e) {
        // The client only ends when the updater is really running; else nobody would
        // bring the installation up to date or start the client again.
        dialogs_.notice("Das Update-Programm konnte nicht gestartet werden: " +
                        std::string(e.what()));
        return false;
    }
}

}  // namespace ymo::client
