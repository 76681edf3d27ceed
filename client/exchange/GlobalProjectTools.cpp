/*
 * Holds the name tables behind the exchange's enums, turns datasets into table text and back, and
 * offers a checksum and two network probes. An enum's ordinal indexes an array of names, and a key
 * array in the same order gives the primary key for the same position, so the two must be edited
 * together. Incoming text passes a cheap structural check, then a full parse, and only then
 * replaces the target table. The functions share no mutable state and need no order of calls.
 */
#include "client/exchange/GlobalProjectTools.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/db/DbError.h"
#include "platform/db/JsonRows.h"
#include "platform/ini/IniFile.h"
#include "platform/net/Md5.h"
#include "platform/net/Net.h"

namespace ymo::exchange {

namespace {

// Shared lookup behind the EnumToStr functions. The plain enums convert to int, so a loop index
// cast to an enum can be out of range; it throws here instead of reading past the array. With N =
// 19, ordinal 18 is the last one accepted, while 19 and -1 throw.
template <size_t N>
std::string nameAt(const std::array<const char*, N>& names, int ordinal) {
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= N)
        throw std::out_of_range("Ordinalzahl außerhalb des Katalogs: " + std::to_string(ordinal));
    return names[static_cast<size_t>(ordinal)];
}

// The position is the ordinal: index 2 is VEREINE, as stVEREINE is 2, and index 2 of
// kStammdatenKeys is VEREINID. A new entry goes at the end of the enum, of both arrays and into
// the count constant. If the array size grows without a name, the gap is a null pointer, which
// must not reach std::string.
constexpr std::array<const char*, 19> kStammdatenTables{
    "BEZIRKE",          "GAUE",
    "VEREINE",          "INTERESSENTYPEN",
    "DISZIPLINEN",      "KONTEXTHILFE",
    "MITGLIEDSTYPEN",   "BEITRAGSKLASSEN",
    "SCHIESSSTAETTEN",  "STANDTYPEN",
    "STAENDE",          "PLZORT",
    "DORVFUNKTTYPEN",   "BEZIRKFUNKTTYPEN",
    "GAUFUNKTTYPEN",    "VEREINFUNKTTYPEN",
    "LEISTUNGSVEREINE", "LEISTUNGSVDISZVORGABE",
    "DORV"};
constexpr std::array<const char*, 19> kStammdatenKeys{
    "BEZIRKID",          "GAUID",
    "VEREINID",          "INTERESSENTYPID",
    "DISZIPLINID",       "KONTEXTHILFEID",
    "MITGLIEDSTYPID",    "BEITRAGSKLASSEID",
    "SCHIESSSTAETTEID",  "STANDTYPID",
    "STANDID",           "PLZORTID",
    "DORVFUNKTTYPID",    "BEZIRKFUNKTTYPID",
    "GAUFUNKTTYPID",     "VEREINFUNKTTYPID",
    "LEISTUNGSVEREINID", "LEISTUNGSVDISZVORGABEID",
    "DORVID"};
// Paired with kPersonenKeys by position, for example index 3: PASSDATENZV with PASSDATENZVID.
constexpr std::array<const char*, 5> kPersonenTables{"PERSONEN", "KONTAKTE", "PASSDATEN",
                                                     "PASSDATENZV", "MITGLIEDSCHAFTEN"};
constexpr std::array<const char*, 5> kPersonenKeys{"PERSONID", "KONTAKTID", "PASSDATENID",
                                                   "PASSDATENZVID", "MITGLIEDSCHAFTID"};
constexpr std::array<const char*, 4> kFunkTables{"DORVFUNKTIONAERE", "BEZIRKFUNKTIONAERE",
                                                 "GAUFUNKTIONAERE", "VEREINFUNKTIONAERE"};
constexpr std::array<const char*, 4> kFunkKeys{"DORVFUNKTIONAERID", "BEZIRKFUNKTIONAERID",
                                               "GAUFUNKTIONAERID", "VEREINFUNKTIONAERID"};
constexpr std::array<const char*, 2> kSonderTables{"BANKDATENVEREIN", "BANKDATENGAU"};
constexpr std::array<const char*, 2> kSonderKeys{"BANKDATENVEREINID", "BANKDATENGAUID"};
constexpr std::array<const char*, 7> kErstTables{
    "MWSTSAETZE",          "ARTIKELGRUPPEN",  "ARTIKEL",        "ZUSATZFELDTYPEN",
    "MABRECHNUNGSKLASSEN", "MABRECHNUNGSGRP", "MABRECHNUNGSPOS"};
constexpr std::array<const char*, 7> kErstKeys{
    "MWSTSATZID",           "ARTIKELGRUPPEID",   "ARTIKELID",        "ZUSATZFELDTYPID",
    "MABRECHNUNGSKLASSEID", "MABRECHNUNGSGRPID", "MABRECHNUNGSPOSID"};
// The upload lists carry table names only and have no key array beside them. A table may stand in
// several lists at different ordinals: KONTAKTE is 2 here and 1 in kPersonenTables, so an ordinal
// means nothing without its enum.
constexpr std::array<const char*, 13> kHoeherTables{
    "PERSONEN",           "PERSONENHISTORY", "KONTAKTE",      "MITGLIEDSTYPEN",
    "MITGLIEDSCHAFTEN",   "PASSDATEN",       "PASSDATENZV",   "IPKONTAKTE",
    "IPMITGLIEDSCHAFTEN", "IPPASSDATEN",     "IPPASSDATENZV", "IPPERSONEN",
    "IPPERSONENHISTORY"};
constexpr std::array<const char*, 11> kFlachTables{
    "PERSONEN",         "PERSONENHISTORY", "KONTAKTE",    "MITGLIEDSTYPEN",
    "MITGLIEDSCHAFTEN", "PASSDATEN",       "PASSDATENZV", "BANKDATEN",
    "ZUSATZFELDTYPEN",  "ZUSATZFELDER",    "FAMILIEN"};
constexpr std::array<const char*, 18> kYmoTables{"BEZIRKE",
                                                 "GAUE",
                                                 "VEREINE",
                                                 "SCHIESSSTAETTEN",
                                                 "STAENDE",
                                                 "DORVFUNKTTYPEN",
                                                 "DORVFUNKTIONAERE",
                                                 "BEZIRKFUNKTTYPEN",
                                                 "BEZIRKFUNKTIONAERE",
                                                 "GAUFUNKTTYPEN",
                                                 "GAUFUNKTIONAERE",
                                                 "VEREINFUNKTTYPEN",
                                                 "VEREINFUNKTIONAERE",
                                                 "EHRUNGENIMPORT",
                                                 "BANKDATENVEREIN",
                                                 "BANKDATENGAU",
                                                 "LEISTUNGSVEREINE",
                                                 "LEISTUNGSVDISZVORGABE"};
// Searched by name through keyByTable, so the order matters for the pairing with kPoolKeys as well
// as for the ordinals. The key is not always the table name plus ID: PERSONENHISTORY at index 7
// belongs to PERSONHISTORYID.
constexpr std::array<const char*, 8> kPoolTables{
    "BANKDATEN", "KONTAKTE",    "MITGLIEDSCHAFTEN", "MITGLIEDSTYPEN",
    "PASSDATEN", "PASSDATENZV", "PERSONEN",         "PERSONENHISTORY"};
constexpr std::array<const char*, 8> kPoolKeys{
    "BANKDATENID", "KONTAKTID",     "MITGLIEDSCHAFTID", "MITGLIEDSTYPID",
    "PASSDATENID", "PASSDATENZVID", "PERSONID",         "PERSONHISTORYID"};
constexpr std::array<const char*, 6> kPoolIPTables{"IPKONTAKTE",  "IPMITGLIEDSCHAFTEN",
                                                   "IPPASSDATEN", "IPPASSDATENZV",
                                                   "IPPERSONEN",  "IPPERSONENHISTORY"};
// The matching key of an IP table has no IP prefix: IPKONTAKTE gives KONTAKTID. The column
// IPKONTAKTID is a different one and is listed in kPoolInternal.
constexpr std::array<const char*, 6> kPoolIPKeys{
    "KONTAKTID", "MITGLIEDSCHAFTID", "PASSDATENID", "PASSDATENZVID", "PERSONID", "PERSONHISTORYID"};

struct TableField {
    const char* table;
    const char* field;
};
// Exclusion holds per table, not per column name. WEITERREICHEN is listed for KONTAKTE but not for
// BANKDATEN, so a column of that name in BANKDATEN would not count as excluded.
constexpr std::array<TableField, 23> kPoolInternal{{
    {"BANKDATEN", "IPBANKDATENID"},
    {"KONTAKTE", "IPKONTAKTID"},
    {"KONTAKTE", "WEITERREICHEN"},
    {"MITGLIEDSCHAFTEN", "IPMITGLIEDSCHAFTID"},
    {"MITGLIEDSCHAFTEN", "WEITERREICHEN"},
    {"MITGLIEDSTYPEN", "IPMITGLIEDSTYPID"},
    {"PASSDATEN", "IPPASSDATENID"},
    {"PASSDATEN", "WEITERREICHEN"},
    {"PASSDATENZV", "IPPASSDATENZVID"},
    {"PASSDATENZV", "WEITERREICHEN"},
    {"PERSONEN", "IPPERSONID"},
    {"PERSONEN", "WEITERREICHEN"},
    {"PERSONENHISTORY", "IPPERSONHISTORYID"},
    {"PERSONENHISTORY", "WEITERREICHEN"},
    {"IPKONTAKTE", "IPKONTAKTID"},
    {"IPMITGLIEDSCHAFTEN", "IPMITGLIEDSCHAFTID"},
    {"IPMITGLIEDSCHAFTEN", "WIEDERVORLAGEAM"},
    {"IPPASSDATEN", "IPPASSDATENID"},
    {"IPPASSDATEN", "BEARBEITUNGSSTATUS"},
    {"IPPASSDATEN", "WIEDERVORLAGEAM"},
    {"IPPASSDATENZV", "IPPASSDATENZVID"},
    {"IPPERSONEN", "IPPERSONID"},
    {"IPPERSONENHISTORY", "IPPERSONHISTORYID"},
}};

// Exact comparison, first hit wins. The shared N makes the compiler reject a table array and a key
// array of different length; a wrong order inside them goes unnoticed.
template <size_t N>
std::string keyByTable(const std::array<const char*, N>& tables,
                       const std::array<const char*, N>& keys, std::string_view table) {
    for (size_t i = 0; i < N; ++i)
        if (table == tables[i])
            return keys[i];
    return {};
}

// A table text must at least be a JSON object with one member; anything else is "no
// table" on both sides of the wire.
// Checked with the event parser, so a table of many megabytes is validated without
// building its whole document in memory a second time.
struct ObjectCheck : nlohmann::json_sax<nlohmann::json> {
    // Number of containers open at the moment, objects and arrays alike; 1 means directly inside
    // the outermost one.
    int depth = 0;
    bool topIsObject = false;
    // Set by the first value of any kind, so later objects can no longer be taken for the top one.
    bool started = false;
    // Members of the outermost object only: {"a":{"b":1}} counts 1, because "b" arrives at depth
    // 2. A repeated name counts each time.
    size_t topKeys = 0;

    // Common end of all scalar events. Returning true tells the parser to go on; false would abort
    // it.
    bool value() {
        started = true;  // a scalar at the top is no object
        return true;
    }
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        // For [{"a":1}] the array has already set started, so the inner object leaves topIsObject
        // false and the text is refused.
        if (!started)
            topIsObject = true;
        started = true;
        ++depth;
        return true;
    }
    bool key(string_t&) override {
        // Relies on start_object having raised depth before the first key arrives.
        if (depth == 1)
            ++topKeys;
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override {
        started = true;
        ++depth;
        return true;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    // Returning false makes sax_parse report failure rather than throw, so damaged text becomes an
    // ordinary false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

// True needs valid JSON to the very end, since the parser also rejects trailing text, plus an
// object at the top with at least one member. "{}" parses well but leaves topKeys at 0 and is
// refused. Whether the members form a table is left to parseJsonRows.
bool isNonEmptyObject(std::string_view text) {
    if (text.empty())
        return false;
    ObjectCheck check;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &check);
    return ok && check.topIsObject && check.topKeys > 0;
}

}  // namespace

// Answers an unknown ordinal with an empty string where nameAt would throw, so callers can pass a
// number they have not checked. The limit 4 must move together with the array.
std::string PostfachPaketTypName(int ordinal) {
    static constexpr std::array<const char*, 4> names{"Höher", "Flach", "YMO", "HöherIP"};
    if (ordinal < 0 || ordinal >= 4)
        return {};
    return names[static_cast<size_t>(ordinal)];
}

// This and the following converters differ only in the array they index; each enum has to stay
// with its own array, as the compiler sees just an int.
std::string StammdatenTablesEnumToStr(TStammdatenTablesEnum v) {
    return nameAt(kStammdatenTables, v);
}
std::string PersonenTablesEnumToStr(TPersonenTablesEnum v) {
    return nameAt(kPersonenTables, v);
}
std::string StammdatenFunkTablesEnumToStr(TStammdatenFunkTablesEnum v) {
    return nameAt(kFunkTables, v);
}
std::string StammdatenTablesSonderEnumToStr(TStammdatenTablesSonderEnum v) {
    return nameAt(kSonderTables, v);
}
std::string NurErstausstattungTablesEnumToStr(TNurErstausstattungTablesEnum v) {
    return nameAt(kErstTables, v);
}
std::string ExportTablesHoeherEnumToStr(TExportTablesHoeherEnum v) {
    return nameAt(kHoeherTables, v);
}
std::string ExportTablesFlachEnumToStr(TExportTablesFlachEnum v) {
    return nameAt(kFlachTables, v);
}
std::string ExportTablesYMOEnumToStr(TExportTablesYMOEnum v) {
    return nameAt(kYmoTables, v);
}
std::string IPPoolPaketOriginTablesEnumToStr(TIPPoolPaketOriginTablesEnum v) {
    return nameAt(kPoolTables, v);
}
std::string IPPoolPaketOriginIPTablesEnumToStr(TIPPoolPaketOriginIPTablesEnum v) {
    return nameAt(kPoolIPTables, v);
}
std::string StammdatenPKFieldsEnumToStr(TStammdatenPKFieldsEnum v) {
    return nameAt(kStammdatenKeys, v);
}
std::string PersonenPKFieldsEnumToStr(TPersonenPKFieldsEnum v) {
    return nameAt(kPersonenKeys, v);
}
std::string StammdatenFunkPKFieldsEnumToStr(TStammdatenFunkPKFieldsEnum v) {
    return nameAt(kFunkKeys, v);
}
std::string StammdatenPKFieldsSonderEnumToStr(TStammdatenPKFieldsSonderEnum v) {
    return nameAt(kSonderKeys, v);
}
std::string NurErstausstattungPKFieldsEnumToStr(TNurErstausstattungPKFieldsEnum v) {
    return nameAt(kErstKeys, v);
}

// Knows only the tables of kPoolTables: "KONTAKTE" gives KONTAKTID, while "IPKONTAKTE" gives an
// empty string and needs GetMatchingIPField.
std::string GetMatchingField(std::string_view tableName) {
    return keyByTable(kPoolTables, kPoolKeys, tableName);
}
std::string GetMatchingIPField(std::string_view tableName) {
    return keyByTable(kPoolIPTables, kPoolIPKeys, tableName);
}

bool IsExcludedTransferField(std::string_view tableName, std::string_view fieldName) {
    for (const auto& p : kPoolInternal)
        if (tableName == p.table && fieldName == p.field)
            return true;
    return false;
}

std::string DataSetToJSON(ymo::db::Dataset& dataSet) {
    // A dataset opened here stays open afterwards; one that is already open is used as it stands,
    // without a refresh.
    if (!dataSet.isOpen())
        dataSet.open();
    // No rows means no text, and JSONToMemTable refuses an empty text. An empty source therefore
    // does not clear the receiving table; the caller has to handle that case.
    if (dataSet.isEmpty())
        return {};
    // Our own writer always gives an object with its field list: no second parse.
    return ymo::db::toJson(dataSet, dataSet.updateTable());
}

bool JSONToMemTable(std::string_view text, ymo::db::Dataset& memTable) {
    // Sorts out empty or malformed text and non-objects before any rows are built.
    if (!isNonEmptyObject(text))
        return false;
    ymo::db::JsonRows rows;
    try {
        // Parsed completely before the table is touched, so a damaged text leaves the
        // table as it was.
        rows = ymo::db::parseJsonRows(text);
    } catch (const ymo::db::DbError&) {
        // Only a DbError counts as a damaged table text. Other exceptions, such as running out of
        // memory, pass on to the caller, still before the table is touched.
        return false;
    }
    memTable.load(std::move(rows.fields), std::move(rows.rows));
    return true;
}

// Works on the exact bytes, so both sides must hash the text as transferred; the same table with
// different spacing gives another checksum.
std::string GetMD5Hex(std::string_view text) {
    return ymo::net::md5Hex(text);
}

bool IsInternetAvailable(const std::filesystem::path& settingsFile) {
    try {
        IniFile ini(settingsFile);
        long long test = ini.readInteger("Einstellungen", "InternetverbindungTesten", 1);
        // Brings the setting into 0 to 255 even when negative, because % keeps the sign in C++.
        // 257 gives 1 and -255 gives 1, so both run the test; 0 gives 0 and -1 gives 255, so both
        // skip it and report a connection.
        if ((test % 256 + 256) % 256 != 1)
            return true;
        std::string host = ini.readString("Einstellungen", "InternetTestHost", "www.debian.org");
        return ymo::net::canConnect(host, 80, std::chrono::milliseconds(2000));
    } catch (...) {
        // Any exception, from reading the settings as well as from the connection attempt, counts
        // as no internet.
        return false;
    }
}

std::string GetLocalIPAddress() {
    // The buffer is zeroed and one byte longer than the length passed on, so the name stays
    // terminated even if the system cuts it off at 256 bytes.
    char name[257] = {};
    if (::gethostname(name, 256) != 0)
        return "127.0.0.1";
    addrinfo hints{};
    // Restricts the answer to IPv4, which the cast to sockaddr_in below depends on.
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return "127.0.0.1";
    char text[INET_ADDRSTRLEN] = {};
    // Takes the first entry of the list only. If the host name resolves to a loopback address,
    // that is what the caller gets.
    const auto* in = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    // The address lies inside the list owned by res, so it is turned into text and copied into
    // result before the list is freed.
    std::string result =
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : "127.0.0.1";
    ::freeaddrinfo(res);
    return result;
}

}  // namespace ymo::exchange
