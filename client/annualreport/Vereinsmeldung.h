#pragma once
// The club's two reports to its district: the annual report ("Hauptmeldung Verein")
// of all members of a year and the billing preview ("Nachmeldung Verein") of the new
// members not yet sent. Both assign every first member a fee class and a fee, count
// the members per class and hand everything to the form rfAbrechnungGauVerein,
// whose QR code carries the counts for the district's office.
//
// No window here: the print service shows the preview, tests read the PDF.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "client/print/TdmFRPrint.h"
#include "platform/db/Dataset.h"
#include "platform/db/Decimal.h"
#include "platform/db/Value.h"

namespace ymo::client::jahresmeldung {

// One fee class of the report with its counters.
struct TBeitragsKlassenRec {
    int BeitragsKlasseID = 0;
    std::string BeitragsKlasse;
    std::string BeitragsKlasseKurz;
    int AlterVon = 0;
    int AlterBis = 0;
    db::Decimal BeitragsSatzVoll{0, 2};
    db::Decimal BeitragsSatzHalb{0, 2};
    int BeitraegeVoll = 0;
    int BeitraegeHalb = 0;
};

// One first member of the report with the class and fee it was given.
struct TErstmitgliederAbrechnungsRec {
    std::string Vorname, Namen;
    std::optional<db::Date> Geburtsdatum;
    bool Geschlecht = false;
    std::string Passnummer, Strasse, PLZ, Ort;
    int BeitragsKlasseID = 0;
    std::string BeitragsKlasse, BeitragsKlasseKurz;
    db::Decimal Beitrag{0, 2};
    bool BeitragVoll = true;
    int VereinNr = 0;  // left 0 and empty by the club's reports
    std::string VereinName;
};

// The classes the report adds after the district's own ones.
constexpr int kKlasseBezahlt = -1;  // billed in the report year
constexpr int kKlasseFrei = 0;      // billed earlier, or a pass application that costs nothing

// The earliest year whose fee classes are looked for.
constexpr int kErstesBeitragsjahr = 2001;

class Vereinsmeldung {
  public:
    Vereinsmeldung(Tdm1& dm, TdmFRPrint& print);
    ~Vereinsmeldung();

    // The day the annual report of `jahr` is made out for: today within the current
    // year, the last day of any other year.
    static db::Date Stichtag(int jahr, const db::Date& heute);

    // Builds the annual report of `jahr` and hands it to the print service (preview,
    // or a PDF with rsPDF).
    void Jahresmeldung(int jahr, TReportSetup setup = rsPreview, const std::string& pdf = "");
    // "Abrechnungsvorschau": the title with today's date, then the billing preview.
    void acAbrechnungsVorschauVereinExecute(TReportSetup setup = rsPreview,
                                            const std::string& pdf = "");
    void Nachmeldung(TReportSetup setup = rsPreview, const std::string& pdf = "");
    // Fills the fee classes and the first members from an open first-member selection.
    void BeitragsklassenZuordnen(db::Dataset& erstmitglieder, const db::Date& stichtag);

    // The text of the report's QR code.
    std::string QRCode() const;
    // A field of the report's "frxVereinInfo" record; NULL where the report gives none.
    db::Value VereinInfo(const std::string& field) const;

    const std::string& Meldung() const { return meldung_; }
    const std::vector<TBeitragsKlassenRec>& BeitragsKlassen() const { return klassen_; }
    const std::vector<TErstmitgliederAbrechnungsRec>& Erstmitglieder() const { return erst_; }
    std::size_t Zweitmitglieder() const;
    std::string Absenderzeile, AnschriftName, AnschriftZusatz, AnschriftStr, AnschriftPLZOrt;

  private:
    void vereinLesen();
    void anschriftLesen();
    void drucken(TReportSetup setup, const std::string& pdf);
    TBeitragsKlassenRec* klasse(int id);

    Tdm1& dm_;
    TdmFRPrint& print_;
    std::string meldung_;
    int vereinNr_ = 0;
    std::string vereinName_;
    std::vector<TBeitragsKlassenRec> klassen_;
    std::vector<TErstmitgliederAbrechnungsRec> erst_;
    // The selections of the last run; joins and leavers only in the annual report.
    std::unique_ptr<db::Dataset> qErst_, qZweit_, qEintritte_, qAustritte_;
    std::optional<std::int64_t> weiblich_, bis27_;
};

}  // namespace ymo::client::jahresmeldung
