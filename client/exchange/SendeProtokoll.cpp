// The send protocol of an upward package: what left for the organisation above, as a
// PDF in the export archive.

#include <cstdio>

#include "client/exchange/TdmComm.h"
#include "client/exchange/TdmProtokolle.h"
#include "platform/db/Dataset.h"
#include "platform/report/DataSources.h"
#include "platform/report/Document.h"
#include "platform/report/Report.h"

namespace ymo::exchange {

namespace db = ymo::db;
namespace fs = std::filesystem;

// The rows are chosen by UEBERTRAGEN = 1, not by PaketID, which only reaches the log, the report
// variable and the file name. The flags must therefore still be set when this runs.
void WriteSendePaketProtokoll(TdmComm& comm, int PaketID) {
    comm.CommLogEvent("WriteHoeherProtokoll für PaketID " + std::to_string(PaketID));
    const db::Timestamp now = comm.Now();
    char month[16];
    // March 2024 gives "2024_03"; the zero padding keeps the folders in order of time when sorted
    // by name.
    std::snprintf(month, sizeof month, "%04d_%02d", now.date.year, now.date.month);
    const fs::path folder = comm.ExeDir() / "Archiv" / "Export" / "Protokolle" / month;
    // Existing folders are no error. This runs before the login check, so the folder can exist
    // without a PDF.
    fs::create_directories(folder);

    int absenderNr = 0;
    std::string absenderName;
    if (!comm.DALClientYMO().GetCurrentLoginInfo(comm.LizenzRec(), absenderNr, absenderName))
        return;

    db::Connection& c = comm.DALClientYMO().connection();
    db::Dataset mitgliedschaften(c), passdaten(c), passdatenZV(c);
    // A person with two memberships of type 0 appears twice, one with none not at all. The club's
    // number and name come from ERSTVEREINID, not from the membership's VEREINID, and stay null if
    // no club matches.
    mitgliedschaften.setSql(
        "SELECT M.MITGLIEDSCHAFTID, M.VEREINID, M.PERSONID, M.TRANSFERID, M.EINTRITTVEREIN, "
        "M.AUSTRITTVEREIN, P.ERSTVEREINID, P.TITEL, P.NAMEN, P.VORNAME, P.GESCHLECHT, "
        "P.GEBURTSDATUM, P.STRASSE, P.LANDESKENNZEICHEN, P.PLZ, P.ORT, V.VEREINNR, V.VEREINNAME "
        "FROM PERSONEN P "
        "JOIN MITGLIEDSCHAFTEN M ON M.PERSONID = P.PERSONID AND M.MITGLIEDSTYPID = 0 "
        "LEFT JOIN VEREINE V ON V.VEREINID = P.ERSTVEREINID "
        "WHERE P.UEBERTRAGEN = 1 ORDER BY P.NAMEN, P.VORNAME, M.MITGLIEDSCHAFTID");
    passdaten.setSql(
        "SELECT PASSDATENID, PASSSTATUS, ANTRAGSTYP, NAMEN, VORNAME, GEBURTSDATUM, PASSNUMMER, "
        "GUELTIGVON, GUELTIGBIS FROM PASSDATEN WHERE UEBERTRAGEN = 1 "
        "ORDER BY NAMEN, VORNAME, PASSDATENID");
    // The join to PASSDATEN limits the entries to passes in the query above; the left joins keep
    // entries without a matching discipline or club.
    passdatenZV.setSql(
        "SELECT Z.PASSDATENID, D.DISZIPLINNR, D.DISZIPLIN, V.VEREINNR, V.VEREINNAME "
        "FROM PASSDATENZV Z JOIN PASSDATEN PD ON PD.PASSDATENID = Z.PASSDATENID "
        "LEFT JOIN DISZIPLINEN D ON D.DISZIPLINID = Z.DISZIPLINID "
        "LEFT JOIN VEREINE V ON V.VEREINID = Z.VEREINID "
        "WHERE PD.UEBERTRAGEN = 1 ORDER BY Z.PASSDATENID, Z.PASSDATENZVID");
    mitgliedschaften.open();
    passdaten.open();
    passdatenZV.open();

    ymo::report::Report report(
        ymo::report::Template::load(comm.ExeDir() / "frReports" / "prSendePaketProtokoll.xml"));
    ymo::report::DatasetSource m(mitgliedschaften), p(passdaten), z(passdatenZV);
    report.addDataSource("Mitgliedschaften", m);
    report.addDataSource("Passdaten", p);
    report.addDataSource("PassdatenZV", z);
    report.setVariable("AbsenderNr", absenderNr);
    report.setVariable("AbsenderName", absenderName);
    report.setVariable("PaketNr", PaketID);
    report.setToday(now.date);
    // Asked only once data and variables are in place; if it returns true, no PDF is written.
    if (comm.ProtokollEntwerfen(report, "prSendePaketProtokoll"))
        return;
    // Package 7 from sender 12 becomes "Sendepaket_7_12.pdf".
    ymo::report::writePdf(report.prepare(), folder / ("Sendepaket_" + std::to_string(PaketID) +
                                                      "_" + std::to_string(absenderNr) + ".pdf"));
}

}  // namespace ymo::exchange
