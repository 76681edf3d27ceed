/*
 * Turns bank codes and account numbers into IBAN and BIC by passing them through files to an
 * external program. ConvertSEPAArray drives the exchange: it takes the lock, writes the list from
 * a working copy, removes the old answer, runs the program under a time limit, reads the new
 * answer and only then hands the copy to the caller. GetBICByIBAN is the same path for a single
 * record cut out of an IBAN. An exchange that breaks down is reported by TKonvertFehler, whereas
 * an account the converter rejects comes back as a record with Gueltig false, a code and its text.
 */
#include "client/core/TdmSEPA.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>

#include "client/core/VitLibXE.h"
#include "platform/proc/Process.h"
#include "platform/text/Text.h"

namespace ymo::client {

namespace fs = std::filesystem;

namespace {

// Bank codes and account numbers compare as numbers: the converter writes the
// account without the leading zeros the IBAN carries.
std::string ohneFuehrendeNullen(const std::string& s) {
    // "0001234567" becomes "1234567". A text of zeros only becomes empty and so compares equal to
    // an empty one.
    const std::string t = ymo::text::trim(s);
    const size_t p = t.find_first_not_of('0');
    return p == std::string::npos ? std::string() : t.substr(p);
}

}  // namespace

// The lock hangs on the open descriptor, not on the existence of the file, so a Konvert.lock left
// behind blocks nobody. O_CLOEXEC keeps the descriptor out of the started converter; an inherited
// one would hold the lock on after the destructor has closed ours.
TKonvertSperre::TKonvertSperre(const fs::path& sepaFolder) {
    const fs::path datei = sepaFolder / "Konvert.lock";
    fd_ = ::open(datei.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw TKonvertFehler("Die Sperrdatei " + datei.string() +
                             " kann nicht angelegt werden. Das Umwandlungsprogramm „Zahllauf“ "
                             "konnte nicht gestartet werden.");
    // LOCK_EX waits until the current holder is finished; a signal arriving meanwhile ends the
    // call with EINTR, and the wait is then resumed.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Closing the descriptor gives up the lock. The file stays, because deleting it could leave two
// clients locking two different files of the same name.
TKonvertSperre::~TKonvertSperre() {
    ::close(fd_);
}

std::string KonvertFehlerText(const std::string& Code) {
    // Keyed by number, so "1" and "01" find the same text.
    static const std::map<int, const char*> texte = {
        {0, ""},
        {1,
         "Umstellung war erfolgreich, die Kontonummer wurde bei der Berechnung ersetzt (z.B. "
         "Spendenkonto)."},
        {10, "Bankleitzahl (Feld 5b) ungültig"},
        {11,
         "Aufbau Kontonummer (Feld 5c) falsch, z.B. auf Grund der gemeldeten "
         "Prüf-ziffernrechnung."},
        {12,
         "Das Kreditinstitut hat die Bankleitzahl nicht für die Ermittlung der IBAN "
         "freige-geben."},
        {13,
         "Die gemeldete Bankleitzahl ist zur Löschung vorgemerkt und wurde durch die "
         "Nachfolgebankleitzahl ausgetauscht."},
        {14,
         "Die IBAN wurde auf der Basis einer zur Löschung vorgemerkten Bankleitzahl ermittelt. "
         "Es liegt keine Nachfolgebankleitzahl vor."},
        {15, "Für die Berechnung wurde eine Nachfolge-Bankleitzahl verwendet."},
        {16,
         "Die Bankleitzahl wird von der Deutschen Bundesbank gelöscht. In der nächsten Ausgabe "
         "des Bankleitzahlenbestandes wird diese Bankleitzahl nicht mehr enthalten sein."},
        {23, "Für die übergebene Bankleitzahl kann kein BIC ermittelt werden."},
        {40,
         "Konto ist kein Konto der umstellenden Stelle (gem. Feld 5 oder 5b). eine Umstellung "
         "ist nicht erfolgt."},
        {49,
         "Die Umwandlung von BLZ und Kontonummer in eine IBAN wurde durchgeführt. Hierzu wurden "
         "aber Erfahrungswerte verwendet. Die Wahrscheinlichkeit einer korrekten Umwandlung ist "
         "zwar hoch aber nicht garantiert. Bitte überprüfen Sie das Ergebnis."},
        {50,
         "Für diese Bankleitzahl kann keine IBAN ermittelt werden. Bitte fragen Sie bei der "
         "kontoführenden Stelle nach."},
        {51,
         "Die errechnete IBAN kann verwendet werden. Da das Ergebnis nicht eindeutig ist, wird "
         "empfohlen beim Kunden nachzufragen."}};
    const std::string t = ymo::text::trim(Code);
    // At most nine digits reach std::stoi: 999999999 still fits an int, so the conversion cannot
    // overflow, and signs or letters never get that far.
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
        return "Unbekanter Fehler!";
    const auto it = texte.find(std::stoi(t));
    return it == texte.end() ? "Unbekanter Fehler!" : it->second;
}

void SplitGermanIBAN(const std::string& IBAN, std::string& BLZ, std::string& KTO) {
    BLZ.clear();
    KTO.clear();
    if (IBAN.rfind("DE", 0) != 0)
        return;
    // In DE89370400440532013000 the bank code is the eight characters from position 4 (37040044)
    // and the account the ten from position 12 (0532013000). The length checks keep substr from
    // throwing on a short text, which yields a partial or empty result instead.
    const std::string a = OnlyAlphaNum(IBAN);
    if (a.size() > 4)
        BLZ = a.substr(4, 8);
    if (a.size() > 12)
        KTO = a.substr(12, 10);
}

TdmSEPA::TdmSEPA(fs::path programFolder, std::chrono::milliseconds timeLimit)
    : programFolder_(std::move(programFolder)), timeLimit_(timeLimit) {}

// The position of a line is its only link to the record, as the ID is not sent; the order of Items
// must therefore stay the same until the answer is read.
void TdmSEPA::WriteKonvertCsv(const TSEPAArray& Items) {
    std::vector<std::string> zeilen;
    for (const TSEPARecord& r : Items)
        zeilen.push_back(r.BLZ + ";" + r.KTO + ";" + r.BIC + ";" + r.IBAN + ";");
    // Complete or not at all: the converter must never read half a list.
    const fs::path ziel = SepaFolder() / "Konvert.csv";
    // The temporary file lies in the same folder so that the rename stays within one file system
    // and replaces an older Konvert.csv in one step.
    const fs::path tmp = SepaFolder() / "Konvert.csv.tmp";
    ymo::text::writeLines(tmp, zeilen);
    fs::rename(tmp, ziel);
}

void TdmSEPA::ReadConvertedCsv(TSEPAArray& Items) {
    const fs::path datei = SepaFolder() / "Converted.csv";
    if (!fs::exists(datei))
        throw TKonvertFehler(kKonverterOhneAntwort);
    std::vector<std::string> zeilen;
    try {
        zeilen = ymo::text::readLines(datei);
    } catch (const std::exception&) {
        throw TKonvertFehler(kKonverterOhneAntwort);
    }
    TSplitFields f;
    // Stops at the shorter of the two lists. Records without an answer line keep the values they
    // came with.
    for (size_t i = 0; i < zeilen.size() && i < Items.size(); ++i) {
        TSEPARecord& r = Items[i];
        SplitString(zeilen[i], f, ';');
        // A line answers its record only when it names the same account; anything
        // else (a shorter answer, a line of another run) must not hand this account
        // somebody else's bank.
        const bool passt = ohneFuehrendeNullen(f[5]) == ohneFuehrendeNullen(r.BLZ) &&
                           ohneFuehrendeNullen(f[6]) == ohneFuehrendeNullen(r.KTO);
        // Callers must test Gueltig, not Fehler: a "00" line that names another account lands in
        // the else branch, where the text for "00" is empty.
        if (f[11] == "00" && passt) {
            r.Gueltig = true;
            r.newBankName = f[2];
            r.BLZ = f[5];
            r.KTO = f[6];
            r.newBIC = f[8];
            r.newIBAN = f[9];
        } else {
            r.Gueltig = false;
            r.Fehlercode = f[11];
            r.Fehler = KonvertFehlerText(f[11]);
        }
    }
}

void TdmSEPA::ConvertSEPAArray(TSEPAArray& Items) {
    const fs::path sepa = SepaFolder();
    const fs::path programm = sepa / "Zahllauf";
    if (!fs::is_regular_file(programm))
        throw TKonvertFehler(kKonverterFehlt);
    fs::create_directories(sepa / "Temp");
    // Held until the function returns, because writing the list, deleting the old answer, the run
    // and the reading must all belong to one client.
    TKonvertSperre sperre(sepa);

    TSEPAArray arbeit = Items;
    WriteKonvertCsv(arbeit);
    // Has to happen before the run: a Converted.csv from an earlier run would otherwise pass for
    // the answer when the converter writes none. A missing file is no error here.
    fs::remove(sepa / "Converted.csv");

    proc::Command cmd;
    cmd.program = programm;
    cmd.arguments = {(sepa / "Konvert.ini").string()};
    cmd.workingFolder = sepa;
    std::optional<int> ende;
    try {
        // The callback keeps the user interface responding during the wait. An empty result means
        // that the time limit ran out.
        ende = proc::runAndWaitAtMost(cmd, timeLimit_, [] { uiServices().processEvents(); });
    } catch (const proc::StartError&) {
        throw TKonvertFehler(kKonverterFehlt);
    }
    if (!ende)
        throw TKonvertFehler(kKonverterZuLangsam);
    if (*ende != 0)
        throw TKonvertFehler(kKonverterFehlgeschlagen);
    ReadConvertedCsv(arbeit);
    // Reached only when nothing has thrown, which is what leaves the caller's records untouched on
    // failure.
    Items = std::move(arbeit);
}

bool TdmSEPA::GetBICByIBAN(const std::string& IBAN, std::string& BIC, std::string& BankName) {
    BIC.clear();
    BankName.clear();
    // The country is recognised in either case; the bank code and account only in
    // an IBAN written as IBANs are written, so "de…" converts nothing and is false.
    const std::string iban = ymo::text::trim(IBAN);
    // An empty or one-letter IBAN also ends here with true and empty results, since it does not
    // begin with the German country code.
    if (ymo::text::asciiUpper(iban.substr(0, 2)) != "DE")
        return true;
    TSEPAArray items(1);
    SplitGermanIBAN(iban, items[0].BLZ, items[0].KTO);
    ConvertSEPAArray(items);
    BIC = items[0].newBIC;
    BankName = items[0].newBankName;
    return items[0].Gueltig;
}

}  // namespace ymo::client
