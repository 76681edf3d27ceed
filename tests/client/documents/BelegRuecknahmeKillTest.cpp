// The package undo and "Alle Belege löschen" in a real process on a real database,
// killed (SIGKILL) at the steps of their work. A district office and the federation
// office have billed 2026 (printed and debited) and 2027 (one invoice printed, one
// given a position by hand); taking 2027 back must give the 2026 marks back. After every kill the
// database holds either the whole old state or the whole new one, it validates clean, the archived
// PDFs are all there, and the same action run again ends in the new state.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "client/annualbilling/Hauptmeldung.h"
#include "client/annualbilling/PassAbrechnung.h"
#include "client/documents/BelegBearbeitung.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::belege {
namespace {

using members::test::Installation;
using members::test::Params;
namespace fs = std::filesystem;

// A district installation (Loisachgau: clubs 2, 40 and 41 with 2, 2 and 1 members)
// or the federation office (districts 1, 2 and 3, one club each, with 2, 2 and 1
// members, and a fee correction billed with 2027) after the two runs; the district
// has billed two passes of a club on a new invoice of another package.
struct Lage {
    const TLizenzTyp ebene;
    Installation inst{ebene};
    const int belegTyp = ebene == ltDORV ? btDORVRechnungMitgl : btRechnung;
    int paket2026 = 0, paket2027 = 0;
    std::int64_t gedruckt2027 = 0, vonHand2027 = 0;

    explicit Lage(TLizenzTyp e) : ebene(e) {
        inst.clock = {{2027, 5, 17}, {10, 30, 15, 0}};
        klasse(1, "Schützen", "S", 15, 120, "30.00", "15.00", "5.00", "2.50");
        klasse(2, "Schüler", "Sch", 0, 14, "10.00", "5.00", "1.00", "0.50");
        inst.exec("INSERT INTO KVQ (KVQID, MWSTSATZID, PREIS, JAHR) VALUES (1, 1, 2.50, 2024)");
        inst.exec(
            "INSERT INTO DORV (DORVID, NAMEN, STRASSE, PLZ, ORT) VALUES (1, 'DORV', "
            "'Hauptstr. 1', '80000', 'München')");
        inst.exec("UPDATE EINSTELLUNGEN SET DORVRECHNUNGSNR = 700000");
        std::vector<int> vereine{1, 1, 2, 2, 3};
        if (ebene == ltGau) {
            for (auto [id, nr] : {std::pair{40, 205010}, std::pair{41, 205011}})
                inst.exec(
                    "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, "
                    "GRUENDUNGSJAHR, AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (:ID, 2, "
                    ":NR, :N, 1900, 1950, '1950-01-01', 0)",
                    {{"ID", id}, {"NR", nr}, {"N", "Verein " + std::to_string(nr)}});
            vereine = {2, 2, 40, 40, 41};
        }
        std::int64_t letztes = 0;
        for (int verein : vereine) {
            letztes = inst.mitgliedschaft(inst.person("Pfisterer", "Anna", verein, "1970-01-01"),
                                          verein, "2010-01-01");
            inst.exec(
                "UPDATE MITGLIEDSCHAFTEN SET ERFASSUNGDORV = '2000-01-01' WHERE "
                "MITGLIEDSCHAFTID = :M",
                {{"M", letztes}});
        }
        auto dm = inst.start();
        BelegBearbeitung b(*dm);
        auto schreibe = [](std::int64_t id, const std::string& pdf) {
            std::ofstream(pdf) << "%PDF Beleg " << id;
            return true;
        };
        auto lauf = [&](int jahr) {
            hauptmeldung::TdmHauptmeldung1 hm(*dm);
            if (ebene == ltDORV)
                hm.HauptmeldungDORV({jahr, 12, 31}, "", true);
            else
                hm.HauptmeldungGau({jahr, 12, 31}, "", true);
            EXPECT_GT(hm.belegPaketNr(), 0) << hm.meldung();
            return hm.belegPaketNr();
        };
        auto belege = [&](int paket) {
            std::vector<std::int64_t> ids;
            db::Statement s(inst.side(),
                            "SELECT BELEGID FROM BELEGE WHERE BELEGPAKETNR = :P ORDER BY BELEGID");
            s.set("P", paket);
            s.execute();
            while (s.fetch())
                ids.push_back(s.value(0).asInt64());
            return ids;
        };

        // 2026: billed, every invoice printed and debited.
        paket2026 = lauf(2026);
        for (std::int64_t id : belege(paket2026))
            b.drucken(id, schreibe);
        inst.exec("UPDATE BELEGE SET SEPAEXPORTDATUM = '2027-01-05' WHERE BELEGPAKETNR = :P",
                  {{"P", paket2026}});
        // The federation bills a correction of the last member's club with 2027.
        if (ebene == ltDORV)
            inst.exec(
                "INSERT INTO BEITRAGSKORREKTUR (MITGLIEDSCHAFTID, DATUM, A_S) VALUES (:M, "
                "'2027-02-01', 1)",
                {{"M", letztes}});
        // 2027: billed; one invoice printed, another given an article by hand.
        paket2027 = lauf(2027);
        const std::vector<std::int64_t> neu = belege(paket2027);
        EXPECT_EQ(neu.size(), 3u);
        gedruckt2027 = neu.at(1);
        b.drucken(gedruckt2027, schreibe);
        vonHand2027 = neu.at(2);
        b.artikelHinzufuegen(vonHand2027, -1);
        // The district bills two passes of that club, on an invoice of their own.
        if (ebene == ltGau) {
            for (int i = 0; i < 2; ++i) {
                const std::int64_t pass = inst.pass(inst.person("Pass", "Paul", 41), 41,
                                                    "P" + std::to_string(i), "Pass", "Paul");
                inst.exec("UPDATE PASSDATEN SET KOSTENTYP = 1 WHERE PASSDATENID = :ID",
                          {{"ID", pass}});
            }
            EXPECT_GT(hauptmeldung::PassAbrechnung(*dm).abrechnen({41}), 0);
        }
    }

    void klasse(int id, const char* name, const char* kurz, int von, int bis, const char* voll,
                const char* halb, const char* gv, const char* gh) {
        inst.exec(
            "INSERT INTO BEITRAGSKLASSEN (BEITRAGSKLASSEID, BEITRAGSJAHR, BEITRAGSKLASSE, "
            "BEITRAGSKLASSEKURZ, ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, "
            "GAUANTEILVOLL, GAUANTEILHALB, BEZIRKANTEILVOLL, BEZIRKANTEILHALB, DSBANTEILVOLL, "
            "DSBANTEILHALB) VALUES (:ID, 2020, :N, :K, :V, :B, :PV, :PH, :GV, :GH, 0, 0, 0, 0)",
            {{"ID", id},
             {"N", name},
             {"K", kurz},
             {"V", von},
             {"B", bis},
             {"PV", db::Decimal::parse(voll)},
             {"PH", db::Decimal::parse(halb)},
             {"GV", db::Decimal::parse(gv)},
             {"GH", db::Decimal::parse(gh)}});
    }

    std::int64_t count(const std::string& t, const std::string& w, const Params& p = {}) {
        return inst.count(t, w, p);
    }

    // Everything the two actions touch, row by row: documents, groups, positions,
    // member lines, billed memberships, billing marks and their history, fee
    // corrections and the number counters.
    std::string zustand() {
        static const std::pair<const char*, const char*> abfragen[] = {
            {"BELEGE",
             "SELECT BELEGID, BELEGTYP, BELEGSTATUS, BELEGNR, BELEGPAKETNR, SEPAEXPORTDATUM, "
             "GESAMTBETRAG, REFERENZID FROM BELEGE ORDER BY BELEGID"},
            {"BELEGGRP", "SELECT BELEGGRPID, BELEGID, GRUPPE FROM BELEGGRP ORDER BY BELEGGRPID"},
            {"BELEGPOS",
             "SELECT BELEGPOSID, BELEGGRPID, ARTIKELID, ANZAHL, PREIS, BELEGPAKETNR, "
             "MITGLIEDSCHAFTID FROM BELEGPOS ORDER BY BELEGPOSID"},
            {"BELEGPOSMITGL",
             "SELECT BELEGPOSMITGLID, BELEGID, VEREINID, BELEGPAKETNR FROM BELEGPOSMITGL ORDER BY "
             "BELEGPOSMITGLID"},
            {"BELEGMITGL",
             "SELECT BELEGID, MITGLIEDSCHAFTID, BELEGPAKETNR FROM BELEGMITGL ORDER BY 1, 2"},
            {"MITABRECHNUNG",
             "SELECT MITGLIEDSCHAFTID, ABGERECHNETAM, BELEGPAKETNR FROM MITABRECHNUNG ORDER BY 1"},
            {"KVQABRECHNUNG",
             "SELECT VEREINID, ABGERECHNETAM, BELEGPAKETNR FROM KVQABRECHNUNG ORDER BY 1"},
            {"ABRECHNUNGSVERLAUF",
             "SELECT ART, ID, BELEGPAKETNR, VORABGERECHNETAM, VORBELEGPAKETNR FROM "
             "ABRECHNUNGSVERLAUF ORDER BY 1, 2, 3"},
            {"BEITRAGSKORREKTUR",
             "SELECT BEITRAGSKORREKTURID, RECHNUNGSPAKETNR FROM BEITRAGSKORREKTUR ORDER BY 1"},
            {"PASSABRECHNUNG",
             "SELECT PASSDATENID, BELEGID, BELEGPAKETNR FROM PASSABRECHNUNG ORDER BY 1"},
            {"Zähler",
             "SELECT LIEFERSCHEINNR, RECHNUNGSNR, GUTSCHRIFTNR, DORVRECHNUNGSNR FROM "
             "EINSTELLUNGEN"},
        };
        std::string text;
        for (const auto& [tabelle, sql] : abfragen) {
            text += std::string(tabelle) + ":\n";
            db::Statement s(inst.side(), sql);
            s.execute();
            while (s.fetch()) {
                for (size_t i = 0; i < s.fieldCount(); ++i)
                    text += (i ? "|" : "  ") + s.value(i).asStringOr("-");
                text += "\n";
            }
        }
        return text;
    }

    // The archive's files with their contents.
    std::map<std::string, std::string> archiv() {
        std::map<std::string, std::string> dateien;
        for (const auto& e : fs::recursive_directory_iterator(inst.dir / "Archiv")) {
            if (!e.is_regular_file())
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            dateien[fs::relative(e.path(), inst.dir.path()).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
        return dateien;
    }

    // The action in a process of its own; its exit code and output.
    std::pair<int, std::string> kind(const std::string& aktion, int nummer,
                                     const std::string& punkt) {
        std::vector<std::string> a{inst.dir.path().string(), aktion, std::to_string(nummer)};
        if (!punkt.empty())
            a.push_back(punkt);
        return starte(BELEG_RUECKNAHME_KIND, a, {});
    }
    // "Drucken -> Alle Belege" of the kind in a process of its own.
    std::pair<int, std::string> druck(const std::string& punkt) {
        std::vector<std::string> a{inst.dir.path().string(), std::to_string(belegTyp)};
        if (!punkt.empty())
            a.push_back(punkt);
        return starte(BELEG_DRUCK_KIND, a, {"QT_QPA_PLATFORM=offscreen"});
    }
    std::pair<int, std::string> starte(const char* programm, const std::vector<std::string>& a,
                                       const std::vector<std::string>& umgebung) {
        // No attachment of ours waits out the killed process's locks.
        inst.side_.reset();
        ymo::test::ChildProcess p(programm, a, inst.dir.path(), inst.dir.path(), umgebung);
        const int code = p.wait(std::chrono::seconds(300));
        return {code, p.stdoutText() + p.stderrText()};
    }

    // Firebird's own validation of the file, with no other attachment; its report.
    std::string validieren(int* code) {
        inst.side_.reset();
        ymo::test::ChildProcess gfix("/usr/bin/gfix",
                                     {"-v", "-full", "-user", "SYSDBA", inst.db.path().string()},
                                     inst.dir.path(), inst.dir.path());
        *code = gfix.wait(std::chrono::seconds(120));
        return gfix.stdoutText() + gfix.stderrText();
    }
};

struct Fall {
    const char* punkt;
    bool neu;  // the state the kill leaves
};

// At both levels: the action uninterrupted, then killed at each point and run again.
void killTest(const char* aktion, const std::function<int(Lage&)>& nummer,
              const std::function<void(Lage&)>& pruefeNeu, const std::vector<Fall>& faelle) {
    for (TLizenzTyp ebene : {ltGau, ltDORV}) {
        SCOPED_TRACE(ebene == ltGau ? "Gau" : "DORV");
        std::string neu;
        {
            Lage ref(ebene);
            auto [code, out] = ref.kind(aktion, nummer(ref), "");
            ASSERT_EQ(code, 0) << out;
            ASSERT_NE(out.find("FERTIG"), std::string::npos) << out;
            neu = ref.zustand();
            pruefeNeu(ref);
        }
        for (const Fall& f : faelle) {
            SCOPED_TRACE(f.punkt);
            Lage t(ebene);
            const std::string alt = t.zustand();
            ASSERT_NE(alt, neu);
            const auto archiv = t.archiv();
            auto [code, out] = t.kind(aktion, nummer(t), f.punkt);
            ASSERT_EQ(code, 128 + 9) << out;
            EXPECT_EQ(t.zustand(), f.neu ? neu : alt);
            // Only new documents go, and they have no archived file: every PDF stays.
            EXPECT_EQ(t.archiv(), archiv);
            int gfix = -1;
            const std::string bericht = t.validieren(&gfix);
            EXPECT_EQ(gfix, 0) << bericht;
            EXPECT_EQ(bericht, "");

            std::tie(code, out) = t.kind(aktion, nummer(t), "");
            ASSERT_EQ(code, 0) << out;
            EXPECT_NE(out.find("FERTIG"), std::string::npos) << out;
            EXPECT_EQ(t.zustand(), neu);
            EXPECT_EQ(t.archiv(), archiv);
        }
    }
}

// The rows of a document that a package wrote.
std::int64_t paketZeilen(Lage& l, std::int64_t beleg, int paket) {
    return l.count("BELEGPOS P JOIN BELEGGRP G ON G.BELEGGRPID = P.BELEGGRPID",
                   "G.BELEGID = :B AND P.BELEGPAKETNR = :P", {{"B", beleg}, {"P", paket}}) +
           l.count("BELEGPOSMITGL", "BELEGID = :B AND BELEGPAKETNR = :P",
                   {{"B", beleg}, {"P", paket}});
}

TEST(BelegRuecknahme, AKillDuringThePackageUndoLeavesTheOldOrTheNewState) {
    killTest(
        "paket", [](Lage& l) { return l.paket2027; },
        [](Lage& l) {
            // 2027 is gone from the new invoices, the printed one stays whole, the one
            // with an article by hand keeps it; every mark of the package is 2026
            // again, and the fee correction is pending again.
            EXPECT_EQ(l.count("BELEGE", "BELEGPAKETNR = :P", {{"P", l.paket2027}}), 2);
            EXPECT_EQ(paketZeilen(l, l.vonHand2027, l.paket2027), 0);
            EXPECT_EQ(l.count("BELEGPOS P JOIN BELEGGRP G ON G.BELEGGRPID = P.BELEGGRPID",
                              "G.BELEGID = :B AND P.ARTIKELID = -1", {{"B", l.vonHand2027}}),
                      1);
            EXPECT_GT(paketZeilen(l, l.gedruckt2027, l.paket2027), 0);
            // The passes' package is another one: they stay billed.
            EXPECT_EQ(l.count("PASSABRECHNUNG", "BELEGID IS NOT NULL"), l.ebene == ltGau ? 2 : 0);
            EXPECT_EQ(l.count("MITABRECHNUNG", "ABGERECHNETAM = '2026-12-31' AND BELEGPAKETNR = :P",
                              {{"P", l.paket2026}}),
                      5);
            EXPECT_EQ(l.count("KVQABRECHNUNG", "ABGERECHNETAM = '2026-12-31' AND BELEGPAKETNR = :P",
                              {{"P", l.paket2026}}),
                      l.ebene == ltGau ? 3 : 0);
            EXPECT_EQ(l.count("ABRECHNUNGSVERLAUF", "BELEGPAKETNR = :P", {{"P", l.paket2027}}), 0);
            EXPECT_EQ(l.count("BEITRAGSKORREKTUR", "RECHNUNGSPAKETNR IS NOT NULL"), 0);
        },
        {{"marken:0", false}, {"beleg:0", false}, {"vorcommit:0", false}, {"fest:0", true}});
}

TEST(BelegRuecknahme, AKillDuringDeletingAllLeavesTheOldOrTheNewState) {
    killTest(
        "loeschen", [](Lage& l) { return l.belegTyp; },
        [](Lage& l) {
            // The two new invoices are gone with their rows; their members and clubs
            // are billed for 2026 again, the printed invoice's for 2027; the fee
            // correction and the passes of a deleted invoice are pending again.
            EXPECT_EQ(l.count("BELEGE", "BELEGSTATUS = 0"), 0);
            EXPECT_EQ(l.count("BELEGE", "BELEGPAKETNR = :P", {{"P", l.paket2027}}), 1);
            EXPECT_EQ(l.count("MITABRECHNUNG", "ABGERECHNETAM = '2026-12-31' AND BELEGPAKETNR = :P",
                              {{"P", l.paket2026}}),
                      3);
            EXPECT_EQ(l.count("MITABRECHNUNG", "ABGERECHNETAM = '2027-12-31' AND BELEGPAKETNR = :P",
                              {{"P", l.paket2027}}),
                      2);
            EXPECT_EQ(l.count("KVQABRECHNUNG", "ABGERECHNETAM = '2026-12-31' AND BELEGPAKETNR = :P",
                              {{"P", l.paket2026}}),
                      l.ebene == ltGau ? 2 : 0);
            EXPECT_EQ(l.count("BEITRAGSKORREKTUR", "RECHNUNGSPAKETNR IS NOT NULL"), 0);
            EXPECT_EQ(l.count("PASSABRECHNUNG", "BELEGID IS NOT NULL OR BELEGPAKETNR IS NOT NULL"),
                      0);
        },
        {{"beleg:0", false}, {"beleg:1", false}, {"vorcommit:0", false}, {"fest:0", true}});
}

// A print of all new invoices killed after its commit leaves them closed without
// their PDFs; undoing their package and deleting all documents in between touch
// neither them nor the note of the interrupted print, and the next print (with
// nothing left to list) makes every missing PDF.
TEST(BelegRuecknahme, ClosedByAnInterruptedPrintTheyKeepTheirPdfThroughUndoAndDeleting) {
    for (TLizenzTyp ebene : {ltGau, ltDORV}) {
        SCOPED_TRACE(ebene == ltGau ? "Gau" : "DORV");
        Lage l(ebene);
        fs::create_directories(l.inst.dir / "frReports");
        for (const char* vorlage : {"rfBeleg.xml", "rfRechnungMitglDORV.xml"})
            fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports" / vorlage,
                          l.inst.dir / "frReports" / vorlage);
        const std::int64_t offen = l.count("BELEGE", "BELEGSTATUS = 0");
        ASSERT_GT(offen, 0);
        auto [code, out] = l.druck("fest:" + std::to_string(offen));
        ASSERT_EQ(code, 128 + 9) << out;
        ASSERT_EQ(l.count("BELEGE", "BELEGSTATUS = 0"), 0);
        const auto archiviert = [&] {
            std::set<std::string> pdfs;
            for (const auto& e : fs::recursive_directory_iterator(l.inst.dir / "Archiv"))
                if (e.path().extension() == ".pdf" &&
                    e.path().parent_path().filename().string().rfind("Druckauftrag_", 0) != 0)
                    pdfs.insert(e.path().filename().string());
            return pdfs;
        };
        // Only the four printed before lie in the archive.
        EXPECT_EQ(archiviert().size(), 4u);

        std::tie(code, out) = l.kind("paket", l.paket2027, "");
        ASSERT_EQ(code, 0) << out;
        std::tie(code, out) = l.kind("loeschen", l.belegTyp, "");
        ASSERT_EQ(code, 0) << out;
        EXPECT_NE(out.find("FERTIG 0"), std::string::npos) << out;

        std::tie(code, out) = l.druck("");
        ASSERT_EQ(code, 0) << out;
        const std::set<std::string> pdfs = archiviert();
        const std::string praefix = ebene == ltGau ? "Rechnung_205_" : "Rechnung_DORV_";
        db::Statement s(l.inst.side(), "SELECT BELEGNR FROM BELEGE WHERE BELEGSTATUS = 2");
        s.execute();
        int geschlossen = 0;
        while (s.fetch()) {
            ++geschlossen;
            const std::string pdf = praefix + s.value(0).asString() + ".pdf";
            EXPECT_TRUE(pdfs.count(pdf)) << pdf;
        }
        EXPECT_EQ(geschlossen, 6 + (ebene == ltGau ? 1 : 0));
        EXPECT_EQ(pdfs.size(), static_cast<std::size_t>(geschlossen));
        EXPECT_FALSE(
            fs::exists(l.inst.dir / "Archiv" / ("Druckauftrag_" + std::to_string(l.belegTyp))));
    }
}

}  // namespace
}  // namespace ymo::client::belege
