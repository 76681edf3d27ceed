// Every server method against a real YmoCommServer with the demo federation: club
// 2051 and district 205 of region 2; persons 7000000000 + n, 50 per club.

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <sstream>

#include "client/exchange/GlobalProjectTools.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
using nlohmann::json;
using ymo::test::CommServerProcess;
using ymo::test::ServerClient;
namespace db = ymo::db;

namespace {

// Field names in the order the row set carries them, so comparing two results checks the order of
// the columns as well as their names.
std::vector<std::string> columns(const db::JsonRows& r) {
    std::vector<std::string> names;
    for (const auto& f : r.fields)
        names.push_back(f.name);
    return names;
}

// Exact, case-sensitive search for the first field of that name; -1 when there is none. Tests
// check for a column with "at least 0"; callers that use the result directly as a row index depend
// on the column being there.
int column(const db::JsonRows& r, const std::string& name) {
    for (size_t i = 0; i < r.fields.size(); ++i)
        if (r.fields[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Builds the text form in which a package carries a table, with a single row. The person's number
// is fixed, so two texts for the same table differ only by the name, which is what the escaping
// and checksum tests vary.
std::string tableText(const std::string& table, const std::string& name) {
    db::JsonRows rows;
    rows.table = table;
    rows.fields = {{"PERSONID", "", "", db::FieldType::BigInt},
                   {"NAMEN", "", "", db::FieldType::VarChar, 0, 50}};
    // Values stand in the order of the fields above; nothing else ties a value to its column.
    rows.rows = {{7000000123LL, name}};
    return db::toJson(rows);
}

}  // namespace

// Runs each download twice through the district's client, even the club-level calls: from transfer
// ID 0 for the full scope, then from the seed's own ID for an empty change set. The counts follow
// from the demo federation: a club has 50 members and district 205 two clubs, hence 100 passes.
// The person downloads exceed that (54 and 102) by the office holders who are not members there.
TEST(CommServerContract, ScopeAndMasterDataByTransferId) {
    CommServerProcess p;
    ServerClient club(p, 2051), gau(p, 205);
    // Row count written by every call below. No count can be -1, so the first check fails if the
    // call leaves it untouched.
    int n = -1;
    using Call = std::function<RowSet(ServerMethods&, int, int&)>;
    // Each call fixes its own club, district or region numbers inside the lambda, which lets
    // methods with different scope parameters share one signature of transfer ID and count.
    struct Case {
        const char* name;
        Call call;
        int expected;  // rows for transfer ID 0
        const char* table;
    } cases[] = {
        {"StammdatenDownloadTable VEREINE",
         [](auto& s, int t, int& c) { return s.StammdatenDownloadTable(stVEREINE, t, c); }, 6,
         "VEREINE"},
        {"NurErstausstattungDownloadTable MWSTSAETZE",
         [](auto& s, int t, int& c) {
             return s.NurErstausstattungDownloadTable(stMWSTSAETZE, t, c);
         },
         3, "MWSTSAETZE"},
        // A club's fee list: two age classes, one list, three positions.
        {"NurErstausstattungDownloadTable MABRECHNUNGSKLASSEN",
         [](auto& s, int t, int& c) {
             return s.NurErstausstattungDownloadTable(stMABRECHNUNGSKLASSEN, t, c);
         },
         2, "MABRECHNUNGSKLASSEN"},
        {"NurErstausstattungDownloadTable MABRECHNUNGSGRP",
         [](auto& s, int t, int& c) {
             return s.NurErstausstattungDownloadTable(stMABRECHNUNGSGRP, t, c);
         },
         1, "MABRECHNUNGSGRP"},
        {"NurErstausstattungDownloadTable MABRECHNUNGSPOS",
         [](auto& s, int t, int& c) {
             return s.NurErstausstattungDownloadTable(stMABRECHNUNGSPOS, t, c);
         },
         3, "MABRECHNUNGSPOS"},
        // A club's persons include the holders of the offices it downloads: those of
        // every club of its district; a district's those of its region's districts.
        {"GetVereinPERSONEN",
         [](auto& s, int t, int& c) { return s.GetVereinPERSONEN(2051, 205, 2, t, c); }, 54,
         "PERSONEN"},
        {"GetVereinKONTAKTE",
         [](auto& s, int t, int& c) { return s.GetVereinKONTAKTE(2051, 205, 2, t, c); }, 14,
         "KONTAKTE"},
        {"GetVereinPASSDATEN",
         [](auto& s, int t, int& c) { return s.GetVereinPASSDATEN(2051, t, c); }, 50, "PASSDATEN"},
        {"GetVereinPASSDATENZV",
         [](auto& s, int t, int& c) { return s.GetVereinPASSDATENZV(2051, t, c); }, 0,
         "PASSDATENZV"},
        {"GetVereinMITGLIEDSCHAFTEN",
         [](auto& s, int t, int& c) { return s.GetVereinMITGLIEDSCHAFTEN(2051, t, c); }, 50,
         "MITGLIEDSCHAFTEN"},
        {"GetVereinBANKDATENVEREIN",
         [](auto& s, int t, int& c) { return s.GetVereinBANKDATENVEREIN(2051, t, c); }, 1,
         "BANKDATENVEREIN"},
        {"GetGauPERSONEN", [](auto& s, int t, int& c) { return s.GetGauPERSONEN(205, 2, t, c); },
         102, "PERSONEN"},
        {"GetGauKONTAKTE", [](auto& s, int t, int& c) { return s.GetGauKONTAKTE(205, 2, t, c); },
         26, "KONTAKTE"},
        {"GetGauPASSDATEN", [](auto& s, int t, int& c) { return s.GetGauPASSDATEN(205, t, c); },
         100, "PASSDATEN"},
        {"GetGauPASSDATENZV", [](auto& s, int t, int& c) { return s.GetGauPASSDATENZV(205, t, c); },
         0, "PASSDATENZV"},
        {"GetGauMITGLIEDSCHAFTEN",
         [](auto& s, int t, int& c) { return s.GetGauMITGLIEDSCHAFTEN(205, t, c); }, 100,
         "MITGLIEDSCHAFTEN"},
        {"GetGauBANKDATENVEREIN",
         [](auto& s, int t, int& c) { return s.GetGauBANKDATENVEREIN(205, t, c); }, 2,
         "BANKDATENVEREIN"},
        {"GetGauBANKDATENGAU",
         [](auto& s, int t, int& c) { return s.GetGauBANKDATENGAU(205, t, c); }, 1, "BANKDATENGAU"},
        {"GetDORVFUNKTIONAERE", [](auto& s, int t, int& c) { return s.GetDORVFUNKTIONAERE(t, c); },
         1, "DORVFUNKTIONAERE"},
        {"GetBEZIRKFUNKTIONAERE",
         [](auto& s, int t, int& c) { return s.GetBEZIRKFUNKTIONAERE(2, t, c); }, 1,
         "BEZIRKFUNKTIONAERE"},
        {"GetVereinGAUFUNKTIONAERE",
         [](auto& s, int t, int& c) { return s.GetVereinGAUFUNKTIONAERE(205, t, c); }, 2,
         "GAUFUNKTIONAERE"},
        {"GetGauGAUFUNKTIONAERE",
         [](auto& s, int t, int& c) { return s.GetGauGAUFUNKTIONAERE(2, t, c); }, 4,
         "GAUFUNKTIONAERE"},
        {"GetVEREINFUNKTIONAERE",
         [](auto& s, int t, int& c) { return s.GetVEREINFUNKTIONAERE(205, t, c); }, 6,
         "VEREINFUNKTIONAERE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto all = c.call(gau.server, 0, n);
        // Must stop the test here, as the checks below dereference the result. A wrong count only
        // gets recorded and the remaining cases still run.
        ASSERT_TRUE(all.has_value());
        EXPECT_EQ(n, c.expected);
        // The reported count and the rows delivered are separate results, so both are compared.
        EXPECT_EQ(all->rows.size(), static_cast<size_t>(c.expected));
        EXPECT_EQ(all->table, c.table);
        EXPECT_GE(column(*all, "TRANSFERID"), 0) << "local column names";
        // Everything seeded carries transfer ID 1001: nothing changed after it, and
        // that is an empty row set, not a missing one.
        auto none = c.call(gau.server, 1001, n);
        ASSERT_TRUE(none.has_value());
        EXPECT_EQ(n, 0);
        // An empty change set still has to bring the full column layout, in the same order as the
        // full download.
        EXPECT_EQ(columns(*none), columns(*all));
    }
    // Walks every value of the enumeration, so that client and server agree on which number means
    // which table. A shifted entry shows as a wrong table name.
    for (int e = 0; e < StammdatenTablesCount; ++e) {
        auto r = club.server.StammdatenDownloadTable(e, 0, n);
        ASSERT_TRUE(r.has_value()) << e;
        EXPECT_EQ(r->table, StammdatenTablesEnumToStr(TStammdatenTablesEnum(e)));
    }
    // The loop expects an answer for every number below the count, so 19 has to lie outside it;
    // such a number is refused with an exception, not answered with an empty result.
    EXPECT_THROW(club.server.StammdatenDownloadTable(19, 0, n), ServerError);
}

// A demo club's member accounts as its bank-data import reads them: one line per
// member with an account, IBANs with right check digits at the bank the bank data
// knows, mandates signed this January, some only from next January.
TEST(CommServerContract, DemoClubMemberAccountsForTheBankDataImport) {
    CommServerProcess p;
    const auto zeilen = p.admin("/admin/demo-bankdaten", {{"vereinId", 2051}});
    // 45 of the club's 50 members have an account; the other five get no line.
    ASSERT_EQ(zeilen.size(), 45u);
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    const std::string jahr = std::to_string(tm.tm_year + 1900);
    // tm_year counts from 1900: a value of 125 gives 2025 for this year and, with 1901, 2026 for
    // the next.
    const std::string naechstes = std::to_string(tm.tm_year + 1901);
    int spaeter = 0;
    std::set<std::string> mandate;
    for (const auto& z : zeilen) {
        const std::string zeile = z.get<std::string>();
        SCOPED_TRACE(zeile);
        std::vector<std::string> f;
        std::stringstream in(zeile);
        for (std::string feld; std::getline(in, feld, ';');)
            f.push_back(feld);
        // Fields are indexed up to 11 below, so a short line has to end the test. getline yields
        // no field after a trailing separator, so twelve fields also means the last one is not
        // empty.
        ASSERT_EQ(f.size(), 12u);
        EXPECT_EQ(f[2].size(), 10u);               // birth date dd.MM.yyyy
        EXPECT_EQ(f[3].rfind("205", 0), 0u);       // the district's pass numbers
        EXPECT_EQ(f[4].substr(4, 8), "10010424");  // the bank code the bank data knows
        EXPECT_EQ(f[5], "AARBDE5W100");
        // ISO 7064 MOD 97-10 over bank code, account, "DE" and the check digits.
        int rest = 0;
        // The check moves the first four characters of the IBAN to the end and writes letters as
        // numbers (D is 13, E is 14, hence "1314"). Reducing after each digit keeps the value
        // small: the remainder is at most 96, so the next step reaches at most 969, whereas the
        // whole number of 24 digits would overflow an int.
        for (char ch : f[4].substr(4) + "1314" + f[4].substr(2, 2))
            rest = (rest * 10 + (ch - '0')) % 97;
        EXPECT_EQ(rest, 1);
        EXPECT_TRUE(f[9] == "FRST" || f[9] == "RCUR");
        EXPECT_TRUE(mandate.insert(f[8]).second) << "mandate references are unique";
        if (f[10] == "01.01." + naechstes)
            ++spaeter;
        else
            EXPECT_EQ(f[10], "01.01." + jahr);
        // The last field joins the first two in reverse order: a line starting "A;B" ends in "B
        // A".
        EXPECT_EQ(f[11], f[1] + " " + f[0]);
    }
    // Five mandates start next January, so the other 40 were matched against this January in the
    // loop.
    EXPECT_EQ(spaeter, 5);
    // 205 is a district, not a club. admin() throws on a failed request, so this also shows that
    // the server answers with an empty list and not with an error.
    EXPECT_TRUE(p.admin("/admin/demo-bankdaten", {{"vereinId", 205}}).empty());
}

TEST(CommServerContract, PassNumbersTransferIdsLicenceAndVersion) {
    CommServerProcess p;
    ServerClient gau(p, 205), other(p, 206);
    // Puts the counter at a known value. The next number is the district times 100000 plus the
    // counter raised by one: 20500000 + 17 = 20500017, then 20500018.
    p.admin("/admin/passcounter", {{"gauId", 205}, {"counter", 16}});
    int passNr = 0;
    EXPECT_TRUE(gau.server.GetNewGauPassNr(205, passNr));
    EXPECT_EQ(passNr, 20500017);
    EXPECT_TRUE(gau.server.GetNewGauPassNr(205, passNr));
    EXPECT_EQ(passNr, 20500018);
    // An unknown district is reported by the return value, not by an exception.
    EXPECT_FALSE(gau.server.GetNewGauPassNr(999, passNr));
    p.admin("/admin/fault", {{"noPassNr", true}});
    EXPECT_FALSE(gau.server.GetNewGauPassNr(205, passNr));
    // Posting an empty object clears the fault; otherwise it would stay in force for later calls.
    p.admin("/admin/fault", json::object());

    // A known current ID makes the limit below exact: 130 itself is accepted, 131 is not.
    p.admin("/admin/transferid", {{"transferId", 130}});
    int id = 0;
    EXPECT_TRUE(gau.server.GetCurrentTransferID(id));
    EXPECT_EQ(id, 130);
    EXPECT_TRUE(gau.server.SetLastTransfertID(205, 130));
    EXPECT_FALSE(gau.server.SetLastTransfertID(205, 131)) << "beyond the server's current ID";
    // Start values differ from the expected ones, so each check proves that the call filled its
    // parameter.
    int typ = -1, nr = 0, last = 0;
    std::string name, lizenz;
    EXPECT_TRUE(gau.server.GetLicenceInfos(205, typ, nr, name, lizenz, last));
    EXPECT_EQ(typ, 1);
    EXPECT_EQ(nr, 205);
    EXPECT_EQ(name, "Gau Rebenhügel");
    EXPECT_EQ(lizenz, "205;0;205;2");
    // Still 130, so the refused 131 was not stored.
    EXPECT_EQ(last, 130);
    // Another installation's licence is refused and nothing changes.
    EXPECT_THROW(other.server.SetLastTransfertID(205, 1), ServerError);
    EXPECT_THROW(other.server.GetLicenceInfos(205, typ, nr, name, lizenz, last), ServerError);
    EXPECT_TRUE(gau.server.GetLicenceInfos(205, typ, nr, name, lizenz, last));
    EXPECT_EQ(last, 130);

    int version = 0;
    EXPECT_TRUE(gau.server.GetDBVersion(version));
    EXPECT_EQ(version, 74);
}

TEST(CommServerContract, PictureAndDuplicateSearch) {
    CommServerProcess p;
    // With 50 persons per club, numbers 100 to 149 belong to the third club, which is 2051.
    ServerClient club(p, 2051);
    // A member of the club itself (another club's person is refused: scope test).
    auto bild = club.server.GetPERSONBILD(7000000100LL);
    ASSERT_TRUE(bild.has_value());
    EXPECT_GE(column(*bild, "BILD"), 0);
    // An unknown person is refused like a foreign one.
    EXPECT_THROW(club.server.GetPERSONBILD(7999999999LL), ymo::exchange::ServerError);
    // Person 0 of the demo: Ackermann, Anna, born 01.01.1950; the names compare
    // without regard to case.
    db::Timestamp born{{1950, 1, 1}, {}};
    // Person 0 belongs to the first club, not to 2051: the duplicate search looks beyond the
    // caller's own members, unlike the picture request above.
    auto found = club.server.GetDoublettenDlgErw2("ACKERMANN", "anna", born, false);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->rows.size(), 1u);
    EXPECT_EQ(found->rows[0][column(*found, "PERSONID")].asInt64(), 7000000000LL);
    // First name and birth date still match person 0; the different surname alone is enough for no
    // hit, given as an empty row set.
    auto none = club.server.GetDoublettenDlgErw2("Niemand", "Anna", born, false);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->rows.empty());
}

// Follows the whole life of a package, and the order matters: create it, save its tables, set the
// receiver, which completes it and makes it visible, then let the district list it, read header
// and tables, and mark it as fetched.
TEST(CommServerContract, PackageTravelsFromClubToItsDistrict) {
    CommServerProcess p;
    ServerClient club(p, 2051), gau(p, 205), otherGau(p, 206), otherClub(p, 2052);
    int pid = club.server.CreateNewPostfachPaketInDB(2051, PostfachPaketTypHoeher, "Bitte prüfen");
    // All later calls need this number, and 0 is what a failed creation returns.
    ASSERT_GT(pid, 0);
    // Quotes, backslashes, control characters and a four-byte character, escaped twice
    // on the way (in the table text, then in the call body), come back byte for byte.
    std::string text =
        tableText("PERSONEN", "Müßig-Öztürk \"Kimme\" \\ Korn\t\x01 \xF0\x9F\x8E\xAF");
    // The server answers with the MD5 of what it received. Comparing it with the sender's own
    // value reveals text damaged on the way.
    EXPECT_EQ(club.server.SaveTableInPostfachPaketTabellen(pid, "PERSONEN", text), GetMD5Hex(text));
    std::string liste, absName, note, tabelle;
    int absTyp = -1, absId = 0;
    db::Timestamp when;
    EXPECT_THROW(
        gau.server.SendPostfachHeaderToClient(pid, liste, absTyp, absId, absName, note, when),
        ServerError)
        << "not complete yet";
    // Takes the sender's number, not the receiver's: club 2051 is passed, and the package turns up
    // with district 205. From here on the header can be read, which was refused just before.
    club.server.SetPaketEmpfaenger(pid, 2051, PostfachPaketTypHoeher);

    auto ids = gau.server.GetPostfachPaketeIdsForDownload(205);
    ASSERT_TRUE(ids.has_value());
    ASSERT_EQ(ids->rows.size(), 1u);
    EXPECT_EQ(ids->fields[0].name, "POSTFACHPAKETID");
    EXPECT_EQ(ids->rows[0][0].asInt64(), pid);
    EXPECT_TRUE(otherGau.server.GetPostfachPaketeIdsForDownload(206)->rows.empty());

    EXPECT_TRUE(
        gau.server.SendPostfachHeaderToClient(pid, liste, absTyp, absId, absName, note, when));
    EXPECT_EQ(liste, "PERSONEN");
    // Sender type 0 goes with a club.
    EXPECT_EQ(absTyp, 0);
    EXPECT_EQ(absId, 2051);
    EXPECT_EQ(absName, "Schützengilde Weinberg");
    EXPECT_EQ(note, "Bitte prüfen");
    // Checksum and text are both compared with the original, so neither a wrong text nor a wrong
    // checksum can go unnoticed.
    EXPECT_EQ(gau.server.SendPostfachTabelleToClient(pid, "PERSONEN", tabelle), GetMD5Hex(text));
    EXPECT_EQ(tabelle, text);
    // Neither another club nor another district reads the package.
    EXPECT_THROW(otherClub.server.SendPostfachTabelleToClient(pid, "PERSONEN", tabelle),
                 ServerError);
    EXPECT_THROW(otherGau.server.SetPostfachPaketeAbgeholt(pid, 206), ServerError);

    // Marking as fetched takes the package off the district's download list. The refused attempt
    // by district 206 just before must not have done so.
    gau.server.SetPostfachPaketeAbgeholt(pid, 205);
    EXPECT_TRUE(gau.server.GetPostfachPaketeIdsForDownload(205)->rows.empty());
    // A completed package takes no more tables.
    EXPECT_THROW(club.server.SaveTableInPostfachPaketTabellen(pid, "KONTAKTE", text), ServerError);
}

TEST(CommServerContract, DirectImportCarriesThePackageNumber) {
    CommServerProcess p;
    ServerClient club(p, 2051);
    int n = 0, current = 0;
    // Read before anything is imported: it is the base for the expected new ID and for the change
    // download at the end.
    club.server.GetCurrentTransferID(current);
    auto vereine = club.server.StammdatenDownloadTable(stVEREINE, 0, n);
    ASSERT_TRUE(vereine.has_value());
    // The club renames itself.
    db::JsonRows changed = *vereine;
    std::vector<db::Value> club2051 = changed.rows[2];
    // Row 2 is picked by position, so this guards against editing another club if the download
    // order changes.
    ASSERT_EQ(club2051[column(changed, "VEREINID")].asInt64(), 2051);
    club2051[column(changed, "VEREINNAME")] = "Schützengilde Weinberg 1888";
    // Only the changed row travels, so exactly one club may receive the new transfer ID.
    changed.rows = db::RowStore{club2051};

    int hoeher = club.server.CreateNewPostfachPaketInDB(2051, PostfachPaketTypHoeher, "");
    // Completed as well, so that the refusal below can only come from the package's type.
    club.server.SetPaketEmpfaenger(hoeher, 2051, PostfachPaketTypHoeher);
    int ymo = club.server.CreateNewPostfachPaketInDB(2051, PostfachPaketTypYMO, "");
    // Has to come before the receiver is set, since a completed package takes no more tables.
    club.server.SaveTableInPostfachPaketTabellen(ymo, "VEREINE", db::toJson(changed));
    club.server.SetPaketEmpfaenger(ymo, 2051, PostfachPaketTypYMO);

    int transferId = 0;
    EXPECT_FALSE(club.server.DirectImportIntoYMO(hoeher, transferId)) << "not a YMO package";
    EXPECT_TRUE(club.server.DirectImportIntoYMO(ymo, transferId));
    // One above the ID read at the start: the refused import before it used up no number.
    EXPECT_EQ(transferId, current + 1);
    EXPECT_FALSE(club.server.DirectImportIntoYMO(ymo, transferId)) << "imported once only";

    // Asks only for rows changed after the starting ID, which leaves the renamed club alone.
    auto after = club.server.StammdatenDownloadTable(stVEREINE, current, n);
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(n, 1);
    EXPECT_EQ(after->rows[0][column(*after, "VEREINNAME")].text(), "Schützengilde Weinberg 1888");
    EXPECT_EQ(after->rows[0][column(*after, "TRANSFERID")].asInt64(), current + 1);
}

TEST(CommServerContract, MessagesMaintenanceAndForeignPostboxes) {
    CommServerProcess p;
    ServerClient gau(p, 205), club(p, 2051);
    // Club 2051 has a member administrator (17), no office 99.
    EXPECT_GT(gau.server.WriteNachricht(205, 1, 1, 2051, 0, 17, "", "Betreff", "Hallo"), 0);
    // An unknown office gives 0 instead of an exception, and nothing is stored, as the message
    // count below confirms.
    EXPECT_EQ(gau.server.WriteNachricht(205, 1, 1, 2051, 0, 99, "", "Betreff", "Hallo"), 0);
    // The reply swaps the two groups of number, level and office that name sender and receiver.
    EXPECT_GT(club.server.WriteNachricht(2051, 0, 17, 205, 1, 1, "", "Antwort", "Danke"), 0);
    EXPECT_EQ(p.inspect()["messages"]["rows"].size(), 2u);

    // Maintenance is an ordinary answer of false to a client that is already connected, not an
    // error.
    EXPECT_TRUE(club.server.LoginErlauben());
    p.admin("/admin/fault", {{"maintenance", true}});
    EXPECT_FALSE(club.server.LoginErlauben());
    p.admin("/admin/fault", json::object());

    EXPECT_THROW(club.server.CreateNewPostfachPaketInDB(2052, PostfachPaketTypHoeher, ""),
                 ServerError);
    EXPECT_THROW(club.server.GetPostfachPaketeIdsForDownload(205), ServerError);
    // A package the club does not own, as the target for the refused calls that follow.
    int pid = gau.server.CreateNewPostfachPaketInDB(205, PostfachPaketTypHoeher, "");
    EXPECT_THROW(
        club.server.SaveTableInPostfachPaketTabellen(pid, "PERSONEN", tableText("PERSONEN", "x")),
        ServerError);
    EXPECT_THROW(club.server.SetPaketEmpfaenger(pid, 2051, PostfachPaketTypHoeher), ServerError);
    EXPECT_THROW(club.server.DirectImportIntoYMO(pid, pid), ServerError);
    auto state = p.inspect();
    // Just the district's own package and no table: the refused calls left nothing behind.
    // inspect() has already removed the packages of the seed.
    EXPECT_EQ(state["packages"]["rows"].size(), 1u);
    EXPECT_TRUE(state["tables"]["rows"].empty());
}

TEST(CommServerContract, WrongPasswordIsRefused) {
    CommServerProcess p;
    auto o = p.options(2051);
    // User name and address stay valid, so the password is the only possible reason for the
    // refusal.
    o.password = "falsch";
    HttpTransport t(o);
    try {
        t.open();
        // Reached only if open() does not throw; FAIL() then returns from the test.
        FAIL();
    } catch (const ServerError& e) {
        // A failed connection could throw the same type, so the message has to name the password.
        EXPECT_NE(std::string(e.what()).find("Passwort"), std::string::npos) << e.what();
    }
    RemoteServerMethods s(t);
    // After the refused login, a call over the same transport has to throw too and not report a
    // permitted login.
    EXPECT_THROW(s.LoginErlauben(), ServerError);
}

TEST(CommServerContract, FaultsForTests) {
    CommServerProcess p;
    ServerClient club(p, 2051), gau(p, 205);
    std::string text = tableText("PERSONEN", "A");
    p.admin("/admin/fault", {{"packageIdZero", true}});
    // The sender sees a failed creation as number 0, not as an exception.
    EXPECT_EQ(club.server.CreateNewPostfachPaketInDB(2051, PostfachPaketTypHoeher, ""), 0);
    p.admin("/admin/fault",
            {{"failTable", "KONTAKTE"}, {"wrongChecksum", true}, {"headerFalse", true}});
    // packageIdZero is not repeated in the second set of faults, so this creation is expected to
    // give a usable number again.
    int pid = club.server.CreateNewPostfachPaketInDB(2051, PostfachPaketTypHoeher, "");
    EXPECT_THROW(club.server.SaveTableInPostfachPaketTabellen(pid, "KONTAKTE", text), ServerError);
    // The table is accepted, but the returned checksum differs from the sender's, the one sign of
    // damage it gets.
    EXPECT_NE(club.server.SaveTableInPostfachPaketTabellen(pid, "PERSONEN", text), GetMD5Hex(text));
    club.server.SetPaketEmpfaenger(pid, 2051, PostfachPaketTypHoeher);
    std::string liste, name, note;
    int typ, id;
    db::Timestamp when;
    // Here the header call returns false, whereas for an incomplete package it throws; a client
    // has to handle both.
    EXPECT_FALSE(gau.server.SendPostfachHeaderToClient(pid, liste, typ, id, name, note, when));
    // A slow server runs into the transfer time-out.
    p.admin("/admin/fault", {{"delayMs", 3000}});
    auto o = p.options(2051);
    // Far below the delay of 3000 ms. It needs a transport of its own, because the harness default
    // of 300 seconds would simply wait the delay out.
    o.transferTimeout = std::chrono::milliseconds(500);
    HttpTransport slow(o);
    RemoteServerMethods s(slow);
    EXPECT_THROW(s.LoginErlauben(), ServerError);
    p.admin("/admin/fault", json::object());
    // The same transport has to work again once the delay is gone: a time-out must not leave it
    // unusable.
    EXPECT_TRUE(s.LoginErlauben());
}
