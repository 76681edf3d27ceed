/*
 * Checks the helpers that the exchange relies on: fixed name lists, key and exclusion lookups, the
 * checksum, the table text format and the network probes. The lookup and checksum tests are pure
 * calls with literal expectations, while the table tests run against a database built from the
 * client's schema. There a row goes from a query through DataSetToJSON into text, and through
 * JSONToMemTable into a second dataset that is compared field by field. The checksum is taken over
 * that text, so the text has to come out identical when it is written again from the loaded copy.
 * The internet test is steered by a settings file in a temporary directory.
 */
#include "client/exchange/GlobalProjectTools.h"

#include <gtest/gtest.h>

#include <chrono>

#include "client/core/SchemaScript.h"
#include "platform/db/Dataset.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

using namespace ymo::exchange;
namespace db = ymo::db;

// Casting plain numbers to the enums ties each name to its position, so inserting or reordering an
// entry fails here even if the code still compiles.
TEST(GlobalProjectTools, CatalogueNamesAreTheWireOrdinals) {
    EXPECT_EQ(ExportTablesYMOEnumToStr(TExportTablesYMOEnum(5)), "DORVFUNKTTYPEN");
    EXPECT_EQ(PersonenPKFieldsEnumToStr(TPersonenPKFieldsEnum(1)), "KONTAKTID");
    EXPECT_EQ(StammdatenTablesEnumToStr(stLEISTUNGSVDISZVORGABE), "LEISTUNGSVDISZVORGABE");
    EXPECT_EQ(StammdatenPKFieldsEnumToStr(TStammdatenPKFieldsEnum(17)), "LEISTUNGSVDISZVORGABEID");
    EXPECT_EQ(NurErstausstattungTablesEnumToStr(stMABRECHNUNGSPOS), "MABRECHNUNGSPOS");
    EXPECT_EQ(ExportTablesHoeherEnumToStr(htIPPERSONENHISTORY), "IPPERSONENHISTORY");
    EXPECT_EQ(ExportTablesFlachEnumToStr(ftFAMILIEN), "FAMILIEN");
    EXPECT_EQ(PostfachPaketTypHoeherIP, 3);
    EXPECT_EQ(PostfachPaketTypName(PostfachPaketTypHoeher), "Höher");
    // An unknown packet type gives an empty name, unlike the table names below, which throw.
    EXPECT_EQ(PostfachPaketTypName(7), "");
    EXPECT_EQ(StammdatenTablesEnumToStr(TStammdatenTablesEnum(18)), "DORV");
    EXPECT_EQ(StammdatenPKFieldsEnumToStr(sfDORVID), "DORVID");
    // 18 is still a valid ordinal, as checked above, so 19 tests the first value past the end.
    EXPECT_THROW(StammdatenTablesEnumToStr(TStammdatenTablesEnum(19)), std::out_of_range);
}

TEST(GlobalProjectTools, MatchingKeysAndPoolInternalColumnsAreExactAndCaseSensitive) {
    EXPECT_EQ(GetMatchingField("PERSONEN"), "PERSONID");
    EXPECT_EQ(GetMatchingField("ZUSATZFELDER"), "");
    EXPECT_EQ(GetMatchingField("personen"), "");
    EXPECT_EQ(GetMatchingIPField("IPPERSONENHISTORY"), "PERSONHISTORYID");
    EXPECT_EQ(GetMatchingIPField("PERSONEN"), "");
    // Exclusion depends on the pair of table and field: WEITERREICHEN is held back for PERSONEN
    // but passes for IPPERSONEN.
    struct Case {
        const char* table;
        const char* field;
        bool excluded;
    } cases[] = {
        {"PERSONEN", "WEITERREICHEN", true},         {"IPPERSONEN", "WEITERREICHEN", false},
        {"IPPASSDATEN", "BEARBEITUNGSSTATUS", true}, {"PASSDATEN", "BEARBEITUNGSSTATUS", false},
        {"BANKDATEN", "IPBANKDATENID", true},        {"bankdaten", "IPBANKDATENID", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsExcludedTransferField(c.table, c.field), c.excluded)
            << c.table << "." << c.field;
}

TEST(GlobalProjectTools, ChecksumIsTheRealMd5OfTheUtf8Bytes) {
    // The digest is expected in upper-case hex, so a comparison with a lower-case digest as plain
    // text would fail.
    EXPECT_EQ(GetMD5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(GetMD5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // A table cut by one byte no longer matches.
    std::string text = R"({"fields":[{"name":"A","type":"VARCHAR"}],"rows":[["Müßig"]]})";
    EXPECT_NE(GetMD5Hex(text), GetMD5Hex(text.substr(0, text.size() - 1)));
}

class TableTextTest : public ymo::testsupport::DatabaseTest {
  protected:
    std::string script() const override { return std::string(ymo::client::SchemaScript()); }
};

TEST_F(TableTextTest, PersonRowTravelsUnchangedAndDamagedTextsAreRefused) {
    // The explicit length of 11 keeps the bytes after the embedded zero; built from the literal
    // alone, the string would end after 8.
    std::string picture("\x89PNG\r\n\x1a\n\0\xff\x01", 11);
    // The last number counts tenths of a millisecond, so 1230 is 123 ms.
    db::Timestamp changed{{2026, 12, 17}, {8, 15, 30, 1230}};  // 08:15:30.123
    conn().execute(
        "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, TITEL, GESCHLECHT, GEBURTSDATUM, "
        "VERSTORBENAM, BILD, GEAENDERTAM) VALUES (:ID, :N, :V, '', 1, :G, NULL, :B, :T)",
        {{"ID", 7000000123LL},
         {"N", "Müßig-Öztürk"},
         {"V", "Ayşe"},
         {"G", db::Date{1980, 2, 29}},
         {"B", db::Bytes{picture}},
         {"T", changed}});
    db::Dataset ds(conn());
    // The ID does not fit in 32 bits, and the CAST adds a decimal column with two places to the
    // row.
    ds.setSql(
        "SELECT PERSONID, NAMEN, VORNAME, TITEL, GEBURTSDATUM, VERSTORBENAM, BILD, GEAENDERTAM, "
        "CAST(12.30 AS NUMERIC(15,2)) AS BETRAG FROM PERSONEN WHERE PERSONID = 7000000123");
    std::string text = DataSetToJSON(ds);
    ASSERT_FALSE(text.empty());

    // This dataset has no connection; its fields and rows come from the text alone.
    db::Dataset mem;
    ASSERT_TRUE(JSONToMemTable(text, mem));
    ASSERT_EQ(mem.recordCount(), 1u);
    EXPECT_EQ(mem.value("PERSONID").asInt64(), 7000000123LL);
    EXPECT_EQ(mem.value("NAMEN").text(), "Müßig-Öztürk");
    EXPECT_TRUE(mem.value("TITEL").isString());
    EXPECT_EQ(mem.value("TITEL").text(), "");  // empty stays empty
    EXPECT_TRUE(mem.value("VERSTORBENAM").isNull());
    EXPECT_EQ(mem.value("GEBURTSDATUM").asDate(), (db::Date{1980, 2, 29}));
    EXPECT_EQ(mem.value("BILD").bytes().data, picture);
    EXPECT_EQ(mem.value("GEAENDERTAM").asTimestamp(), changed);
    EXPECT_TRUE(mem.value("BETRAG").isDecimal());
    // The trailing zero shows that the scale survives; a trip through floating point would
    // typically give 12.3.
    EXPECT_EQ(mem.value("BETRAG").asString(), "12.30");
    // The same rows give the same text, so the checksum of both sides agrees.
    EXPECT_EQ(GetMD5Hex(DataSetToJSON(mem)), GetMD5Hex(text));

    // The inputs range from no text and wrong JSON shapes to rows without fields. mem still holds
    // the person loaded above, so each refusal must also leave the earlier contents in place.
    for (const char* bad :
         {"", "{}", "[1]", "x", "{\"rows\":[[1]]}", "{\"fields\":[],\"rows\":[[1]]}"}) {
        EXPECT_FALSE(JSONToMemTable(bad, mem)) << bad;
        // Stops the test if the row is gone, before the next line reads a value from it.
        ASSERT_EQ(mem.recordCount(), 1u) << bad;
        EXPECT_EQ(mem.value("NAMEN").text(), "Müßig-Öztürk") << bad;
    }
}

TEST_F(TableTextTest, DatasetWithoutRowsIsNoTable) {
    db::Dataset ds(conn());
    ds.setSql("SELECT * FROM PERSONEN WHERE PERSONID = -1");
    // Even the column list is dropped when there are no rows, so a caller has to treat the empty
    // text as nothing to send; JSONToMemTable refuses it too.
    EXPECT_EQ(DataSetToJSON(ds), "");
}

TEST(GlobalProjectTools, InternetTestHonoursTheSwitchAndGivesUpQuickly) {
    ymo::test::TempDir dir;
    auto ini = dir / "YmoClient.ini";
    // Any value other than 1 (taken modulo 256) skips the test.
    ymo::text::writeFileBytes(
        ini, "[Einstellungen]\r\nInternetverbindungTesten=0\r\nInternetTestHost=192.0.2.1\r\n");
    // The configured host lies in a range reserved for documentation, so true can only mean that
    // no connection was needed.
    EXPECT_TRUE(IsInternetAvailable(ini));
    ymo::text::writeFileBytes(
        ini, "[Einstellungen]\r\nInternetverbindungTesten=256\r\nInternetTestHost=192.0.2.1\r\n");
    EXPECT_TRUE(IsInternetAvailable(ini));
    // 257 is 1: a host that does not answer fails after about the two-second time-out.
    ymo::text::writeFileBytes(
        ini, "[Einstellungen]\r\nInternetverbindungTesten=257\r\nInternetTestHost=192.0.2.1\r\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(IsInternetAvailable(ini));
    // The limit is well above the time-out so that a busy machine does not fail the test, while a
    // long system default wait would.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(GlobalProjectTools, LocalAddressIsDottedIpv4) {
    std::string ip = GetLocalIPAddress();
    int a, b, c, d;
    char tail;
    // The fifth conversion, %c, succeeds only if something follows the fourth number, so a result
    // of exactly 4 rules out both missing parts and trailing text such as a port.
    EXPECT_EQ(std::sscanf(ip.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail), 4) << ip;
}
