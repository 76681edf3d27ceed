#pragma once
// Taking data over from the older member program's Access database into the local
// database: the steps, each switchable, and the look-ups they share. Window-free:
// the import window and the one-club import drive it, tests call it directly.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "platform/access/AccessDatabase.h"

namespace ymo::client::importdorv {

class ImportDORVwin {
  public:
    ImportDORVwin(Tdm1& dm, access::AccessOpener opener);

    // Path of the Access database every step reads.
    std::string AccDbFilename;
    // Receives every log line (the window's log page); all lines are kept in Lines too.
    std::function<void(const std::string&)> Memo;
    std::vector<std::string> Lines;
    // Whether the officials step writes its detail and error-count lines.
    bool Log = true;
    // Member type the members of other branches get; none: that step does nothing.
    std::optional<int> SchwarzMitgliedsTyp;
    // The members of other branches are taken over by their own step in this run, so
    // the member bank step does not count their rows as missing.
    bool SchwarzeImLauf = false;

    // What was not taken over, by kind; each such row is named in the log.
    enum class Art { Mitglied, Bankdaten, Sonstige };
    struct Fehlzahlen {
        int Mitglieder = 0;
        int Bankdaten = 0;
        int Sonstige = 0;
        int summe() const { return Mitglieder + Bankdaten + Sonstige; }
    };
    Fehlzahlen Fehler;
    void zaehle(Art art);
    // "Nicht übernommen: ..." with the counts, empty when everything was taken over.
    std::string fehlerText() const;

    // Whether the database has the additional-field table (read access only).
    bool probe();

    // The options of the window, all ticked at first.
    struct Optionen {
        bool BankdatenMitglieder = true;
        bool BankdatenVereine = true;
        bool Zusatzfelder = true;
        bool SpartenfremdeMitglieder = true;
        bool Interessen = true;
        bool Ehrungen = true;
        bool EintrittsDatum = true;
        bool Historie = true;
        bool Funktionaere = true;
        bool Preislisten = true;
    };
    // Probe and the steps in their order, each as its option, the probe and the
    // organisation level allow; ends with "Importvorgang abgeschlossen.".
    void run(const Optionen& o);

    void importBankdatenMitglieder();
    void importBankdatenVereine();
    void importZusatzfelder();
    void importSchwarzeMitglieder();
    void importInteressen();
    void importEhrungen();
    void importEintrittsDatum();
    void importHistorie();
    void importFunktionaere();
    void importPreislisten();

    // Shared look-ups. Pass numbers below 1000 are placeholders that stand for no pass.
    struct Mitgliedschaft {
        std::int64_t MitgliedschaftID = 0;
        std::int64_t PersonID = 0;
    };
    Mitgliedschaft getMitIdByPassNr(int VereinID, const db::Value& PassNr);
    std::int64_t getPersonIDbyPassNr(const db::Value& PassNr);
    int getVereinIDbyNr(const db::Value& VereinNr);  // 0 when none

    void insertZusatzfeld(int ZusatzfeldTypID, const db::Value& text,
                          std::int64_t MitgliedschaftID);
    void writeBankdatenMitglied(const access::AccessRow& row, std::int64_t MitgliedschaftID);
    // A contact when its text without surrounding blanks is not empty: one per
    // person and type (update or insert), or, for the one-club import, a plain insert.
    void insertKontakt(const db::Value& text, int KontaktTyp, std::int64_t PersonID,
                       bool onePerType = true);

    void log(const std::string& line);

    // A whole table of the database (opened for this read only).
    access::AccessRows readTable(const std::string& table);
    // One row's work with its own savepoint: a failure undoes the row's writes, logs
    // the line, counts the row as not taken over and goes on.
    void row(const std::function<void()>& work,
             const std::function<std::string(const std::string&)>& failureLine,
             Art art = Art::Sonstige);

  private:
    // The step frame: start line, one transaction, end line and an empty line.
    void step(const std::string& start, const std::string& end, const std::function<void()>& body);
    std::string bankName(const db::Value& bic);
    db::Timestamp now() const;
    db::Date today() const { return now().date; }
    // Update-one-or-insert of a bank-data row of a membership or a club.
    void writeBankRow(bool verein, std::int64_t key, const db::Value& iban, const db::Value& bic,
                      const db::Value& mandatNr, const db::Value& mandatName,
                      const db::Value& bankname, const db::Value& mandatDatum,
                      const db::Value& seq);
    std::int64_t findFunktionaerPerson(const access::AccessRow& r, bool vereinsEbene);
    void writeAmt(const std::string& table, const std::string& orgColumn, int orgId,
                  const std::string& typColumn, std::int64_t typ, std::int64_t personId);

    Tdm1& dm_;
    access::AccessOpener opener_;
    std::map<std::string, std::string> banken_;
    bool bankenRead_ = false;
};

// The older program's contact columns and their contact types, in writing order.
struct KontaktSpalte {
    const char* spalte;
    int typ;
};
inline constexpr KontaktSpalte kKontaktSpalten[] = {{"Tel_Privat", 1}, {"Tel_Dienst", 5},
                                                    {"Fax_Privat", 3}, {"Fax_Dienst", 7},
                                                    {"Tel_Mobil", 2},  {"EMail_Adresse", 4}};

// Helpers on Access values.
std::int64_t intValue(const db::Value& v, std::int64_t def = 0);  // a number of any form
db::Value datePart(const db::Value& v);                           // null stays null
bool afterDayZero(const db::Value& v);                            // date part after 30.12.1899
bool emptyText(const db::Value& v);                               // null or ""
std::string trimmed(const std::string& s);                        // without surrounding blanks
std::string numberText(const db::Value& v);                       // integers plain, null empty

}  // namespace ymo::client::importdorv
