#pragma once
// IBAN and BIC through the batch converter: the client has no bank-code data of its
// own, so it writes the accounts into SEPA/Konvert.csv, runs Zahllauf in the SEPA
// folder with the installed Konvert.ini and reads SEPA/Converted.csv back, one line
// per account in the same order.
//
// One conversion at a time per installation: the files of the exchange have fixed
// names, so a lock file in the SEPA folder keeps two clients from reading each
// other's answers.

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ymo::client {

struct TSEPARecord {
    int ID = 0;  // the caller's own number
    std::string BLZ;
    std::string KTO;
    std::string IBAN;
    std::string BIC;
    std::string BankName;
    std::string newIBAN;
    std::string newBIC;
    std::string newBankName;
    bool Gueltig = false;
    std::string Fehlercode;
    std::string Fehler;
};
using TSEPAArray = std::vector<TSEPARecord>;

// The conversion could not run (converter missing, failed, too slow, no answer);
// carries the German text for the user.
class TKonvertFehler : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kKonverterFehlt =
    "Das Umwandlungsprogramm „Zahllauf“ wurde im Ordner SEPA nicht gefunden. Der BIC konnte "
    "nicht ermittelt werden.";
inline constexpr const char* kKonverterFehlgeschlagen =
    "Das Umwandlungsprogramm „Zahllauf“ ist mit einem Fehler beendet worden. Der BIC konnte "
    "nicht ermittelt werden.";
inline constexpr const char* kKonverterZuLangsam =
    "Das Umwandlungsprogramm „Zahllauf“ hat nicht rechtzeitig geantwortet und wurde beendet. "
    "Der BIC konnte nicht ermittelt werden.";
inline constexpr const char* kKonverterOhneAntwort =
    "Das Umwandlungsprogramm „Zahllauf“ hat keine Ergebnisdatei „Converted.csv“ geschrieben. "
    "Der BIC konnte nicht ermittelt werden.";

// The installation's converter lock, held for the length of one converter run: the
// IBAN conversion and the direct-debit run share the SEPA folder, so sessions that
// share one program folder take turns and none reads another's files.
class TKonvertSperre {
  public:
    explicit TKonvertSperre(const std::filesystem::path& sepaFolder);
    ~TKonvertSperre();
    TKonvertSperre(const TKonvertSperre&) = delete;
    TKonvertSperre& operator=(const TKonvertSperre&) = delete;

  private:
    int fd_;
};

// The client's text of a converter result code; "00" (converted) has none.
std::string KonvertFehlerText(const std::string& Code);

// Bank code and account of a German IBAN ("DE" exactly, upper case); both empty
// for any other.
void SplitGermanIBAN(const std::string& IBAN, std::string& BLZ, std::string& KTO);

class TdmSEPA {
  public:
    // `programFolder` holds the SEPA folder; a run longer than `timeLimit` is ended.
    explicit TdmSEPA(std::filesystem::path programFolder,
                     std::chrono::milliseconds timeLimit = std::chrono::seconds(120));

    // Converts the records in place (one converter run for all). Throws
    // TKonvertFehler when there is no answer; records are then unchanged.
    void ConvertSEPAArray(TSEPAArray& Items);

    // BIC and bank name of a German IBAN: true with both when the converter accepted
    // it, false when it did not. Any other country: true with both empty, and the
    // converter is not started. Throws TKonvertFehler as ConvertSEPAArray.
    bool GetBICByIBAN(const std::string& IBAN, std::string& BIC, std::string& BankName);

    std::filesystem::path SepaFolder() const { return programFolder_ / "SEPA"; }

  private:
    void WriteKonvertCsv(const TSEPAArray& Items);
    void ReadConvertedCsv(TSEPAArray& Items);

    std::filesystem::path programFolder_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace ymo::client
