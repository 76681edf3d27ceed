/*
 * Gathers all the data the print templates need for documents and turns it into pages, as one
 * joined preview or as one PDF file. Both ways start at daten(), which runs the queries and hands
 * out named row sources held in memory; the print object then lays them out in the form formular()
 * picks. vorschau() does this document by document and collects the pages in a Sammelvorschau,
 * while pdf() lays out a single document and reports whether a file came of it. A Daten object
 * owns its rows and has to outlive each layout that reads them.
 */
#include "client/documents/BelegDruck.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <QImage>

#include "client/core/Tdm1.h"
#include "client/documents/BelegModell.h"
#include "client/documents/SqlHilfen.h"
#include "platform/db/Statement.h"

namespace ymo::client::belege {

namespace {

// The rows of a query as a report source; columns by the names the query gives.
std::unique_ptr<report::ListSource> abfrage(db::Connection& c, const std::string& sql,
                                            const SqlParameter& params) {
    // All rows are copied into memory, so the source stays usable after the statement is gone. A
    // query without rows still yields its column names, since these come from the statement and
    // not from a row.
    db::Statement s(c, sql);
    for (const auto& [n, v] : params)
        s.set(n, v);
    s.execute();
    std::vector<std::string> namen;
    for (const auto& f : s.fields())
        namen.push_back(f.name);
    std::vector<std::vector<db::Value>> zeilen;
    while (s.fetch()) {
        std::vector<db::Value> z;
        for (size_t i = 0; i < namen.size(); ++i)
            z.push_back(s.value(i));
        zeilen.push_back(std::move(z));
    }
    return std::make_unique<report::ListSource>(std::move(namen), std::move(zeilen));
}

}  // namespace

BelegDruck::BelegDruck(Tdm1& dm) : dm_(dm) {}

// Kinds other than the member invoice, unknown numbers too, fall back to rfBeleg without an error.
// The kTypen table in BelegModell.cpp holds the same pairing of kind and form, so both change
// together.
TReportFormular BelegDruck::formular(int belegTyp) {
    return belegTyp == btDORVRechnungMitgl ? rfRechnungMitglDORV : rfBeleg;
}
std::string BelegDruck::jobVorschau(int belegTyp) {
    return belegTyp == btDORVRechnungMitgl ? "Vorschau DORV Mitgliederrechnung" : "Vorschau Beleg";
}
std::string BelegDruck::jobDruck(int belegTyp) {
    return belegTyp == btDORVRechnungMitgl ? "Vorschau DORV Mitgliederrechnung" : "Beleg";
}

// Each of the seven sources is registered even when it has no rows, so a template finds every name
// and vorschau() can fetch "frxBelege" with at().
std::unique_ptr<BelegDruck::Daten> BelegDruck::daten(const std::vector<std::int64_t>& belegIds) {
    db::Connection& c = dm_.FDConnection1();
    auto d = std::make_unique<Daten>();
    auto add = [&](const char* name, std::unique_ptr<report::ListSource> q) {
        // The map holds plain pointers and `quellen` owns the objects. The pointer is taken before
        // the move, and it stays valid when the vector grows because the source itself lives on
        // the heap.
        d->datasets[name] = q.get();
        d->quellen.push_back(std::move(q));
    };
    SqlParameter p;
    // The condition text and the parameters in `p` belong together; the queries below that select
    // by document reuse both unchanged.
    const std::string in = inListe(belegIds, "B", p);

    // The heads with their kind's caption, the status label and the sum of the
    // positions and member lines.
    {
        auto heads = abfrage(
            c,
            "SELECT B.*, (SELECT BETRAG FROM BELEGSEPABETRAG(B.BELEGID)) AS SUMME FROM BELEGE B "
            "WHERE B.BELEGID" +
                in +
                // A member invoice is its member-count lines: without them there is
                // nothing to print.
                " AND (B.BELEGTYP <> 3 OR EXISTS (SELECT 1 FROM BELEGPOSMITGL L WHERE "
                "L.BELEGID = B.BELEGID)) ORDER BY B.BELEGID DESC",
            p);
        std::vector<std::string> namen = heads->fieldNames();
        // The three added names must stand in the same order as the cells pushed for them in the
        // loop, because rows and names are matched by position.
        namen.push_back("BELEGART");
        namen.push_back("STATUSTEXT");
        namen.push_back("ZAHLUNGSARTTEXT");
        std::vector<std::vector<db::Value>> zeilen;
        for (heads->first(); !heads->eof(); heads->next()) {
            // The cells are copied by the query's own field names, not by `namen`, which already
            // lists the three columns the query cannot deliver.
            std::vector<db::Value> z;
            for (const auto& n : heads->fieldNames())
                z.push_back(*heads->value(n));
            // The range is checked here because belegTypInfo() throws on an unknown kind; such a
            // document gets an empty caption and is still printed.
            const int typ = static_cast<int>(heads->value("BELEGTYP")->asInt64());
            z.push_back(typ >= 0 && typ < kBelegTypCount ? belegTypInfo(typ).beschriftung : "");
            z.push_back(belegStatusText(static_cast<int>(heads->value("BELEGSTATUS")->asInt64())));
            z.push_back(zahlungsartText(static_cast<int>(heads->value("ZAHLUNGSART")->asInt64())));
            zeilen.push_back(std::move(z));
        }
        add("frxBelege", std::make_unique<report::ListSource>(namen, std::move(zeilen)));
    }
    // The joins are inner ones, so a group without positions yields no row.
    add("frxBelegeGrpPos",
        abfrage(c,
                "SELECT G.BELEGID, G.BELEGGRPID, G.GRUPPE, G.SORTIERUNG, G.VBELEGGRPID, G.VBELEG, "
                "P.BELEGPOSID, P.ARTIKELNR, P.BEZEICHNUNG, P.ANZAHL, P.PREIS, P.MWSTSATZ, "
                "CAST(P.ANZAHL * P.PREIS AS NUMERIC(18, 2)) AS GESAMT FROM BELEGGRP G JOIN "
                "BELEGPOS P ON P.BELEGGRPID = G.BELEGGRPID WHERE G.BELEGID" +
                    in +
                    " ORDER BY G.BELEGID, G.BELEGGRPID, G.VBELEGGRPID, G.SORTIERUNG, P.BELEGPOSID",
                p));
    {
        // The tax rows are worked out in code, one per rate and document. BELEGID is repeated in
        // each row so that the rows can be told apart by document.
        std::vector<std::vector<db::Value>> zeilen;
        for (std::int64_t id : belegIds)
            for (const MwstZeile& m : mwstAufschluesselung(c, id))
                zeilen.push_back({static_cast<long long>(id), m.satz, m.brutto, m.mwst, m.netto});
        add("frxBelegeMwSt", std::make_unique<report::ListSource>(
                                 std::vector<std::string>{"BELEGID", "MWSTSATZ", "BETRAGBRUTTO",
                                                          "MWST", "BETRAGNETTO"},
                                 std::move(zeilen)));
    }
    // The sender's account by level; a region has none.
    {
        const db::Date heute = dm_.now().date;
        std::string sql;
        SqlParameter bp{{"HEUTE", heute}};
        switch (dm_.LizenzTyp()) {
            case ltVerein:
                sql =
                    "SELECT FIRST 1 KONTOINHABER, BANKNAME, IBAN, BIC FROM BANKDATENVEREIN "
                    "WHERE VEREINID = :ID AND GELOESCHT = 0 ORDER BY BANKDATENVEREINID";
                bp.emplace_back("ID", dm_.LizenzVereinID());
                break;
            case ltGau:
                sql =
                    "SELECT FIRST 1 KONTOINHABER, BANKNAME, IBAN, BIC FROM BANKDATENGAU WHERE "
                    "GAUID = :ID AND GELOESCHT = 0 ORDER BY BANKDATENGAUID";
                bp.emplace_back("ID", dm_.LizenzGauID());
                break;
            case ltDORV:
                sql =
                    "SELECT FIRST 1 KONTOINHABER, BANKNAME, IBAN, BIC FROM BANKDATENDORV WHERE "
                    "GELOESCHT = 0 AND (GUELTIGVON IS NULL OR GUELTIGVON <= :HEUTE) AND "
                    "(GUELTIGBIS IS NULL OR GUELTIGBIS >= :HEUTE) ORDER BY BANKDATENDORVID";
                break;
            case ltBezirk:
                // This query never finds a row but still brings the four column names, so the
                // dataset has the same shape at each level.
                sql = "SELECT KONTOINHABER, BANKNAME, IBAN, BIC FROM BANKDATENDORV WHERE 1 = 0";
                break;
        }
        // Only the DORV query names :HEUTE, so the other levels drop the parameter before binding.
        // The erase takes the first entry, which means HEUTE has to stay at the front of `bp`.
        if (sql.find(":HEUTE") == std::string::npos)
            bp.erase(bp.begin());
        add("frxAbsenderBank", abfrage(c, sql, bp));
    }
    // A pass without a club or GAUE row still gets its line, with those columns null, because both
    // are left joins.
    add("frxPassAbr",
        abfrage(c,
                "SELECT PA.*, PD.VORNAME, PD.NAMEN, PD.GEBURTSDATUM, PD.PASSNUMMER, PD.ANTRAGSTYP, "
                "PD.KOSTEN, G.GAUNR, G.GAUNAME, V.VEREINNR, V.VEREINNAME FROM PASSABRECHNUNG PA "
                "JOIN PASSDATEN PD ON PD.PASSDATENID = PA.PASSDATENID LEFT JOIN VEREINE V ON "
                "V.VEREINID = PD.ERSTVEREINID LEFT JOIN GAUE G ON G.GAUID = V.GAUID WHERE "
                "PA.BELEGID" +
                    in + " ORDER BY G.GAUNR, V.VEREINNR, PD.NAMEN, PD.VORNAME, PD.GEBURTSDATUM",
                p));
    add("frxBelegMitglReport2",
        abfrage(c,
                "SELECT BM.*, V.VEREINNR, V.VEREINNAME, PE.TITEL, PE.NAMEN, PE.VORNAME, "
                "PE.GEBURTSDATUM, PE.ERSTVEREINID FROM BELEGMITGL BM JOIN MITGLIEDSCHAFTEN M ON "
                "M.MITGLIEDSCHAFTID = BM.MITGLIEDSCHAFTID JOIN PERSONEN PE ON PE.PERSONID = "
                "M.PERSONID LEFT JOIN VEREINE V ON V.VEREINID = M.VEREINID WHERE BM.BELEGID" +
                    in + " ORDER BY V.VEREINNR, PE.NAMEN, PE.VORNAME, PE.GEBURTSDATUM",
                p));
    // The heads with their member-count lines; the line's own BELEGPAKETNR and
    // BEZEICHNUNG (the club) come first, the head's columns are named apart.
    add("frxBelegeMitgl",
        abfrage(c,
                "SELECT L.*, B.BELEGNR, B.BELEGDATUM, B.BELEGTYP, B.BELEGSTATUS, B.TITEL, "
                "B.VORNAME, B.NAMEN, B.ZUSATZ, B.STRASSE, B.PLZ, B.ORT, B.ZAHLUNGSART, "
                "B.VERWENDUNGSZWECK, B.BELEGPAKETNR AS KOPFBELEGPAKETNR, "
                "CAST(L.A_KVQ * L.P_KVQ AS NUMERIC(18, 2)) AS KVQBETRAG FROM BELEGE B JOIN "
                "BELEGPOSMITGL L ON L.BELEGID = B.BELEGID WHERE B.BELEGID" +
                    in + " ORDER BY L.BELEGID, L.BELEGPOSMITGLID",
                p));
    return d;
}

bool BelegDruck::vorschau(TdmFRPrint& druck, int belegTyp,
                          const std::vector<std::int64_t>& belegIds,
                          const Fortschritt& fortschritt) {
    Sammelvorschau alle;
    // One transaction for the whole run: outside of one every statement commits on its
    // own, and thousands of commits keep the disk, and so the window, waiting.
    db::Connection& c = dm_.FDConnection1();
    // A transaction the caller has already opened is used as it is, and `lesen` then stays empty.
    std::optional<db::Transaction> lesen;
    if (!c.inTransaction())
        lesen.emplace(c, db::TransactionOptions{true});
    // Progress is reported before each document and once after the loop: three documents give 0,
    // 1, 2 and finally 3 of 3. Skipped documents count as well.
    for (std::size_t i = 0; i < belegIds.size(); ++i) {
        if (fortschritt)
            fortschritt(i, belegIds.size());
        auto d = daten({belegIds[i]});
        // A member invoice without member lines has nothing to show.
        report::DataSource* kopf = d->datasets.at("frxBelege");
        kopf->first();
        if (kopf->eof())
            continue;
        // Each document in its own kind's form, also in a window of every kind.
        const int art = static_cast<int>(kopf->value("BELEGTYP").value_or(belegTyp).asInt64());
        report::Document seiten;
        // The form follows the document's own kind, while the job name follows the kind of the
        // window. If one layout fails the whole preview is given up, and the pages gathered so far
        // go with `alle`.
        if (!druck.PrepareFormular(formular(art), jobVorschau(belegTyp), d->datasets, seiten))
            return false;
        alle.anhaengen(std::move(seiten));
    }
    if (fortschritt)
        fortschritt(belegIds.size(), belegIds.size());
    // The run's own transaction ends before the window opens, so it is not held while someone
    // looks at the preview. With a caller's transaction this does nothing.
    lesen.reset();
    // This is reached with no pages when the list was empty or each document in it was skipped.
    if (alle.leer())
        return false;
    druck.ShowPreview(alle.dokument(), jobVorschau(belegTyp));
    return true;
}

// The form follows the `belegTyp` passed in, not the kind stored in the head as in vorschau(), so
// the caller has to pass the document's real kind.
bool BelegDruck::pdf(TdmFRPrint& druck, int belegTyp, std::int64_t belegId,
                     const std::string& datei, report::Document* seiten) {
    auto d = daten({belegId});
    report::Document doc;
    if (!druck.PrepareFormular(formular(belegTyp), jobDruck(belegTyp), d->datasets, doc))
        return false;
    report::writePdf(doc, datei);
    std::error_code ec;
    // Success is judged by the file on disk: it must be a regular file and not empty. The
    // error_code overloads report a missing file as false instead of throwing.
    const bool da =
        std::filesystem::is_regular_file(datei, ec) && std::filesystem::file_size(datei, ec) > 0;
    // `seiten` is left untouched on failure. The pages are moved out only after the file has been
    // written from them.
    if (da && seiten)
        *seiten = std::move(doc);
    return da;
}

void Sammelvorschau::anhaengen(report::Document&& beleg) {
    // Setup, title and author come from the first document that brings pages; those of later
    // documents are dropped.
    if (doc_.pages.empty()) {
        doc_.setup = beleg.setup;
        doc_.title = beleg.title;
        doc_.author = beleg.author;
    }
    for (report::RenderedPage& seite : beleg.pages) {
        for (report::DisplayItem& item : seite.items) {
            if (!item.image)
                continue;
            // The pointers are compared first, which spares the costly pixel comparison when both
            // share one picture. Without a shared pointer the contents decide, so letterheads
            // loaded separately for each document still match.
            auto gleich = std::find_if(bilder_.begin(), bilder_.end(), [&](const auto& b) {
                return b == item.image || *b == *item.image;
            });
            // The item is pointed at the picture already held, which lets its own copy be freed.
            // With 1000 documents and one letterhead, `bilder_` keeps one entry.
            if (gleich != bilder_.end())
                item.image = *gleich;
            else
                bilder_.push_back(item.image);
        }
        doc_.pages.push_back(std::move(seite));
    }
}

}  // namespace ymo::client::belege
