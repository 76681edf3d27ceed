#pragma once
// The birthday list: the members of one club who reach one of a list of ages in the
// current calendar year, with address and phone numbers. The query and the CSV file
// live here, without a window, on a clock the caller gives, so tests pin the day.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"
#include "platform/db/Value.h"

namespace ymo::client::auswertung {

// The items of the radio group "Mitglieder", in its order (the stored item index).
enum class MitgliederStatus { nurAktive = 0, alleMitglieder = 1, nurAusgetretene = 2 };

inline constexpr const char* kStandardGeburtstage = "10,20,30,40,50,60,70,80,90,100,110";
inline constexpr const char* kGeburtstageUngueltig =
    "Ungültiges Format für die Geburtstage. Bitte eine Komma getrennte Liste der Geburtstage "
    "angeben.";

// Whether the whole text fits the mask \d+(\s*,\s*\d+)* (no blank before the first
// number or after the last one, no empty entry).
bool PasstGeburtstageMaske(const std::string& text);
// The ages of the text; throws std::invalid_argument with kGeburtstageUngueltig
// when it does not fit the mask (a leading blank included: the mask has room for
// none). An age too large for any birth year stays in the list and finds nobody.
std::vector<std::int64_t> LeseGeburtstage(const std::string& text);

// The columns of the list, in the order of the CSV file and the report's dataset.
const std::vector<std::string>& GeburtstagsListeSpalten();

class GeburtstagsListe {
  public:
    using Clock = std::function<db::Date()>;
    GeburtstagsListe(db::Connection& connection, Clock heute);

    // Reads the club whose number the text is and its members of the given ages
    // and status. A text that is no number or no club's number gives an empty list.
    void erstellen(const std::string& vereinNr, MitgliederStatus status,
                   const std::vector<std::int64_t>& alter);
    void schliessen();

    // The rows (report dataset "frxGeburtstagsListe") and the club ("frxVerein").
    db::Dataset& zeilen() { return zeilen_; }
    db::Dataset& verein() { return verein_; }

  private:
    db::Connection& conn_;
    Clock heute_;
    db::Dataset zeilen_;
    db::Dataset verein_;
};

// The list as the bytes of the CSV file: Windows-1252, every column name and every
// value followed by ";", CR LF after every record; the sex as "M"/"W", dates as
// dd.MM.yyyy, null as nothing; ";" and line breaks inside a value become a blank.
std::string GeburtstagsListeCsv(db::Dataset& zeilen);
// Writes the file under a temporary name in its folder and renames it, so the file
// is either the former or the complete new one.
void SchreibeGeburtstagsListeCsv(db::Dataset& zeilen, const std::filesystem::path& datei);

inline constexpr const char* kCsvDatei = "GeburtstagsListe.csv";
inline constexpr const char* kPdfDatei = "GeburtstagsListe.pdf";
inline constexpr const char* kArchivOrdner = "Auswertungen";

// The dialog's choices kept between runs: Auswertungen.ini in the program folder,
// under the dialog's name.
struct AuswertungenEinstellungen {
    MitgliederStatus status = MitgliederStatus::nurAktive;
    std::string geburtstage = kStandardGeburtstage;
};
AuswertungenEinstellungen LadeAuswertungenEinstellungen(const std::filesystem::path& programDir);
void SpeichereAuswertungenEinstellungen(const std::filesystem::path& programDir,
                                        const AuswertungenEinstellungen& e);

}  // namespace ymo::client::auswertung
