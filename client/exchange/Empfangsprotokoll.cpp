// The receive protocol: what a package brought into the pool, as a PDF in the archive.

#include <cstdio>

#include "client/exchange/PostfachDownload.h"
#include "platform/db/Dataset.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/report/DataSources.h"
#include "platform/report/Report.h"

namespace ymo::exchange {

namespace db = ymo::db;
namespace fs = std::filesystem;

namespace {

// The package's persons with their memberships and their first club.
constexpr const char* kIPMitgliedschaften =
    "SELECT P.ERSTVEREINID, M.VEREINID, P.POOLPAKETID, M.EINTRITTVEREIN, M.AUSTRITTVEREIN, "
    "V.VEREINNR, V.VEREINNAME, P.TITEL, P.NAMEN, P.VORNAME, P.GESCHLECHT, P.GEBURTSDATUM, "
    "P.STRASSE, P.LANDESKENNZEICHEN, P.PLZ, P.ORT "
    "FROM IPPERSONEN P "
    "LEFT JOIN IPMITGLIEDSCHAFTEN M ON M.POOLPAKETID = P.POOLPAKETID AND M.PERSONID = P.PERSONID "
    "LEFT JOIN VEREINE V ON V.VEREINID = P.ERSTVEREINID "
    "WHERE P.POOLPAKETID = :POOLPAKETID ORDER BY P.NAMEN, P.VORNAME, P.PERSONID";
// PASSDATENID as the last sort key gives passes with equal names a fixed order.
constexpr const char* kIPPassdaten =
    "SELECT PASSDATENID, PASSSTATUS, ANTRAGSTYP, NAMEN, VORNAME, GEBURTSDATUM, PASSNUMMER, "
    "GUELTIGVON, GUELTIGBIS FROM IPPASSDATEN WHERE POOLPAKETID = :POOLPAKETID "
    "ORDER BY NAMEN, VORNAME, PASSDATENID";
// Every second-club entry of the package; the report picks those of the current pass.
constexpr const char* kIPPassdatenZV =
    "SELECT Z.PASSDATENID, D.DISZIPLINNR, D.DISZIPLIN, V.VEREINNR, V.VEREINNAME "
    "FROM IPPASSDATENZV Z "
    "LEFT JOIN DISZIPLINEN D ON D.DISZIPLINID = Z.DISZIPLINID "
    "LEFT JOIN VEREINE V ON V.VEREINID = Z.VEREINID "
    "WHERE Z.POOLPAKETID = :POOLPAKETID ORDER BY Z.PASSDATENID, D.DISZIPLINNR";

}  // namespace

// Reads the package's head row, feeds three datasets into the report template and returns the path
// of the PDF written. An empty path means that no file was made: the package is unknown, has no
// number, or entwurf returned true. A missing template throws instead.
fs::path PrintEmpfangPaketProtokoll(db::Connection& c, int PoolPaketID, const fs::path& programDir,
                                    const db::Date& today, const ProtokollEntwurf& entwurf) {
    db::Statement head(c,
                       "SELECT POSTFACHPAKETID, ABSENDERNR, ABSENDERNAME FROM POOLPAKETE "
                       "WHERE POOLPAKETID = :ID");
    head.set("ID", PoolPaketID);
    head.execute();
    if (!head.fetch())
        return {};
    // Taken as values before the statement is closed, since they are needed again for the report
    // variables and the file name.
    const db::Value paketNr = head.value(0), absenderNr = head.value(1),
                    absenderName = head.value(2);
    head.close();
    // Null and 0 both count as no package number, and such a package gets no protocol.
    if (paketNr.isNull() || paketNr.asInt64() == 0)
        return {};

    const fs::path tpl = programDir / "frReports" / "prEmpfangPaketProtokoll.xml";
    // Without its template the protocol would be an empty page: refused instead.
    if (!fs::exists(tpl))
        throw db::DbError("Formular nicht gefunden: " + tpl.string());
    report::Report r(report::Template::load(tpl));
    r.setAuthor("YMO-Client");
    r.setToday(today);
    r.setVariable("PaketNr", paketNr);
    r.setVariable("AbsenderNr", absenderNr);
    r.setVariable("AbsenderName", absenderName);

    // The sources below are built on these datasets, so they have to live and stay open until
    // prepare has run.
    db::Dataset mitgliedschaften(c), passdaten(c), passdatenZV(c);
    std::pair<db::Dataset*, const char*> sets[] = {
        {&mitgliedschaften, kIPMitgliedschaften},
        {&passdaten, kIPPassdaten},
        {&passdatenZV, kIPPassdatenZV},
    };
    // All three queries take the same single parameter, so one loop can bind and open them.
    for (auto& [ds, sql] : sets) {
        ds->setSql(sql);
        ds->setParam("POOLPAKETID", PoolPaketID);
        ds->open();
    }
    report::DatasetSource s1(mitgliedschaften), s2(passdaten), s3(passdatenZV);
    r.addDataSource("IPMitgliedschaften", s1);
    r.addDataSource("IPPassdaten", s2);
    r.addDataSource("IPPassdatenZV", s3);
    // An entwurf that is set and returns true ends the call before a folder or file is created; an
    // unset one is passed over.
    if (entwurf && entwurf(r, "prEmpfangPaketProtokoll"))
        return {};
    report::Document doc = r.prepare();

    // Holds exactly seven characters and the terminator: March 2024 gives 2024_03. The padding
    // with zeros lets the month folders sort by time.
    char month[8];
    std::snprintf(month, sizeof month, "%04d_%02d", today.year, today.month);
    const fs::path folder = programDir / "Archiv" / "Import" / "Protokolle" / month;
    // Creates missing parent folders too and accepts a folder that already exists.
    fs::create_directories(folder);
    // Package 815 from sender 42 becomes Empfangspaket_815_42.pdf, and a null sender number is
    // written as 0. The name has no counter, so the same package printed again in the same month
    // leads to the same path.
    const fs::path file =
        folder /
        ("Empfangspaket_" + std::to_string(paketNr.asInt64()) + "_" +
         (absenderNr.isNull() ? std::string("0") : std::to_string(absenderNr.asInt64())) + ".pdf");
    report::writePdf(doc, file);
    return file;
}

}  // namespace ymo::exchange
