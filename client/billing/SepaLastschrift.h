#pragma once
// The direct-debit run of one document kind: the creditor accounts of the own
// organisation, the earliest execution date, one debit per open invoice whose
// addressee has a valid mandate for the invoice's account, the CSV for the converter,
// the converter run with the installed Lastschrift.ini, the check of its answer, the
// package number in the result protocol, and after the user's Yes the archive, the
// marked invoices and the used mandates.
//
// No window here: questions, notices, the protocol preview and opening a file go
// through SepaDialoge, so tests drive the whole run with the real converter.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "client/core/YmoDefs.h"
#include "platform/db/Dataset.h"
#include "platform/db/Decimal.h"

namespace ymo::client::billing {

enum TSepaMandatsTyp { mtNurMitgliedsbeitraege = 0, mtSonmstiges = 1, mtAlles = 2 };

struct TBankDaten {
    std::string Inhaber, Ort, Bank, KTO, BLZ, BIC, IBAN, CI;
};

struct TSEPALastschriftRecord {
    std::int64_t ID = 0;  // BELEGID
    std::string AbsenderKontoInhaber, AbsenderBLZ, AbsenderKTO, AbsenderBIC, AbsenderIBAN,
        AbsenderCI, Verwendungszweck, EmpfaengerKontoInhaber, EmpfaengerBLZ, EmpfaengerKTO,
        EmpfaengerBIC, EmpfaengerIBAN, EmpfaengerMandatsNr;
    int EmpfaengerSeq = 1;
    std::int64_t EmpfaengerMandatID = 0;
    db::Date EmpfaengerMandatGueltigAb;
    db::Decimal Betrag;
};
using TSEPALastschriftArray = std::vector<TSEPALastschriftRecord>;

// Why `ci` is no SEPA creditor identifier (German text), empty when it is one: two
// letters of the country, two check digits, three letters or digits of the business
// code, then the national identifier (eleven digits in Germany); the check digits
// by ISO 7064 MOD 97-10 over the national identifier and the country, as an IBAN's.
std::string GlaeubigerIdFehler(const std::string& ci);
// The stored form of an entered creditor identifier: without blanks, upper case.
std::string GlaeubigerIdNormiert(const std::string& ci);

// A count as the converter's log writes it ("7", "1.000", "12.345"); -1 for any
// other text.
long AnzahlDesKonverters(const std::string& text);

// "OOFF", "FRST", "RCUR", "FNAL"; empty for any other value.
std::string MandatSeqText(int seq);
// One line of the converter's CSV (26 fields, standard layout 1). Text fields lose
// ";" and line breaks, so no column ever shifts; amounts are written with "," and
// dates as ddMMyyyy whatever the locale.
std::string LastschriftZeile(const TSEPALastschriftRecord& r, const db::Date& ausfuehrenAm);

struct SepaDialoge {
    std::function<bool(const std::string&)> frage;             // Yes/No; false for No
    std::function<void(const std::string&)> hinweis;           // information with beep
    std::function<void(const std::string&)> fehler;            // error box
    std::function<void(int paketNr)> vorschau;                 // protocol preview
    std::function<void(const std::filesystem::path&)> oeffne;  // shell open
};

class TdmSEPALastschrift {
  public:
    TdmSEPALastschrift(Tdm1& dm, SepaDialoge dialoge,
                       std::chrono::milliseconds zeitLimit = std::chrono::seconds(300));

    void setBelegTyp(TBelegTyp t) { belegTyp_ = t; }
    TBelegTyp BelegTyp() const { return belegTyp_; }

    // The creditor accounts by level (columns IBAN, BIC, KONTOINHABER, BANKNAME).
    db::Dataset& qrAbsenderBank() { return qrAbsender_; }
    void OpenAbsenderBank();

    // Always true; the earliest execution date from today and the clock's hour.
    bool GetNextAusfuehrDatum(TSepaMandatsTyp typ, db::Date& AusfuehrenAm);
    // The debits of the open invoices; false (after a message) when there is no
    // creditor account or no debit.
    bool BuildSEPALastschriftArray(TSepaMandatsTyp typ);
    // Build, then run. True when the run was confirmed and completed.
    bool CreateSEPALastschrift(TSepaMandatsTyp typ, const db::Date& AusfuehrenAm);
    bool RunSEPALastschrift(const db::Date& AusfuehrenAm);

    // The pieces of a run.
    std::filesystem::path SepaFolder() const;
    void WriteLastschriftIni(const std::filesystem::path& csv);
    bool WriteLastschriftCsv(const std::filesystem::path& csv, const db::Date& ausfuehrenAm);
    bool CheckLastschriftLog(const std::filesystem::path& xml);
    bool RewriteResultProtocolHeading(int n);
    std::filesystem::path ArchiveLastschriftFiles(const std::filesystem::path& csv);

    TSEPALastschriftArray SEPALastschriftArray;
    int SepaPaketNr = 0;

    static constexpr const char* kErgebnis = "ErgebnisLast.txt";
    static constexpr const char* kLog = "LastschriftLogFile.log";
    static constexpr const char* kFehler = "LastschriftFehler.txt";

  private:
    struct Mandat {
        db::Value id, kontoinhaber, mandatnr, seq, gueltigVon;
    };
    bool checkMandate(TSepaMandatsTyp typ, const std::vector<db::Value>& beleg, Mandat& m);
    std::vector<std::vector<db::Value>> offeneBelege();
    void markiere(const db::Date& ausfuehrenAm);

    Tdm1& dm_;
    SepaDialoge dlg_;
    std::chrono::milliseconds zeitLimit_;
    TBelegTyp belegTyp_ = btRechnung;
    db::Dataset qrAbsender_;
};

}  // namespace ymo::client::billing
