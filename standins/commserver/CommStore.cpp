#include "standins/commserver/CommStore.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "client/exchange/GlobalProjectTools.h"
#include "platform/db/JsonRows.h"
#include "platform/db/ScriptRunner.h"
#include "platform/db/Statement.h"
#include "platform/net/Md5.h"
#include "standins/commserver/CommSchema.h"

namespace ymo::commserver {

using nlohmann::json;
namespace db = ymo::db;
namespace ex = ymo::exchange;
using Params = std::vector<std::pair<std::string, db::Value>>;

namespace {

// Writes two lowercase digits per byte, high half first, so the byte 0x0A becomes "0a" and 32
// bytes give 64 characters. Stored salts and hashes have this form, so a change here would stop
// existing accounts from matching.
std::string hex(const unsigned char* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// The salt goes in as the text it is stored as, hex digits and all, not decoded to bytes.
// setAccount and authenticate both rely on that. A new round count or output length would make the
// hashes already in YS_INSTALLATIONEN useless.
std::string passwordHash(const std::string& password, const std::string& salt) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), 20000, EVP_sha256(), sizeof out, out);
    return hex(out, sizeof out);
}

// A fast digest without salt or rounds, used to recognise a login already in the cache. The hashes
// stored for accounts come from passwordHash.
std::string sha256(const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), out, &n, EVP_sha256(), nullptr);
    return hex(out, n);
}

// Local time of the server, not UTC. removeStalePackages builds its limit the same way, so both
// must change together or the comparison with ZEITPUNKT shifts by the zone's offset.
db::Timestamp now() {
    auto t = std::chrono::system_clock::now();
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    // The last time field counts ten-thousandths of a second, so 123 ms are stored as 1230. The C
    // library counts years from 1900 and months from 0, hence the two corrections.
    return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday},
            {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms * 10)}};
}

// The parameter must exist, because operator[] on a const array does not check the index. A value
// that is not a number makes get throw.
int intParam(const json& p, size_t i) {
    return p[i].get<int>();
}

// Rows a select gives, as the wire's row set.
json rowSet(db::Connection& c, const std::string& sql, const Params& params,
            const std::string& table) {
    // The table argument only labels the result for the receiver; what is read depends on sql
    // alone. Each name in params must occur in sql as a parameter.
    db::Statement st(c, sql);
    for (const auto& [n, v] : params)
        st.set(n, v);
    st.execute();
    return json::parse(db::toJson(st, table));
}

// Answers [count, row set], the shape of the download methods. The count is taken before the rows
// are moved away.
json counted(json rows) {
    int n = static_cast<int>(rows["rows"].size());
    return json::array({n, std::move(rows)});
}

// "changed after the transfer ID, all rows for 0": rows without an ID count as 0.
int afterParam(int transferId) {
    // Callers test COALESCE(TRANSFERID, 0) > :T. For 0 the bound is -1, so rows counted as 0 pass
    // too; for 5 only rows from 6 upward pass, since the caller already has those of transfer 5.
    return transferId <= 0 ? -1 : transferId;
}

bool hasColumn(db::Connection& c, const std::string& table, const std::string& column) {
    // The comparison is case-sensitive, so both names must be spelled as the database's own
    // catalogue holds them, in upper case for unquoted names.
    return !c.scalar(
                 "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T AND "
                 "TRIM(RDB$FIELD_NAME) = :C",
                 {{"T", table}, {"C", column}})
                .isNull();
}

// Lists the columns in their defined order, trimmed because the system tables pad names with
// blanks. An unknown table gives an empty list, not an error.
std::vector<std::string> columnsOf(db::Connection& c, const std::string& table) {
    db::Statement st(
        c,
        "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T "
        "ORDER BY RDB$FIELD_POSITION");
    st.set("T", table);
    st.execute();
    std::vector<std::string> cols;
    while (st.fetch())
        cols.push_back(st.getString(0));
    return cols;
}

// A key of several columns comes back in the order of its index. A table without a primary key
// gives an empty list, and importPackage then skips that table.
std::vector<std::string> primaryKeyOf(db::Connection& c, const std::string& table) {
    db::Statement st(c,
                     "SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS RC "
                     "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
                     "WHERE RC.RDB$RELATION_NAME = :T AND RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                     "ORDER BY S.RDB$FIELD_POSITION");
    st.set("T", table);
    st.execute();
    std::vector<std::string> cols;
    while (st.fetch())
        cols.push_back(st.getString(0));
    return cols;
}

// Catalogue tables with their TRANSFERID filter; the table names come from our own
// catalogues, never from the request.
json catalogueTable(db::Connection& c, const std::string& table, const std::string& key, int ab) {
    std::string sql = "SELECT * FROM " + table;
    Params params;
    // A table without a TRANSFERID column cannot tell what changed, so it is sent whole whatever
    // ab says.
    if (hasColumn(c, table, "TRANSFERID")) {
        sql += " WHERE COALESCE(TRANSFERID, 0) > :T";
        params.push_back({"T", afterParam(ab)});
    }
    sql += " ORDER BY " + key;
    return counted(rowSet(c, sql, params, table));
}

// Tables a package of a kind may carry: its own catalogue only, so a package of one
// kind cannot smuggle in tables that only another kind's path would check.
bool isPackageTable(const std::string& name, int typ) {
    // The name must match an enumeration entry exactly. This test stands between the request and
    // importPackage, which puts the stored table name straight into its SQL text, so a new package
    // kind needs its own case here.
    switch (typ) {
        case ex::PostfachPaketTypHoeher:
        case ex::PostfachPaketTypHoeherIP: {
            // The base tables travel upward in their own kind, the pool twins in theirs.
            int from = typ == ex::PostfachPaketTypHoeher ? 0 : 7;
            // With the start above, the plain kind takes entries 0 to 6 and the other kind 7 up to
            // the end of the same enumeration. A base table added to that enumeration moves the
            // border, and both sevens must follow.
            int to = typ == ex::PostfachPaketTypHoeher ? 7 : ex::ExportTablesHoeherCount;
            for (int i = from; i < to; ++i)
                if (name == ex::ExportTablesHoeherEnumToStr(ex::TExportTablesHoeherEnum(i)))
                    return true;
            return false;
        }
        case ex::PostfachPaketTypFlach:
            for (int i = 0; i < ex::ExportTablesFlachCount; ++i)
                if (name == ex::ExportTablesFlachEnumToStr(ex::TExportTablesFlachEnum(i)))
                    return true;
            return false;
        case ex::PostfachPaketTypYMO:
            for (int i = 0; i < ex::ExportTablesYMOCount; ++i)
                if (name == ex::ExportTablesYMOEnumToStr(ex::TExportTablesYMOEnum(i)))
                    return true;
            return false;
        default:
            return false;
    }
}

// Error texts quote outside input only this far, so an answer or a log line never
// grows with what a client sent.
std::string shortened(const std::string& text, size_t most = 80) {
    // The limit counts bytes, not characters, and the ellipsis adds three more bytes, so a cut
    // text can be 83 bytes long with the default limit.
    if (text.size() <= most)
        return text;
    size_t cut = most;
    // A byte of the form 10xxxxxx continues a character. If "ä" occupies bytes 79 and 80, the cut
    // at 80 would split it, so it moves back to 79 and the whole letter is dropped.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 sequence
    return text.substr(0, cut) + "…";
}

// A bare condition for a query that names PERSONEN as P. It needs :V, :G and :B bound, and since
// its parts are joined by OR the query around it must put it in parentheses.
const char* kClubPersons =
    "EXISTS (SELECT 1 FROM MITGLIEDSCHAFTEN M WHERE M.PERSONID = P.PERSONID AND M.VEREINID = :V) "
    // The officials a club downloads are those of all clubs of its district, so their
    // persons come along (else the officials would name unknown persons).
    "OR EXISTS (SELECT 1 FROM VEREINFUNKTIONAERE F JOIN VEREINE VE ON VE.VEREINID = F.VEREINID "
    "WHERE F.PERSONID = P.PERSONID AND VE.GAUID = :G) "
    "OR EXISTS (SELECT 1 FROM GAUFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID AND F.GAUID = :G) "
    "OR EXISTS (SELECT 1 FROM BEZIRKFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID AND F.BEZIRKID = "
    ":B) "
    "OR EXISTS (SELECT 1 FROM DORVFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID)";
// Used like the club condition but without :V. personInScope therefore binds only the parameters
// that the chosen condition contains.
const char* kDistrictPersons =
    "EXISTS (SELECT 1 FROM MITGLIEDSCHAFTEN M JOIN VEREINE VE ON VE.VEREINID = M.VEREINID "
    "WHERE M.PERSONID = P.PERSONID AND VE.GAUID = :G) "
    "OR EXISTS (SELECT 1 FROM VEREINFUNKTIONAERE F JOIN VEREINE VE ON VE.VEREINID = F.VEREINID "
    "WHERE F.PERSONID = P.PERSONID AND VE.GAUID = :G) "
    // A district downloads the district officials of its whole region.
    "OR EXISTS (SELECT 1 FROM GAUFUNKTIONAERE F JOIN GAUE GA ON GA.GAUID = F.GAUID "
    "WHERE F.PERSONID = P.PERSONID AND GA.BEZIRKID = :B) "
    "OR EXISTS (SELECT 1 FROM BEZIRKFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID AND F.BEZIRKID = "
    ":B) "
    "OR EXISTS (SELECT 1 FROM DORVFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID)";
// The persons a region may see: those of its districts' clubs and the officials of
// its levels (it downloads none of them, but may ask for their pictures).
const char* kRegionPersons =
    "EXISTS (SELECT 1 FROM MITGLIEDSCHAFTEN M JOIN VEREINE VE ON VE.VEREINID = M.VEREINID "
    "JOIN GAUE GA ON GA.GAUID = VE.GAUID WHERE M.PERSONID = P.PERSONID AND GA.BEZIRKID = :B) "
    "OR EXISTS (SELECT 1 FROM VEREINFUNKTIONAERE F JOIN VEREINE VE ON VE.VEREINID = F.VEREINID "
    "JOIN GAUE GA ON GA.GAUID = VE.GAUID WHERE F.PERSONID = P.PERSONID AND GA.BEZIRKID = :B) "
    "OR EXISTS (SELECT 1 FROM GAUFUNKTIONAERE F JOIN GAUE GA ON GA.GAUID = F.GAUID "
    "WHERE F.PERSONID = P.PERSONID AND GA.BEZIRKID = :B) "
    "OR EXISTS (SELECT 1 FROM BEZIRKFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID AND F.BEZIRKID = "
    ":B) "
    "OR EXISTS (SELECT 1 FROM DORVFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID)";
// The office holders of the federation office, the regions and the districts: the
// addressees of the federation's invoices and letters, all it keeps of persons besides
// the members that reach it from below.
const char* kUpperOfficialPersons =
    "EXISTS (SELECT 1 FROM GAUFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID) "
    "OR EXISTS (SELECT 1 FROM BEZIRKFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID) "
    "OR EXISTS (SELECT 1 FROM DORVFUNKTIONAERE F WHERE F.PERSONID = P.PERSONID)";
// A subselect for use inside IN (...). It picks persons by membership; the rows then fetched for
// them may belong to other clubs as well, such as a member's second membership.
const char* kClubMembers = "SELECT M.PERSONID FROM MITGLIEDSCHAFTEN M WHERE M.VEREINID = :V";
const char* kDistrictMembers =
    "SELECT M.PERSONID FROM MITGLIEDSCHAFTEN M JOIN VEREINE VE ON VE.VEREINID = M.VEREINID "
    "WHERE VE.GAUID = :G";

// A value the central data cannot take (too long, an unknown reference, a missing
// value, a number out of range): the request's fault, not the server's.
bool isDataError(const db::DbError& e) {
    const std::string& s = e.sqlState();
    // Looks at the first two characters of the SQLSTATE: class 22 is a data exception, class 23 a
    // broken constraint. Anything else, for instance a lock conflict of class 40, is no fault of
    // the request and is passed on by the callers.
    return s.rfind("22", 0) == 0 || s.rfind("23", 0) == 0;
}

// Gives only the predicate of a sentence, without subject or full stop. call puts "Der Aufruf ..."
// before it and importPackage "die Zeile ... der Tabelle ...", so new texts must fit both.
std::string dataErrorText(const db::DbError& e) {
    const std::string& s = e.sqlState();
    if (s == "22001")
        return "enthält einen zu langen Text";
    if (s == "22003")
        return "enthält eine zu große Zahl";
    if (s.rfind("23", 0) == 0)
        return "verweist auf einen unbekannten Datensatz oder lässt einen Pflichtwert leer";
    return "enthält einen Wert, der nicht passt";
}

// Characters of a UTF-8 text, as the database counts them for a VARCHAR.
size_t characters(const std::string& text) {
    // Counts the bytes that begin a character and skips continuation bytes: "Fähre" has 6 bytes
    // and counts as 5.
    size_t n = 0;
    for (unsigned char ch : text)
        n += (ch & 0xC0) != 0x80;
    return n;
}

// A table text a package may store: a table, each column named once. Checked before
// the store's lock is taken: a large text takes a while to read.
void checkTableText(const std::string& table, const std::string& content) {
    // The parsed rows are dropped and importPackage parses the stored text again. A column named
    // twice has to be caught here because importPackage builds its column list from these names
    // and would put the same column into the statement twice.
    try {
        auto rows = db::parseJsonRows(content);
        std::set<std::string> names;
        for (const auto& f : rows.fields)
            if (!names.insert(f.name).second)
                throw CallRefused(400, "Die Tabelle " + shortened(table) + " nennt die Spalte \"" +
                                           shortened(f.name) + "\" mehrfach.");
    } catch (const db::DbError& e) {
        throw CallRefused(400, "Die Tabelle " + shortened(table) +
                                   " ist keine gültige Tabelle: " + shortened(e.what(), 300));
    }
}

// Builds the exception but does not throw it; the caller has to write throw, otherwise the refusal
// has no effect.
CallRefused refused(const std::string& text) {
    return CallRefused(403, text);
}

}  // namespace

// The later tests win, so the highest missing id decides. Club 0, district 12 and region 3 give 1;
// if the region is 0 as well the result is 3 whatever the other two hold. 0 is a club, 1 a
// district, 2 a region, 3 the federation office.
int Installation::level() const {
    int l = 0;
    if (vereinId <= 0)
        l = 1;
    if (gauId <= 0)
        l = 2;
    if (bezirkId <= 0)
        l = 3;
    return l;
}

// The order is licence, club, district, region: licence 7 of club 120 in district 12 and region 3
// gives "7;120;12;3". GetLicenceInfos hands this text to the client.
std::string Installation::lizenzText() const {
    return std::to_string(lizenzId) + ";" + std::to_string(vereinId) + ";" + std::to_string(gauId) +
           ";" + std::to_string(bezirkId);
}

CommStore::CommStore(db::ConnectionParams params) {
    namespace fs = std::filesystem;
    // Only an embedded database is created on demand; for a server connection the database must
    // exist already. The schema is built under a temporary name, so an interrupted start leaves no
    // half-made database under the final name for the next start to open.
    if (params.isEmbedded() && !fs::exists(params.database())) {
        fs::path final = params.database();
        fs::path tmp = final;
        tmp += ".neu";
        // Clears what an interrupted creation may have left under the temporary name. A missing
        // file is no error for fs::remove.
        fs::remove(tmp);
        {
            auto p = params;
            p.set("Database", tmp.string());
            db::Connection c(p);
            c.createDatabase();
            db::ScriptRunner(c).run(CommSchemaScript());
            // The connection must be closed before the rename, so that the file is complete and no
            // longer open when it gets its final name.
            c.close();
        }
        fs::rename(tmp, final);
    }
    conn_ = std::make_unique<db::Connection>(std::move(params));
    conn_->open();
    // A database that exists already does not pass through the creation above, so the duplicates
    // table is added here when it is absent. The test makes the step harmless to repeat at each
    // start.
    if (conn_->scalar("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'YS_DOUBLETTEN'")
            .isNull()) {
        conn_->execute(CommCandidateTableScript());
    }
}

CommStore::~CommStore() = default;

// Takes no lock of its own: loggedIn and dispatch hold mutex_ when they call it. An unknown
// licence gives nullopt, which callers have to handle.
std::optional<Installation> CommStore::installation(int lizenzId) {
    db::Statement st(
        *conn_,
        "SELECT LIZENZID, VEREINID, GAUID, BEZIRKID, ORGNR, NAME FROM YS_INSTALLATIONEN "
        "WHERE LIZENZID = :L");
    st.set("L", lizenzId);
    st.execute();
    if (!st.fetch())
        return std::nullopt;
    // The values are assigned by position, so the select list here and in installations() must
    // keep the order of the fields of Installation.
    return Installation{static_cast<int>(st.getInt64(0)), static_cast<int>(st.getInt64(1)),
                        static_cast<int>(st.getInt64(2)), static_cast<int>(st.getInt64(3)),
                        static_cast<int>(st.getInt64(4)), st.getString(5)};
}

// Needs mutex_ held by the caller, like installation(). SetPaketEmpfaenger goes through this list
// to find the receivers of a package.
std::vector<Installation> CommStore::installations() {
    db::Statement st(
        *conn_,
        "SELECT LIZENZID, VEREINID, GAUID, BEZIRKID, ORGNR, NAME FROM YS_INSTALLATIONEN "
        "ORDER BY LIZENZID");
    st.execute();
    std::vector<Installation> all;
    while (st.fetch())
        all.push_back({static_cast<int>(st.getInt64(0)), static_cast<int>(st.getInt64(1)),
                       static_cast<int>(st.getInt64(2)), static_cast<int>(st.getInt64(3)),
                       static_cast<int>(st.getInt64(4)), st.getString(5)});
    return all;
}

namespace {
// Failed logins of one user name or address before further ones wait; the pause
// doubles with every failure beyond, up to a minute.
constexpr int kFreeFailures = 5;
// The cap matters for the last doubling step only: failed() can reach 64 seconds, which this cuts
// to 60.
constexpr auto kLongestPause = std::chrono::seconds(60);
// Failures older than this are forgotten.
constexpr auto kFailureMemory = std::chrono::minutes(15);
}  // namespace

// Expects authMutex_ to be held. Looking up with find adds no entry for names that have not
// failed, and an entry past its memory is removed on the way.
bool CommStore::blocked(std::map<std::string, Failures>& table, const std::string& key,
                        std::chrono::steady_clock::time_point now) {
    auto it = table.find(key);
    if (it == table.end())
        return false;
    if (now - it->second.last > kFailureMemory) {
        table.erase(it);
        return false;
    }
    return now < it->second.blockedUntil;
}

// Expects authMutex_ to be held. The same function serves the table of user names and that of
// addresses, so one failed login is counted in both.
void CommStore::failed(std::map<std::string, Failures>& table, const std::string& key,
                       std::chrono::steady_clock::time_point now) {
    // Bounded: a flood of invented names forgets the oldest entries first.
    if (table.size() > 100000)
        for (auto it = table.begin(); it != table.end();)
            it = now - it->second.last > std::chrono::seconds(10) ? table.erase(it) : std::next(it);
    auto& f = table[key];
    // A quiet time longer than kFailureMemory since the last failure starts the count again from
    // zero. Each further failure renews that time.
    if (now - f.last > kFailureMemory)
        f.count = 0;
    f.last = now;
    if (++f.count > kFreeFailures) {
        // The first five failures cost nothing. The sixth gives 1 << 0, one second, the seventh
        // two, the eleventh 32, the twelfth 64, cut to 60. Limiting the shift to 6 keeps a long
        // row of failures from overflowing the integer.
        auto pause = std::chrono::seconds(1) * (1 << std::min(f.count - kFreeFailures - 1, 6));
        f.blockedUntil = now + std::min<std::chrono::steady_clock::duration>(pause, kLongestPause);
    }
}

// Runs in phases so that no slow step holds a lock: cache and pause check under authMutex_,
// hashing without a lock, result noted under authMutex_, installation loaded under mutex_. The
// second member of the answer is true only when the login has to wait; a wrong password gives no
// installation and false.
CommStore::Login CommStore::authenticate(const std::string& user, const std::string& password,
                                         const std::string& address) {
    // The cache remembers this digest in place of the password. The newline marks where the name
    // ends and the password begins.
    const std::string digest = sha256(user + '\n' + password);
    // Taken once, before the hashing, and used for the check and for noting a failure. A pause
    // therefore counts from the start of the request.
    const auto now = std::chrono::steady_clock::now();
    auto loggedIn = [this](int lizenzId) -> Login {
        std::lock_guard store(mutex_);
        return {installation(lizenzId), false};
    };
    Account account;
    bool known = false;
    {
        std::unique_lock lock(authMutex_);
        // The cache is asked before the pause check, so a client that is already logged in with
        // the right password keeps working while others fail under its name or from its address.
        if (auto it = authCache_.find(user); it != authCache_.end() && it->second.first == digest)
            return {it->second.second, false};
        if (blocked(failedUsers_, user, now) || blocked(failedAddresses_, address, now))
            return {std::nullopt, true};
        // The accounts are read once and kept until setAccount discards them. Here mutex_ is taken
        // while authMutex_ is held, which fixes the order of the two locks: code holding mutex_
        // must not ask for authMutex_, or two threads can wait for each other.
        if (!accounts_) {
            std::map<std::string, Account> all;
            std::lock_guard store(mutex_);
            db::Statement st(
                *conn_, "SELECT BENUTZER, SALZ, PASSWORTHASH, LIZENZID FROM YS_INSTALLATIONEN");
            st.execute();
            while (st.fetch())
                all[st.getString(0)] = {st.getString(1), st.getString(2),
                                        static_cast<int>(st.getInt64(3))};
            // Assigned only after the whole select has been read. If reading throws, accounts_
            // stays empty and the next login tries again.
            accounts_ = std::move(all);
        }
        if (auto it = accounts_->find(user); it != accounts_->end()) {
            // A copy, because the map may be discarded by setAccount as soon as the lock is
            // released, while the hashing below still needs the salt.
            account = it->second;
            known = true;
        }
    }
    // An unknown user costs the same hash as a known one: the answer's time tells
    // nothing about which names exist.
    static const std::string kNoSalt(32, '0');
    // Runs without a lock because it is slow by design; logins on other threads go on meanwhile.
    // The substitute salt has 32 characters, the length of a real one.
    const std::string hash = passwordHash(password, known ? account.salt : kNoSalt);
    {
        std::lock_guard lock(authMutex_);
        if (!known || hash != account.hash) {
            failed(failedUsers_, user, now);
            failed(failedAddresses_, address, now);
            return {std::nullopt, false};
        }
        // Only the failures under the user's name are cleared. Those of the address stay until
        // they are older than kFailureMemory.
        failedUsers_.erase(user);
    }
    // authMutex_ is free again at this point. If the installation row has gone since the accounts
    // were read, the answer is empty and is not cached, and no failure is counted.
    Login login = loggedIn(account.lizenzId);
    if (login.installation) {
        std::lock_guard lock(authMutex_);
        authCache_[user] = {digest, *login.installation};
    }
    return login;
}

// Creates an installation or replaces the one with the same licence, organisation and login
// together. The slow hashing is done before mutex_ is taken, so running calls are not held up by
// it.
void CommStore::setAccount(const Installation& i, const std::string& user,
                           const std::string& password) {
    unsigned char raw[16];
    // Sixteen random bytes become 32 hex digits. A new salt is drawn at each call, so setting the
    // same password again still changes the stored hash.
    RAND_bytes(raw, sizeof raw);
    const std::string salt = hex(raw, sizeof raw);
    const std::string hash = passwordHash(password, salt);
    std::unique_lock lock(mutex_);
    // Matched by licence alone. LASTTRANSFERID is not named here, so an existing installation
    // keeps how far it has downloaded.
    conn_->execute(
        "UPDATE OR INSERT INTO YS_INSTALLATIONEN (LIZENZID, VEREINID, GAUID, BEZIRKID, ORGNR, "
        "NAME, "
        "BENUTZER, SALZ, PASSWORTHASH) VALUES (:L, :V, :G, :B, :N, :NAME, :U, :S, :H) MATCHING "
        "(LIZENZID)",
        {{"L", i.lizenzId},
         {"V", i.vereinId},
         {"G", i.gauId},
         {"B", i.bezirkId},
         {"N", i.orgNr},
         {"NAME", i.name},
         {"U", user},
         {"S", salt},
         {"H", hash}});
    lock.unlock();  // the logins' lock is never taken under the store's
    std::lock_guard auth(authMutex_);
    // Cached logins hold the digest of the old password and a copy of the old organisation data.
    // Without clearing them the old password would go on working with the old scope; resetting
    // accounts_ makes the next uncached login read the new row.
    authCache_.clear();
    accounts_.reset();
}

// Removes packages that were begun but never completed, with their tables and receivers, and
// answers how many there were. Complete packages stay whatever their age.
int CommStore::removeStalePackages(std::chrono::system_clock::duration olderThan) {
    std::lock_guard lock(mutex_);
    auto t = std::chrono::system_clock::now() - olderThan;
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    db::Timestamp before{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday},
                         {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms * 10)}};
    return db::inTransaction(*conn_, [&] {
        Params ps{{"Z", before}};
        // Counted first, since after the deletes nothing is left to count. The transaction keeps
        // the count and the three deletes together.
        auto n = conn_->scalar(
            "SELECT COUNT(*) FROM YS_PAKETE WHERE KOMPLETT = 0 AND ZEITPUNKT < :Z", ps);
        // The same subselect chooses the rows of both dependent tables, so YS_PAKETE has to be
        // emptied last. Deleted first, it would leave the subselect nothing to find.
        const char* stale = "SELECT PAKETID FROM YS_PAKETE WHERE KOMPLETT = 0 AND ZEITPUNKT < :Z";
        conn_->execute(std::string("DELETE FROM YS_PAKETTABELLEN WHERE PAKETID IN (") + stale + ")",
                       ps);
        conn_->execute(std::string("DELETE FROM YS_EMPFAENGER WHERE PAKETID IN (") + stale + ")",
                       ps);
        conn_->execute("DELETE FROM YS_PAKETE WHERE KOMPLETT = 0 AND ZEITPUNKT < :Z", ps);
        return static_cast<int>(n.asInt64());
    });
}

// The switch is what LoginErlauben answers from. The other methods in dispatch do not look at it
// and go on working.
void CommStore::setMaintenance(bool on) {
    std::lock_guard lock(mutex_);
    conn_->execute("UPDATE YS_STATUS SET WARTUNG = :W WHERE STATUSID = 1", {{"W", on ? 1 : 0}});
}

// The counter is the last number drawn, not the next one: after setting 41, GetNewGauPassNr draws
// 42.
void CommStore::setPassCounter(int gauId, int counter) {
    std::lock_guard lock(mutex_);
    conn_->execute(
        "UPDATE OR INSERT INTO YS_PASSNRZAEHLER (GAUID, ZAEHLER) VALUES (:G, :Z) MATCHING (GAUID)",
        {{"G", gauId}, {"Z", counter}});
}

// Sets the number the next import counts on from: with 41 stored, the next package taken in gets
// 42. It is also the highest value SetLastTransfertID accepts.
void CommStore::setCurrentTransferId(int id) {
    std::lock_guard lock(mutex_);
    conn_->execute("UPDATE YS_STATUS SET TRANSFERID = :T WHERE STATUSID = 1", {{"T", id}});
}

// Answers a copy taken under the lock. dispatch reads faults_ directly instead, because call holds
// mutex_ around it.
Faults CommStore::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void CommStore::setFaults(const Faults& f) {
    std::lock_guard lock(mutex_);
    faults_ = f;
}

// One lock spans all the queries, so the parts of the answer fit together. Table contents appear
// only by length and checksum, and salts and password hashes are left out of the installations.
json CommStore::inspect() {
    std::lock_guard lock(mutex_);
    json out;
    out["transferId"] =
        conn_->scalar("SELECT TRANSFERID FROM YS_STATUS WHERE STATUSID = 1").asInt64();
    out["maintenance"] =
        conn_->scalar("SELECT WARTUNG FROM YS_STATUS WHERE STATUSID = 1").asInt64() != 0;
    out["installations"] =
        rowSet(*conn_,
               "SELECT LIZENZID, VEREINID, GAUID, BEZIRKID, ORGNR, NAME, BENUTZER, "
               "LASTTRANSFERID FROM YS_INSTALLATIONEN ORDER BY LIZENZID",
               {}, "YS_INSTALLATIONEN");
    out["packages"] =
        rowSet(*conn_,
               "SELECT PAKETID, LIZENZID, TYP, MITTEILUNG, KOMPLETT, TRANSFERID FROM YS_PAKETE "
               "ORDER BY PAKETID",
               {}, "YS_PAKETE");
    out["tables"] =
        rowSet(*conn_,
               "SELECT PAKETID, REIHENFOLGE, TABELLE, PRUEFSUMME, CHAR_LENGTH(INHALT) AS LAENGE "
               "FROM YS_PAKETTABELLEN ORDER BY PAKETID, REIHENFOLGE",
               {}, "YS_PAKETTABELLEN");
    out["receivers"] =
        rowSet(*conn_, "SELECT PAKETID, LIZENZID, ABGEHOLTAM FROM YS_EMPFAENGER ORDER BY 1, 2", {},
               "YS_EMPFAENGER");
    out["messages"] =
        rowSet(*conn_,
               "SELECT NACHRICHTID, ABSENDERID, ABSENDERTYP, ABSENDERAMTID, EMPFAENGERID, "
               "EMPFAENGERTYP, EMPFAENGERAMTID, PERSONID, BCC, BETREFF, NACHRICHT "
               "FROM YS_NACHRICHTEN ORDER BY NACHRICHTID",
               {}, "YS_NACHRICHTEN");
    return out;
}

json CommStore::call(const Installation& caller, const ParsedCall& c) {
    // The copy is taken and the lock released before the sleep, so an artificial delay slows this
    // call without stopping the others.
    int delay = faults().delayMs;
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The text is passed by reference because it can be very large. The table name is not checked
    // yet at this point, so it may be quoted only in shortened form.
    if (std::string_view(c.spec->name) == "SaveTableInPostfachPaketTabellen")
        checkTableText(c.params[1].get<std::string>(), c.params[2].get_ref<const std::string&>());
    std::lock_guard lock(mutex_);
    // Each call is one unit of work: a failure leaves the database as it was.
    json out;
    try {
        // The transaction also covers refusals thrown in dispatch: a package call refused halfway
        // takes back the rows it has written. The failTable test below looks at the finished
        // answer, after the transaction has ended.
        out = db::inTransaction(*conn_, [&] { return dispatch(caller, c.spec->name, c.params); });
    } catch (const db::DbError& e) {
        if (!isDataError(e))
            throw;
        throw CallRefused(400, std::string("Der Aufruf ") + c.spec->name + " " + dataErrorText(e) +
                                   "; nichts wurde gespeichert.");
    }
    // A row set of the table named by the fault injection fails like a broken table.
    if (!faults_.failTable.empty() && out.is_array())
        for (const auto& v : out)
            if (v.is_object() && v.value("table", std::string()) == faults_.failTable)
                throw CallRefused(
                    500, "Die Tabelle " + faults_.failTable + " konnte nicht gelesen werden.");
    return out;
}

// Builds the checks as lambdas first and then compares m with one method name after another; each
// branch returns or throws. Parameters are positional, and the answer is an array whose order the
// client depends on. The caller must hold mutex_ and have a transaction open.
json CommStore::dispatch(const Installation& me, const std::string& m, const json& p) {
    db::Connection& c = *conn_;
    auto own = [&](int lizenzId, const char* what) {
        if (lizenzId != me.lizenzId)
            throw refused("Die Installation " + std::to_string(me.lizenzId) + " darf " + what +
                          " der Installation " + std::to_string(lizenzId) + " nicht verwenden.");
    };
    // A package that does not exist is refused in the same words as one of another installation,
    // so the answer does not tell which ids are in use.
    auto ownPackage = [&](int paketId) {
        auto owner =
            c.scalar("SELECT LIZENZID FROM YS_PAKETE WHERE PAKETID = :P", {{"P", paketId}});
        if (owner.isNull() || owner.asInt64() != me.lizenzId)
            throw refused("Das Postfachpaket " + std::to_string(paketId) +
                          " gehört nicht der Installation " + std::to_string(me.lizenzId) + ".");
    };
    // Demands a complete package, so one still being filled is hidden from its receivers. Whether
    // it was fetched before does not matter here, so a receiver can read it again after a broken
    // transfer.
    auto receivedPackage = [&](int paketId) {
        if (c.scalar("SELECT 1 FROM YS_EMPFAENGER E JOIN YS_PAKETE P ON P.PAKETID = E.PAKETID "
                     "WHERE E.PAKETID = :P AND E.LIZENZID = :L AND P.KOMPLETT = 1",
                     {{"P", paketId}, {"L", me.lizenzId}})
                .isNull())
            throw refused("Das Postfachpaket " + std::to_string(paketId) +
                          " ist nicht an die Installation " + std::to_string(me.lizenzId) +
                          " gerichtet.");
    };
    auto checksum = [&](const std::string& text) {
        std::string sum = ymo::net::md5Hex(text);
        if (faults_.wrongChecksum)
            sum = std::string(32, '0');
        return sum;
    };

    // ---- scope: taken from the account, never from the request ----------------------
    // An installation reaches its organisation and what lies below it; the officials'
    // methods also the levels above it that it downloads (its district and region).
    const int level = me.level();
    auto exists = [&](const char* sql, const Params& ps) { return !c.scalar(sql, ps).isNull(); };
    // Level 0 compares ids without a query, levels 1 and 2 ask the database which district or
    // region the club belongs to. At level 3 even an unknown club number passes, so callers must
    // not take true as proof that the club exists.
    auto clubInScope = [&](int v) {
        switch (level) {
            case 0:
                return v == me.vereinId;
            case 1:
                return exists("SELECT 1 FROM VEREINE WHERE VEREINID = :V AND GAUID = :G",
                              {{"V", v}, {"G", me.gauId}});
            case 2:
                return exists(
                    "SELECT 1 FROM VEREINE VE JOIN GAUE GA ON GA.GAUID = VE.GAUID "
                    "WHERE VE.VEREINID = :V AND GA.BEZIRKID = :B",
                    {{"V", v}, {"B", me.bezirkId}});
            default:
                return true;
        }
    };
    // For a club the answer is false even for its own district, since that lies above it. Reading
    // what a club downloads from there goes through ownDistrictOrBelow.
    auto districtInScope = [&](int g) {
        switch (level) {
            case 0:
                return false;
            case 1:
                return g == me.gauId;
            case 2:
                return exists("SELECT 1 FROM GAUE WHERE GAUID = :G AND BEZIRKID = :B",
                              {{"G", g}, {"B", me.bezirkId}});
            default:
                return true;
        }
    };
    // The strict form, used for writing: a district does not pass with its own region.
    // ownRegionOrBelow is the wider form for reading.
    auto regionInScope = [&](int b) { return level == 3 || (level == 2 && b == me.bezirkId); };
    // The district and region whose officials an installation downloads: its own.
    auto ownDistrictOrBelow = [&](int g) {
        // For a club in district 12, districtInScope(12) is false but this is true. The difference
        // is what lets a club read its district's officials without changing them.
        return (level <= 1 && g == me.gauId) || districtInScope(g);
    };
    auto ownRegionOrBelow = [&](int b) { return (level <= 2 && b == me.bezirkId) || level == 3; };
    auto personInScope = [&](std::int64_t personId) {
        if (level == 3)
            return true;
        const char* scope = level == 0   ? kClubPersons
                            : level == 1 ? kDistrictPersons
                                         : kRegionPersons;
        // Binds what the chosen condition names and nothing more: the region's needs only :B, the
        // district's also :G, the club's :V as well. A condition that gains a parameter needs it
        // added here.
        Params ps{{"P", personId}, {"B", me.bezirkId}};
        if (level <= 1)
            ps.push_back({"G", me.gauId});
        if (level == 0)
            ps.push_back({"V", me.vereinId});
        // Starting from PERSONEN makes an unknown person fail the test. The parentheses are needed
        // because AND binds more tightly than OR; without them the later parts would match
        // whatever :P is.
        return exists(
            (std::string("SELECT 1 FROM PERSONEN P WHERE P.PERSONID = :P AND (") + scope + ")")
                .c_str(),
            ps);
    };
    auto outside = [&](const char* what, std::int64_t id) {
        return refused("Die Installation " + std::to_string(me.lizenzId) + " darf die Daten " +
                       what + " " + std::to_string(id) + " nicht lesen.");
    };
    auto needClub = [&](int v) {
        if (!clubInScope(v))
            throw outside("des Vereins", v);
    };
    // ownAbove widens the test by the caller's own district, for officials and the persons that
    // come with them. Member, pass and bank data are asked for with false, which shuts clubs out.
    auto needDistrict = [&](int g, bool ownAbove) {
        if (!(ownAbove ? ownDistrictOrBelow(g) : districtInScope(g)))
            throw outside("des Gaus", g);
    };
    auto needRegion = [&](int b) {
        if (!ownRegionOrBelow(b))
            throw outside("des Bezirks", b);
    };

    // ---- rows of packages ------------------------------------------------------------
    // Persons the installation may name in a row: those it reads (its scope), those the
    // duplicate search handed to it, and those it created itself (keys of its range).
    auto ownKey = [&](std::int64_t personId) {
        // Keys carry the licence in front of nine digits: 7000000123 / 1000000000 is 7, so it
        // belongs to licence 7. Division rounds toward zero, so without the sign test -5 would
        // count as a key of licence 0.
        return personId >= 0 && personId / 1000000000 == me.lizenzId;
    };
    // Rows in YS_DOUBLETTEN are written by GetDoublettenDlgErw2 and stay, so a person found once
    // may still be named in a package sent much later.
    auto handed = [&](std::int64_t personId) {
        return exists("SELECT 1 FROM YS_DOUBLETTEN WHERE LIZENZID = :L AND PERSONID = :P",
                      {{"L", me.lizenzId}, {"P", personId}});
    };
    auto personReadable = [&](std::int64_t personId) {
        // The comparisons that need no query come first; the two lookups run only when those fail.
        return level == 3 || ownKey(personId) || personInScope(personId) || handed(personId);
    };
    // Persons whose own data (name, address, passes, honours) the installation keeps:
    // the members of its clubs and the persons it created. Officials of neighbouring
    // clubs are read, never written.
    auto personOwn = [&](std::int64_t personId) {
        if (level == 3 || ownKey(personId))
            return true;
        // Any one membership in a club of the scope is enough, so a person in two clubs counts as
        // own for both. A person without memberships is own only through the key range.
        db::Statement st(c, "SELECT VEREINID FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P");
        st.set("P", personId);
        st.execute();
        while (st.fetch())
            if (clubInScope(static_cast<int>(st.getInt64(0))))
                return true;
        return false;
    };
    using Column = std::function<db::Value(const char*)>;
    // Three results that callers must keep apart: nullopt for a column that is null or not
    // carried, the id, or -1 for a value that is not a number.
    auto idOf = [](const Column& col, const char* name) -> std::optional<std::int64_t> {
        db::Value v = col(name);
        if (v.isNull())
            return std::nullopt;
        try {
            return v.asInt64();
        } catch (...) {
            return std::int64_t(-1);  // no id at all: in no one's scope
        }
    };
    auto small = [](std::int64_t v) {
        // A plain cast would wrap: 4294967301 would become 5 and could pass as club 5. Limited to
        // the int range it becomes 2147483647 instead.
        return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // May the sender's YMO package carry this row? The organisation a row belongs to
    // decides, and the person an official or honour names; office types are master
    // data that every level reads and only the federation office changes. A column the
    // row does not carry is not judged here (the row it replaces is).
    auto ymoRowAllowed = [&](const std::string& table, const Column& col) {
        // A missing id lets the test pass, hence the "!b ||" form in the branches below.
        // importPackage makes up for that by also judging the stored row that would be replaced.
        auto id = [&](const char* name) { return idOf(col, name); };
        auto person = [&](bool own) {
            auto pe = id("PERSONID");
            return !pe || (own ? personOwn(*pe) : personReadable(*pe));
        };
        if (table == "BEZIRKE") {
            auto b = id("BEZIRKID");
            return !b || regionInScope(small(*b));
        }
        if (table == "GAUE") {
            auto g = id("GAUID"), b = id("BEZIRKID");
            if (level == 0 || (level == 1 && g && *g != me.gauId))
                return false;
            // A district may send its own row but cannot move itself to another region, and a
            // region cannot claim a district for itself: the stored row, judged the same way, must
            // already name that region.
            return !b || level == 3 || *b == me.bezirkId;
        }
        if (table == "VEREINE") {
            auto v = id("VEREINID"), g = id("GAUID");
            if (level == 0 && v && *v != me.vereinId)
                return false;
            // A club may change its own row but must stay in its district. A district may give
            // clubs no district other than itself, and a region none outside its own.
            return !g || (ownDistrictOrBelow(small(*g)) && (level != 0 || *g == me.gauId));
        }
        if (table == "SCHIESSSTAETTEN" || table == "BANKDATENVEREIN" ||
            table == "LEISTUNGSVEREINE" || table == "LEISTUNGSVDISZVORGABE") {
            auto v = id("VEREINID");
            return !v || clubInScope(small(*v));
        }
        if (table == "VEREINFUNKTIONAERE") {
            auto v = id("VEREINID");
            return (!v || clubInScope(small(*v))) && person(false);
        }
        if (table == "STAENDE") {
            auto r = id("SCHIESSSTAETTEID");
            if (!r)
                return true;
            // A stand names only its range, so the club is looked up through SCHIESSSTAETTEN. A
            // range that is new in the same package is found only if its table was saved before
            // STAENDE, because YMO tables are taken in in that order.
            auto v = c.scalar("SELECT VEREINID FROM SCHIESSSTAETTEN WHERE SCHIESSSTAETTEID = :S",
                              {{"S", *r}});
            return !v.isNull() && clubInScope(small(v.asInt64()));
        }
        if (table == "BANKDATENGAU") {
            auto g = id("GAUID");
            return !g || districtInScope(small(*g));
        }
        if (table == "GAUFUNKTIONAERE") {
            auto g = id("GAUID");
            return (!g || districtInScope(small(*g))) && person(false);
        }
        if (table == "BEZIRKFUNKTIONAERE") {
            auto b = id("BEZIRKID");
            return (!b || regionInScope(small(*b))) && person(false);
        }
        // An honour belongs to the person's own data, so being able to read the person is not
        // enough, unlike for the officials above.
        if (table == "EHRUNGENIMPORT")
            return person(true);
        // The federation's officials and every office type.
        return level == 3;
    };
    // May the sender's Flach package carry this row into the central data? `fresh`
    // are the persons the package brings as its own: new ones of its key range, and
    // new or readable ones it gives a membership of its scope.
    std::set<std::int64_t> fresh;
    auto flachRowAllowed = [&](const std::string& table, const Column& col) {
        // Here a missing id refuses the row, the opposite of ymoRowAllowed. That works because
        // importPackage passes a column function that falls back to the stored row when a column
        // is not carried.
        auto id = [&](const char* name) { return idOf(col, name); };
        auto person = [&](bool readEnough) {
            auto pe = id("PERSONID");
            if (!pe)
                return false;
            // Comes before all other person tests: a new person is in no table yet, so the lookups
            // below would turn him away along with the package that brings him.
            if (fresh.count(*pe))
                return true;
            if (level == 0 &&
                c.scalar("SELECT 1 FROM PERSONEN WHERE PERSONID = :P", {{"P", *pe}}).isNull())
                return false;  // a new first member: his district takes him in
            return readEnough ? personReadable(*pe) : personOwn(*pe);
        };
        if (table == "PERSONEN")
            return person(false);
        if (table == "PERSONENHISTORY" || table == "KONTAKTE" || table == "FAMILIEN")
            return person(false);
        if (table == "MITGLIEDSCHAFTEN") {
            auto v = id("VEREINID");
            // Reading the person is enough for a membership, since a duplicate being taken over is
            // not yet a member anywhere in the scope. The club itself must lie inside it.
            return v && clubInScope(small(*v)) && person(true);
        }
        if (table == "PASSDATEN") {
            auto v = id("ERSTVEREINID");
            return v && clubInScope(small(*v)) && person(false);
        }
        if (table == "PASSDATENZV") {
            auto pd = id("PASSDATENID");
            if (!pd)
                return false;
            // The pass is looked up in the central data, which includes rows taken in earlier in
            // this transaction. A pass that was left out makes its dependent rows fail here as
            // well.
            auto v =
                c.scalar("SELECT ERSTVEREINID FROM PASSDATEN WHERE PASSDATENID = :D", {{"D", *pd}});
            return !v.isNull() && clubInScope(small(v.asInt64()));
        }
        if (table == "BANKDATEN" || table == "ZUSATZFELDER") {
            auto mi = id("MITGLIEDSCHAFTID");
            if (!mi)
                return false;
            // Bank data and additional fields belong to a membership and are judged by its club.
            // The import ranks memberships ahead of both tables, so a new membership from the same
            // package is found.
            auto v = c.scalar("SELECT VEREINID FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M",
                              {{"M", *mi}});
            return !v.isNull() && clubInScope(small(v.asInt64()));
        }
        // Member types and additional-field types are master data.
        return level == 3;
    };
    // What a row names, for the refusal and the log.
    auto keyText = [&](const std::vector<std::string>& key, const Column& col) {
        std::string text;
        for (const auto& k : key)
            text +=
                (text.empty() ? "" : ", ") + k + " " + shortened(col(k.c_str()).asStringOr(""), 40);
        return text;
    };
    // Takes the tables of a complete package into the central data under `transferId`.
    // Each row must lie in the sender's scope as sent and as the row it replaces: a row
    // outside it refuses the whole YMO package, a Flach package leaves it out (named in
    // the log) and takes the rest. Answers the number of rows taken.
    auto importPackage = [&](int id, int typ, int transferId) {
        // One switch decides how strict the import is. The YMO way throws at the first bad row and
        // undoes the call; the Flach way logs the row and goes on.
        const bool ymo = typ == ex::PostfachPaketTypYMO;
        const std::string what =
            std::string(ymo ? "Das YMO-Paket " : "Das Flach-Paket ") + std::to_string(id);
        db::Statement tables(
            c,
            "SELECT TABELLE, INHALT FROM YS_PAKETTABELLEN WHERE PAKETID = :P ORDER BY REIHENFOLGE");
        tables.set("P", id);
        tables.execute();
        std::vector<std::pair<std::string, db::JsonRows>> contents;
        // Reads and parses the whole package before the first row is written, then closes the
        // cursor. A text that cannot be parsed therefore stops the import before it has changed
        // anything.
        while (tables.fetch())
            contents.push_back({tables.getString(0), db::parseJsonRows(tables.getString(1))});
        tables.close();
        if (!ymo) {
            // Persons and memberships first, then what hangs on them: the catalogue's
            // order, whatever order the tables were stored in.
            auto rank = [](const std::string& t) {
                // The first catalogue entry keeps rank 0, MITGLIEDSCHAFTEN is pulled forward to 1,
                // and the rest get their index plus one: entry 1 becomes 2, entry 2 becomes 3. A
                // name outside the catalogue sorts last with 99.
                for (int i = 0; i < ex::ExportTablesFlachCount; ++i)
                    if (t == ex::ExportTablesFlachEnumToStr(ex::TExportTablesFlachEnum(i)))
                        return t == "MITGLIEDSCHAFTEN" ? 1 : (i == 0 ? 0 : i + 1);
                return 99;
            };
            std::stable_sort(contents.begin(), contents.end(), [&](const auto& a, const auto& b) {
                return rank(a.first) < rank(b.first);
            });
            // New persons the package may bring: its own creations, or those it makes
            // members of a club of its scope.
            for (const auto& [table, rows] : contents) {
                if (table != "MITGLIEDSCHAFTEN" && table != "PERSONEN")
                    continue;
                // -1 means the text does not carry the column. The positions are searched by name
                // because the sender chooses the order of columns.
                int fp = -1, fv = -1;
                for (size_t f = 0; f < rows.fields.size(); ++f) {
                    if (rows.fields[f].name == "PERSONID")
                        fp = static_cast<int>(f);
                    if (rows.fields[f].name == "VEREINID")
                        fv = static_cast<int>(f);
                }
                if (fp < 0)
                    continue;
                for (const auto& row : rows.rows) {
                    auto pe = idOf([&](const char*) { return row[fp]; }, "PERSONID");
                    if (!pe)
                        continue;
                    // Asked before anything is imported, so "new" refers to the state before this
                    // package. Done after the import, each person just brought in would look
                    // known.
                    const bool known =
                        !c.scalar("SELECT 1 FROM PERSONEN WHERE PERSONID = :P", {{"P", *pe}})
                             .isNull();
                    // A club's new first member is decided on by its district (the
                    // upward package and the district's import pool); he enters the
                    // central data with the district's own package once taken over.
                    if (!known && level == 0)
                        continue;
                    if (table == "PERSONEN") {
                        // A row in PERSONEN alone admits only new persons with keys of the
                        // sender's range. One with a foreign key has to get in through a
                        // membership.
                        if (!known && ownKey(*pe))
                            fresh.insert(*pe);
                        continue;
                    }
                    // A membership of the own scope for a new person, or for one the
                    // installation reads (a duplicate it takes over as its member).
                    auto v = fv < 0 ? std::nullopt
                                    : idOf([&](const char*) { return row[fv]; }, "VEREINID");
                    // Once in fresh, a person passes the person test for all tables of this
                    // package, so his address and passes come in with the membership. A known
                    // person the sender cannot read is not admitted this way.
                    if (v && clubInScope(small(*v)) && (!known || personReadable(*pe)))
                        fresh.insert(*pe);
                }
            }
        }
        int taken = 0;
        for (const auto& [table, rows] : contents) {
            // The column list comes from the database itself. Only names found in it enter the SQL
            // text below, so a column the central table does not have is skipped without an error.
            auto cols = columnsOf(c, table);
            auto key = primaryKeyOf(c, table);
            std::set<std::string> known(cols.begin(), cols.end());
            std::vector<size_t> use;
            std::string names, values;
            for (size_t f = 0; f < rows.fields.size(); ++f) {
                const std::string& n = rows.fields[f].name;
                // The server sets these two columns itself further down, so values sent for them
                // are ignored.
                if (!known.count(n) || n == "TRANSFERID" || n == "UEBERTRAGEN")
                    continue;
                use.push_back(f);
                names += (names.empty() ? "" : ", ") + n;
                // Parameters are named after the position in the text, not counted through: if
                // fields 0 and 3 are used, the list is ":P0, :P3". The binding loop below uses the
                // same numbers.
                values += (values.empty() ? ":P" : ", :P") + std::to_string(f);
            }
            if (use.empty() || key.empty())
                continue;
            // Without the full key neither MATCHING nor the lookup of the old row can work. This
            // refuses the call for Flach packages too, unlike a single bad row.
            for (const auto& k : key)
                if (!std::any_of(use.begin(), use.end(),
                                 [&](size_t f) { return rows.fields[f].name == k; }))
                    throw CallRefused(
                        400, "Der Tabelle " + table + " fehlt die Schlüsselspalte " + k + ".");
            // Added without a test, so a table taken in here must have a TRANSFERID column. The
            // number stamped on the row is what makes later downloads pick it up.
            names += ", TRANSFERID";
            values += ", :TRANSFERID";
            if (known.count("UEBERTRAGEN")) {
                names += ", UEBERTRAGEN";
                values += ", 0";
            }
            std::string keyList;
            for (const auto& k : key)
                keyList += (keyList.empty() ? "" : ", ") + k;
            // Prepared once per table and executed per row. Columns the text does not carry are
            // not named, so an existing row keeps its values in them.
            db::Statement up(c, "UPDATE OR INSERT INTO " + table + " (" + names + ") VALUES (" +
                                    values + ") MATCHING (" + keyList + ")");
            // For the key columns A and B this gives "A = :K_A AND B = :K_B", the condition that
            // finds the row about to be replaced.
            std::string keyWhere;
            for (const auto& k : key)
                keyWhere += (keyWhere.empty() ? "" : " AND ") + k + " = :K_" + k;
            for (const auto& row : rows.rows) {
                // Gives null for a column that was not sent, which ymoRowAllowed treats as not
                // judged.
                auto sent = [&](const char* col) {
                    for (size_t f : use)
                        if (rows.fields[f].name == col)
                            return row[f];
                    return db::Value();
                };
                if (level != 3) {
                    // Both the row as sent and the row it would replace must lie in the
                    // sender's scope, so no row can be taken over from another club.
                    bool allowed = true;
                    // Looked up row by row inside the loop, so the check also sees what earlier
                    // rows of the same package have changed.
                    db::Statement old(c, "SELECT * FROM " + table + " WHERE " + keyWhere);
                    for (const auto& k : key)
                        old.set("K_" + k, sent(k.c_str()));
                    old.execute();
                    bool replaces = old.fetch();
                    Column oldCol = [&](const char* col) { return old.value(col); };
                    if (ymo) {
                        allowed = ymoRowAllowed(table, sent) &&
                                  (!replaces || ymoRowAllowed(table, oldCol));
                    } else {
                        // A column the row does not carry keeps the stored value.
                        Column judged = [&](const char* col) {
                            for (size_t f : use)
                                if (rows.fields[f].name == col)
                                    return row[f];
                            // Fills gaps from the stored row, so a Flach row that changes only a
                            // phone number is still judged by its real person. For a new row the
                            // gap stays null and flachRowAllowed refuses it if it needs that id.
                            return replaces ? old.value(col) : db::Value();
                        };
                        allowed = flachRowAllowed(table, judged) &&
                                  (!replaces || flachRowAllowed(table, oldCol));
                    }
                    if (!allowed) {
                        std::string row = "die Zeile " + keyText(key, sent) + " der Tabelle " +
                                          table +
                                          " liegt außerhalb der Organisation der Installation " +
                                          std::to_string(me.lizenzId);
                        if (ymo)
                            throw refused(what + " wurde nicht eingespielt: " + row + ".");
                        std::cerr << "YmoCommServer: " << what << ": " << row << "; ausgelassen."
                                  << std::endl;
                        continue;
                    }
                }
                // Each row binds the same set of parameters, so no value of the previous row is
                // left in the reused statement.
                for (size_t f : use)
                    up.set("P" + std::to_string(f), row[f]);
                up.set("TRANSFERID", transferId);
                if (ymo) {
                    try {
                        up.execute();
                    } catch (const db::DbError& e) {
                        if (!isDataError(e))
                            throw;
                        throw CallRefused(400, what + " wurde nicht eingespielt: die Zeile " +
                                                   keyText(key, sent) + " der Tabelle " + table +
                                                   " " + dataErrorText(e) + ".");
                    }
                } else {
                    // A row the central data cannot take (an unknown club, say) is left
                    // out like a row outside the scope; the rest of the package goes in.
                    c.execute("SAVEPOINT YS_ZEILE");
                    try {
                        up.execute();
                        c.execute("RELEASE SAVEPOINT YS_ZEILE");
                    } catch (const db::DbError& e) {
                        if (!isDataError(e))
                            throw;
                        // Undoes only this row and keeps the transaction and the rows before it.
                        // The next row sets a savepoint of the same name, which replaces this one.
                        c.execute("ROLLBACK TO SAVEPOINT YS_ZEILE");
                        std::cerr << "YmoCommServer: " << what << ": die Zeile "
                                  << keyText(key, sent) << " der Tabelle " << table << " "
                                  << dataErrorText(e) << "; ausgelassen." << std::endl;
                        continue;
                    }
                }
                // Reached only by rows that were written, since both ways of leaving a row out
                // continue before it. SetPaketEmpfaenger uses the count to decide whether a
                // transfer id is used up.
                ++taken;
            }
        }
        return taken;
    };
    auto newTransferId = [&] {
        // Only works out the next number, 42 after 41, and stores nothing; the caller writes it to
        // YS_STATUS. Two calls cannot get the same number because mutex_ is held until the
        // transaction has ended.
        return static_cast<int>(
                   c.scalar("SELECT TRANSFERID FROM YS_STATUS WHERE STATUSID = 1").asInt64()) +
               1;
    };

    // ---- master and scope data ------------------------------------------------------
    if (m == "StammdatenDownloadTable" || m == "NurErstausstattungDownloadTable") {
        int e = intParam(p, 0);
        bool stamm = m == "StammdatenDownloadTable";
        int count = stamm ? ex::StammdatenTablesCount : ex::NurErstausstattungTablesCount;
        // Checked before the casts below, because a number outside the enumeration would give no
        // valid name to build SQL from.
        if (e < 0 || e >= count)
            throw CallRefused(400, "Unbekannte Tabelle Nr. " + std::to_string(e) + ".");
        std::string table =
            stamm ? ex::StammdatenTablesEnumToStr(ex::TStammdatenTablesEnum(e))
                  : ex::NurErstausstattungTablesEnumToStr(ex::TNurErstausstattungTablesEnum(e));
        // Table and sort key come from two enumerations read with the same index, so their entries
        // must stay in the same order.
        std::string key =
            stamm ? ex::StammdatenPKFieldsEnumToStr(ex::TStammdatenPKFieldsEnum(e))
                  : ex::NurErstausstattungPKFieldsEnumToStr(ex::TNurErstausstattungPKFieldsEnum(e));
        return catalogueTable(c, table, key, intParam(p, 1));
    }
    // The persons of a scope changed since a transfer id, or their contacts.
    auto personsOrContacts = [&](bool persons, const char* scope, const Params& ps) {
        // ps must hold :T and exactly the parameters that scope names. Contacts are filtered by
        // their own TRANSFERID, so a changed contact is sent even if its person has not changed.
        if (persons)
            return counted(rowSet(c,
                                  std::string("SELECT P.* FROM PERSONEN P WHERE "
                                              "COALESCE(P.TRANSFERID, 0) > :T AND (") +
                                      scope + ") ORDER BY P.PERSONID",
                                  ps, "PERSONEN"));
        return counted(rowSet(c,
                              "SELECT K.* FROM KONTAKTE K WHERE COALESCE(K.TRANSFERID, 0) > :T "
                              "AND K.PERSONID IN (SELECT P.PERSONID FROM PERSONEN P WHERE " +
                                  std::string(scope) + ") ORDER BY K.KONTAKTID",
                              ps, "KONTAKTE"));
    };
    if (m == "GetVereinPERSONEN" || m == "GetVereinKONTAKTE") {
        // The district and region name whose officials come along: those above the club.
        needClub(intParam(p, 0));
        needDistrict(intParam(p, 1), true);
        needRegion(intParam(p, 2));
        return personsOrContacts(m == "GetVereinPERSONEN", kClubPersons,
                                 {{"V", intParam(p, 0)},
                                  {"G", intParam(p, 1)},
                                  {"B", intParam(p, 2)},
                                  {"T", afterParam(intParam(p, 3))}});
    }
    if (m == "GetGauPERSONEN" || m == "GetGauKONTAKTE") {
        // A club is refused here, since a district's persons are more than it may read. A district
        // passes with its own id, a region with the districts below it.
        needDistrict(intParam(p, 0), false);
        needRegion(intParam(p, 1));
        return personsOrContacts(
            m == "GetGauPERSONEN", kDistrictPersons,
            {{"G", intParam(p, 0)}, {"B", intParam(p, 1)}, {"T", afterParam(intParam(p, 2))}});
    }
    // Which ids of the request an installation may name: a club of its scope, a
    // district of its scope, or (officials) its own district or region as well.
    enum class Need { Club, District, OwnDistrict, OwnRegion };
    // One entry per download method that takes an id and a transfer id. The param text must be the
    // name of the parameter used in sql, and need says which check runs before the query.
    struct Scoped {
        const char* method;
        const char* param;  // V, G or B
        Need need;
        const char* table;
        std::string sql;
    };
    // Each query has to give a TRANSFERID column and leave filtering by it to the loop below, and
    // its first column sets the order. A new method of this shape needs only an entry here.
    static const std::vector<Scoped> scoped = {
        {"GetVereinPASSDATEN", "V", Need::Club, "PASSDATEN",
         std::string("SELECT X.* FROM PASSDATEN X WHERE X.PERSONID IN (") + kClubMembers + ")"},
        {"GetVereinPASSDATENZV", "V", Need::Club, "PASSDATENZV",
         std::string("SELECT X.* FROM PASSDATENZV X WHERE X.VEREINID = :V OR X.PASSDATENID IN "
                     "(SELECT PD.PASSDATENID FROM PASSDATEN PD WHERE PD.PERSONID IN (") +
             kClubMembers + "))"},
        {"GetVereinMITGLIEDSCHAFTEN", "V", Need::Club, "MITGLIEDSCHAFTEN",
         std::string("SELECT X.* FROM MITGLIEDSCHAFTEN X WHERE X.PERSONID IN (") + kClubMembers +
             ")"},
        {"GetVereinBANKDATENVEREIN", "V", Need::Club, "BANKDATENVEREIN",
         "SELECT X.* FROM BANKDATENVEREIN X WHERE X.VEREINID = :V"},
        {"GetGauPASSDATEN", "G", Need::District, "PASSDATEN",
         std::string("SELECT X.* FROM PASSDATEN X WHERE X.PERSONID IN (") + kDistrictMembers + ")"},
        {"GetGauPASSDATENZV", "G", Need::District, "PASSDATENZV",
         std::string("SELECT X.* FROM PASSDATENZV X WHERE X.PASSDATENID IN "
                     "(SELECT PD.PASSDATENID FROM PASSDATEN PD WHERE PD.PERSONID IN (") +
             kDistrictMembers + "))"},
        {"GetGauMITGLIEDSCHAFTEN", "G", Need::District, "MITGLIEDSCHAFTEN",
         std::string("SELECT X.* FROM MITGLIEDSCHAFTEN X WHERE X.PERSONID IN (") +
             kDistrictMembers + ")"},
        {"GetGauBANKDATENVEREIN", "G", Need::District, "BANKDATENVEREIN",
         "SELECT X.* FROM BANKDATENVEREIN X WHERE X.VEREINID IN (SELECT VEREINID FROM VEREINE "
         "WHERE GAUID = :G)"},
        {"GetGauBANKDATENGAU", "G", Need::District, "BANKDATENGAU",
         "SELECT X.* FROM BANKDATENGAU X WHERE X.GAUID = :G"},
        {"GetBEZIRKFUNKTIONAERE", "B", Need::OwnRegion, "BEZIRKFUNKTIONAERE",
         "SELECT X.* FROM BEZIRKFUNKTIONAERE X WHERE X.BEZIRKID = :B"},
        {"GetVereinGAUFUNKTIONAERE", "G", Need::OwnDistrict, "GAUFUNKTIONAERE",
         "SELECT X.* FROM GAUFUNKTIONAERE X WHERE X.GAUID = :G"},
        {"GetGauGAUFUNKTIONAERE", "B", Need::OwnRegion, "GAUFUNKTIONAERE",
         "SELECT X.* FROM GAUFUNKTIONAERE X WHERE X.GAUID IN (SELECT GAUID FROM GAUE WHERE "
         "BEZIRKID = :B)"},
        {"GetVEREINFUNKTIONAERE", "G", Need::OwnDistrict, "VEREINFUNKTIONAERE",
         "SELECT X.* FROM VEREINFUNKTIONAERE X WHERE X.VEREINID IN (SELECT VEREINID FROM VEREINE "
         "WHERE GAUID = :G)"},
    };
    for (const auto& s : scoped) {
        if (m != s.method)
            continue;
        int id = intParam(p, 0);
        switch (s.need) {
            case Need::Club:
                needClub(id);
                break;
            case Need::District:
                needDistrict(id, false);
                break;
            case Need::OwnDistrict:
                needDistrict(id, true);
                break;
            case Need::OwnRegion:
                needRegion(id);
                break;
        }
        // The query is wrapped, so the filter applies to its whole result. Without that, the OR in
        // the PASSDATENZV query would let rows pass the filter unseen.
        std::string sql =
            "SELECT * FROM (" + s.sql + ") WHERE COALESCE(TRANSFERID, 0) > :T ORDER BY 1";
        return counted(rowSet(
            c, sql, {{s.param, intParam(p, 0)}, {"T", afterParam(intParam(p, 1))}}, s.table));
    }
    // No scope check: the federation's officials may be read at each level, and the person
    // conditions for clubs, districts and regions include them too.
    if (m == "GetDORVFUNKTIONAERE")
        return counted(rowSet(
            c, "SELECT X.* FROM DORVFUNKTIONAERE X WHERE COALESCE(X.TRANSFERID, 0) > :T ORDER BY 1",
            {{"T", afterParam(intParam(p, 0))}}, "DORVFUNKTIONAERE"));
    if (m == "GetDORVPERSONEN") {
        // Checked by level alone, because the condition for these persons has no parameter that
        // could limit it to a district or region.
        if (level != 3)
            throw refused("Die Installation " + std::to_string(me.lizenzId) +
                          " darf die Funktionäre aller Gaue und Bezirke nicht lesen; das darf "
                          "nur die Geschäftsstelle.");
        return personsOrContacts(true, kUpperOfficialPersons, {{"T", afterParam(intParam(p, 0))}});
    }
    if (m == "GetPERSONBILD") {
        // An unknown person is answered as a foreign one: the answer tells nothing
        // about which ids exist.
        Params ps{{"P", p[0].get<std::int64_t>()}};
        // Read as 64 bits because person keys go beyond an int. At level 3 the scope test passes
        // for an unknown id as well, and the answer is then an empty row set.
        if (!personInScope(p[0].get<std::int64_t>()))
            throw outside("der Person", p[0].get<std::int64_t>());
        return json::array(
            {rowSet(c, "SELECT PERSONID, BILD FROM PERSONEN WHERE PERSONID = :P", ps, "PERSONEN")});
    }
    if (m == "GetNewGauPassNr") {
        int gauId = intParam(p, 0);
        auto gauNr = c.scalar("SELECT GAUNR FROM GAUE WHERE GAUID = :G", {{"G", gauId}});
        // An unknown district gives the same "no number" answer as the test switch, before the
        // scope is looked at.
        if (faults_.noPassNr || gauNr.isNull())
            return json::array({0, false});
        // Pass numbers of a district are drawn by that district's own installations
        // (and those above it), never by another district's.
        if (!ownDistrictOrBelow(gauId))
            throw refused("Die Installation " + std::to_string(me.lizenzId) +
                          " darf keine Passnummern des Gaus " + std::to_string(gauId) +
                          " vergeben.");
        // Starts at 1 for a district without a counter row. The step is part of the call's
        // transaction, so a call that fails afterwards gives the number back.
        c.execute(
            "UPDATE OR INSERT INTO YS_PASSNRZAEHLER (GAUID, ZAEHLER) VALUES (:G, "
            "COALESCE((SELECT ZAEHLER FROM YS_PASSNRZAEHLER WHERE GAUID = :G), 0) + 1) MATCHING "
            "(GAUID)",
            {{"G", gauId}});
        auto counter =
            c.scalar("SELECT ZAEHLER FROM YS_PASSNRZAEHLER WHERE GAUID = :G", {{"G", gauId}})
                .asInt64();
        // Five digits of counter behind the district number: a full counter gives no number.
        if (counter > 99999)
            return json::array({0, false});
        // District number 12 and counter 42 give 1200042. With 100000 the counter would spill into
        // the district's digits, so 99999 is the last one that is handed out.
        return json::array({gauNr.asInt64() * 100000 + counter, true});
    }
    if (m == "GetCurrentTransferID") {
        auto id = c.scalar("SELECT TRANSFERID FROM YS_STATUS WHERE STATUSID = 1").asInt64();
        // The flag is false while nothing has been imported yet, that is, while the number is
        // still 0.
        return json::array({id, id > 0});
    }
    if (m == "GetDoublettenDlgErw2") {
        // Only the date counts; a time of day in the text is dropped so that it cannot spoil the
        // comparison with GEBURTSDATUM.
        auto geb = db::Timestamp::parseIso(p[2].get<std::string>()).date;
        // What the duplicate dialog shows and the client keeps as a cached person:
        // every column but the picture, which only the person's own scope reads.
        std::string cols;
        for (const auto& col : columnsOf(c, "PERSONEN"))
            if (col != "BILD")
                cols += (cols.empty() ? "P." : ", P.") + col;
        json found =
            rowSet(c,
                   "SELECT " + cols +
                       " FROM PERSONEN P WHERE P.NAMEN = :N AND P.VORNAME = :V "
                       "AND P.GEBURTSDATUM = :D ORDER BY P.PERSONID",
                   {{"N", p[0].get<std::string>()}, {"V", p[1].get<std::string>()}, {"D", geb}},
                   "PERSONEN");
        // The installation may name these persons in its packages from now on (it
        // takes one of them over as its member).
        size_t idColumn = 0;
        // The column is found by name because the list follows the order in the database, where
        // PERSONID need not come first.
        for (size_t f = 0; f < found["fields"].size(); ++f)
            if (found["fields"][f].value("name", "") == "PERSONID")
                idColumn = f;
        // Each match is recorded before the answer goes out. Searching again leaves one row per
        // installation and person.
        for (const auto& row : found["rows"])
            c.execute(
                "UPDATE OR INSERT INTO YS_DOUBLETTEN (LIZENZID, PERSONID) VALUES (:L, :P) "
                "MATCHING (LIZENZID, PERSONID)",
                {{"L", me.lizenzId}, {"P", row[idColumn].get<std::int64_t>()}});
        return json::array({std::move(found)});
    }
    if (m == "GetDBVersion") {
        auto v = c.scalar("SELECT DBVERSION FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1");
        return v.isNull() ? json::array({0, false}) : json::array({v.asInt64(), true});
    }

    // ---- licences -------------------------------------------------------------------
    if (m == "GetLicenceInfos") {
        own(intParam(p, 0), "die Lizenz");
        auto last = c.scalar("SELECT LASTTRANSFERID FROM YS_INSTALLATIONEN WHERE LIZENZID = :L",
                             {{"L", me.lizenzId}});
        return json::array({me.level(), me.orgNr, me.name, me.lizenzText(), last.asInt64(), true});
    }
    if (m == "SetLastTransfertID") {
        own(intParam(p, 0), "die Lizenz");
        int id = intParam(p, 1);
        auto current = c.scalar("SELECT TRANSFERID FROM YS_STATUS WHERE STATUSID = 1").asInt64();
        // With the current id at 42, 0 to 42 are accepted and 43 is answered with false. An
        // installation cannot claim a transfer that has not happened, which would make it miss
        // that one later.
        if (id < 0 || id > current)
            return json::array({false});
        c.execute("UPDATE YS_INSTALLATIONEN SET LASTTRANSFERID = :T WHERE LIZENZID = :L",
                  {{"T", id}, {"L", me.lizenzId}});
        return json::array({true});
    }

    // ---- postbox --------------------------------------------------------------------
    if (m == "LoginErlauben")
        return json::array(
            {c.scalar("SELECT WARTUNG FROM YS_STATUS WHERE STATUSID = 1").asInt64() == 0});
    if (m == "CreateNewPostfachPaketInDB") {
        own(intParam(p, 0), "das Postfach");
        int typ = intParam(p, 1);
        // Counted in characters, as a VARCHAR is, so a note full of umlauts is not refused early
        // for its byte length.
        if (characters(p[2].get_ref<const std::string&>()) > 1000)
            throw CallRefused(400,
                              "Die Mitteilung des Postfachpakets ist länger als 1000 Zeichen.");
        // An unknown kind is answered with id 0, not with an error, and nothing is stored.
        if (faults_.packageIdZero || typ < 0 || typ >= ex::PostfachPaketTypenCount)
            return json::array({0});
        // A generator works outside transactions, so a call that fails later leaves a gap in the
        // package numbers, and no id is given out twice.
        int id = static_cast<int>(c.genId("YS_GEN_PAKET"));
        c.execute(
            "INSERT INTO YS_PAKETE (PAKETID, LIZENZID, TYP, MITTEILUNG, ZEITPUNKT) VALUES (:P, :L, "
            ":T, :M, :Z)",
            {{"P", id},
             {"L", me.lizenzId},
             {"T", typ},
             {"M", p[2].get<std::string>()},
             {"Z", now()}});
        return json::array({id});
    }
    if (m == "SaveTableInPostfachPaketTabellen") {
        int id = intParam(p, 0);
        ownPackage(id);
        std::string table = p[1].get<std::string>();
        const std::string& content = p[2].get_ref<const std::string&>();
        db::Statement pk(c, "SELECT TYP, KOMPLETT FROM YS_PAKETE WHERE PAKETID = :P");
        pk.set("P", id);
        pk.execute();
        // The result needs no test: ownPackage has just found the row, and the lock keeps it
        // there.
        pk.fetch();
        int typ = static_cast<int>(pk.getInt64(0));
        bool complete = pk.getInt64(1) != 0;
        pk.close();
        // Checked before anything is stored, because importPackage later relies on the names in
        // YS_PAKETTABELLEN being table names of the package's kind.
        if (!isPackageTable(table, typ))
            throw CallRefused(400, "Unbekannte Tabelle \"" + shortened(table) +
                                       "\" im Postfachpaket der Art " +
                                       ex::PostfachPaketTypName(typ) + ".");
        if (complete)
            throw CallRefused(
                409, "Das Postfachpaket " + std::to_string(id) + " ist bereits abgeschlossen.");
        if (table == faults_.failTable)
            throw CallRefused(500, "Die Tabelle " + table + " konnte nicht gespeichert werden.");
        // The text itself was checked before the store was entered (checkTableText).
        auto pos = c.scalar(
            "SELECT COALESCE(MAX(REIHENFOLGE), 0) + 1 FROM YS_PAKETTABELLEN WHERE PAKETID = :P",
            {{"P", id}});
        std::string sum = ymo::net::md5Hex(content);
        // Saving a table a second time replaces its text and moves it to the end: with places 1, 2
        // and 3 taken, sending the first again gives it place 4. For YMO packages that is also the
        // order of import.
        c.execute(
            "UPDATE OR INSERT INTO YS_PAKETTABELLEN (PAKETID, REIHENFOLGE, TABELLE, INHALT, "
            "PRUEFSUMME) "
            "VALUES (:P, :N, :T, :I, :S) MATCHING (PAKETID, TABELLE)",
            {{"P", id}, {"N", pos}, {"T", table}, {"I", content}, {"S", sum}});
        // The test switch changes only the answer; the checksum stored with the table stays the
        // right one.
        return json::array({faults_.wrongChecksum ? std::string(32, '0') : sum});
    }
    if (m == "SetPaketEmpfaenger") {
        int id = intParam(p, 0);
        own(intParam(p, 1), "das Postfach");
        ownPackage(id);
        int typ = intParam(p, 2);
        // The kind fixed at creation decides which tables were allowed in, so the receivers may
        // not be chosen for another kind.
        if (c.scalar("SELECT TYP FROM YS_PAKETE WHERE PAKETID = :P", {{"P", id}}).asInt64() != typ)
            throw CallRefused(
                400, "Die Paketart passt nicht zum Postfachpaket " + std::to_string(id) + ".");
        std::vector<int> receivers;
        for (const auto& i : installations()) {
            if (i.lizenzId == me.lizenzId)
                continue;
            bool take = false;
            // Packages of these two kinds climb one level: a club of district 12 reaches the
            // district installations with gauId 12, a region the federation office. The federation
            // office has no one above it, so its list stays empty.
            if (typ == ex::PostfachPaketTypHoeher || typ == ex::PostfachPaketTypHoeherIP) {
                switch (me.level()) {
                    case 0:
                        take = i.level() == 1 && i.gauId == me.gauId;
                        break;
                    case 1:
                        take = i.level() == 2 && i.bezirkId == me.bezirkId;
                        break;
                    case 2:
                        take = i.level() == 3;
                        break;
                    default:
                        break;
                }
            } else if (typ == ex::PostfachPaketTypFlach) {
                // A Flach package goes to the other installations of the same organisation. A YMO
                // package matches neither branch and gets no receivers, but it is still marked
                // complete below, which DirectImportIntoYMO requires.
                take = i.level() == me.level() && i.vereinId == me.vereinId &&
                       i.gauId == me.gauId && i.bezirkId == me.bezirkId;
            }
            if (take)
                receivers.push_back(i.lizenzId);
        }
        // A complete package keeps its receivers: setting them again would offer it
        // once more to those who fetched it. The same receivers (a client repeating a
        // call whose answer was lost) are answered as done.
        if (c.scalar("SELECT KOMPLETT FROM YS_PAKETE WHERE PAKETID = :P", {{"P", id}}).asInt64() !=
            0) {
            db::Statement st(c, "SELECT LIZENZID FROM YS_EMPFAENGER WHERE PAKETID = :P ORDER BY 1");
            st.set("P", id);
            st.execute();
            std::vector<int> stored;
            while (st.fetch())
                stored.push_back(static_cast<int>(st.getInt64(0)));
            // Both lists are in ascending order after this, so comparing them element by element
            // compares the sets.
            std::sort(receivers.begin(), receivers.end());
            // Returning here also keeps a repeated call from importing a Flach package a second
            // time.
            if (stored == receivers)
                return json::array();
            throw CallRefused(409, "Das Postfachpaket " + std::to_string(id) +
                                       " ist bereits abgeschlossen; seine Empfänger bleiben.");
        }
        for (int r : receivers)
            c.execute("INSERT INTO YS_EMPFAENGER (PAKETID, LIZENZID) VALUES (:P, :L)",
                      {{"P", id}, {"L", r}});
        c.execute("UPDATE YS_PAKETE SET KOMPLETT = 1 WHERE PAKETID = :P", {{"P", id}});
        // A Flach package's changes also go into the central data, so the top-down
        // download brings them to every installation whose scope holds them.
        if (typ == ex::PostfachPaketTypFlach) {
            int transferId = newTransferId();
            // The number counts as used only if a row went in. With none, YS_STATUS stays as it is
            // and the next import gets the same number.
            if (importPackage(id, typ, transferId) > 0) {
                c.execute("UPDATE YS_STATUS SET TRANSFERID = :T WHERE STATUSID = 1",
                          {{"T", transferId}});
                c.execute("UPDATE YS_PAKETE SET TRANSFERID = :T WHERE PAKETID = :P",
                          {{"T", transferId}, {"P", id}});
            }
        }
        return json::array();
    }
    if (m == "DirectImportIntoYMO") {
        int id = intParam(p, 0);
        ownPackage(id);
        db::Statement pk(c, "SELECT TYP, KOMPLETT, TRANSFERID FROM YS_PAKETE WHERE PAKETID = :P");
        pk.set("P", id);
        pk.execute();
        pk.fetch();
        // Demands the YMO kind, a completed package and no transfer id yet. The last test makes a
        // repeated call answer false, so the same rows are not imported twice.
        if (pk.getInt64(0) != ex::PostfachPaketTypYMO || pk.getInt64(1) != 1 || !pk.isNull(2))
            return json::array({0, false});
        pk.close();
        int transferId = newTransferId();
        // A refused row throws out of here, and the transaction then takes back the rows before
        // it. If it returns, the transfer id moves on even when the package held no rows.
        importPackage(id, ex::PostfachPaketTypYMO, transferId);
        c.execute("UPDATE YS_STATUS SET TRANSFERID = :T WHERE STATUSID = 1", {{"T", transferId}});
        c.execute("UPDATE YS_PAKETE SET TRANSFERID = :T WHERE PAKETID = :P",
                  {{"T", transferId}, {"P", id}});
        return json::array({transferId, true});
    }
    if (m == "GetPostfachPaketeIdsForDownload") {
        own(intParam(p, 0), "das Postfach");
        // The list shrinks only through SetPostfachPaketeAbgeholt; reading a package does not take
        // it off. A client that breaks off gets the same ids again.
        return json::array(
            {rowSet(c,
                    "SELECT E.PAKETID AS POSTFACHPAKETID FROM YS_EMPFAENGER E "
                    "JOIN YS_PAKETE P ON P.PAKETID = E.PAKETID "
                    "WHERE E.LIZENZID = :L AND E.ABGEHOLTAM IS NULL AND P.KOMPLETT = 1 "
                    "ORDER BY E.PAKETID",
                    {{"L", me.lizenzId}}, "POSTFACHPAKETE")});
    }
    if (m == "SendPostfachHeaderToClient") {
        int id = intParam(p, 0);
        receivedPackage(id);
        db::Statement st(
            c, "SELECT TABELLE FROM YS_PAKETTABELLEN WHERE PAKETID = :P ORDER BY REIHENFOLGE");
        st.set("P", id);
        st.execute();
        std::string list;
        // Gives a list such as "A;B;C" in the order of saving. The client needs these names to ask
        // for the tables one by one.
        while (st.fetch())
            list += (list.empty() ? "" : ";") + st.getString(0);
        st.close();
        db::Statement h(c,
                        "SELECT LIZENZID, MITTEILUNG, ZEITPUNKT FROM YS_PAKETE WHERE PAKETID = :P");
        h.set("P", id);
        h.execute();
        h.fetch();
        auto sender = installation(static_cast<int>(h.getInt64(0)));
        std::string note = h.value(1).asStringOr("");
        auto when = h.value(2).asTimestamp();
        // The false flag also covers a sender whose installation row no longer exists; the time is
        // sent in both cases.
        if (faults_.headerFalse || !sender)
            return json::array({"", 0, 0, "", "", when.toIso(), false});
        // An override that is set but empty still replaces the list, which lets a test offer a
        // package without tables.
        if (faults_.headerTables)
            list = *faults_.headerTables;
        return json::array(
            {list, sender->level(), sender->orgNr, sender->name, note, when.toIso(), true});
    }
    if (m == "SendPostfachTabelleToClient") {
        int id = intParam(p, 0);
        receivedPackage(id);
        std::string table = p[1].get<std::string>();
        if (table == faults_.failTable)
            throw CallRefused(500, "Die Tabelle " + table + " konnte nicht gelesen werden.");
        auto text =
            c.scalar("SELECT INHALT FROM YS_PAKETTABELLEN WHERE PAKETID = :P AND TABELLE = :T",
                     {{"P", id}, {"T", table}});
        if (text.isNull())
            throw CallRefused(404, "Das Postfachpaket " + std::to_string(id) +
                                       " enthält keine Tabelle \"" + table + "\".");
        // The checksum is worked out from the text as it is sent now, not read from PRUEFSUMME.
        return json::array({text.text(), checksum(text.text())});
    }
    if (m == "SetPostfachPaketeAbgeholt") {
        int id = intParam(p, 0);
        own(intParam(p, 1), "das Postfach");
        receivedPackage(id);
        // Marks the package for this installation only; other receivers still find it in their
        // lists. A repeated call just writes a newer time.
        c.execute("UPDATE YS_EMPFAENGER SET ABGEHOLTAM = :Z WHERE PAKETID = :P AND LIZENZID = :L",
                  {{"Z", now()}, {"P", id}, {"L", me.lizenzId}});
        return json::array();
    }
    if (m == "WriteNachricht") {
        int typ = intParam(p, 4), org = intParam(p, 3), amt = intParam(p, 5);
        // Indexed by the receiver's type. Each query takes someone who holds the office today, and
        // of several the one who began last. The last query has no :O, since the federation office
        // is a single organisation.
        static const char* holders[] = {
            "SELECT FIRST 1 PERSONID FROM VEREINFUNKTIONAERE WHERE VEREINID = :O AND "
            "VEREINFUNKTTYPID = :A "
            "AND VON <= CURRENT_DATE AND (BIS IS NULL OR BIS >= CURRENT_DATE) ORDER BY VON DESC",
            "SELECT FIRST 1 PERSONID FROM GAUFUNKTIONAERE WHERE GAUID = :O AND GAUFUNKTTYPID = :A "
            "AND VON <= CURRENT_DATE AND (BIS IS NULL OR BIS >= CURRENT_DATE) ORDER BY VON DESC",
            "SELECT FIRST 1 PERSONID FROM BEZIRKFUNKTIONAERE WHERE BEZIRKID = :O AND "
            "BEZIRKFUNKTTYPID = :A "
            "AND VON <= CURRENT_DATE AND (BIS IS NULL OR BIS >= CURRENT_DATE) ORDER BY VON DESC",
            "SELECT FIRST 1 PERSONID FROM DORVFUNKTIONAERE WHERE DORVFUNKTTYPID = :A "
            "AND VON <= CURRENT_DATE AND (BIS IS NULL OR BIS >= CURRENT_DATE) ORDER BY VON DESC",
        };
        // The sender is the account's organisation. The client names it as it always
        // has (a club and a region as type 0 with id -1, a district by its id, the
        // federation office as type 3 with id 0); the organisation itself is accepted
        // too. Any other sender is a forgery.
        int senderId = intParam(p, 0), senderTyp = intParam(p, 1), senderAmt = intParam(p, 2);
        static const int clientTyp[] = {0, 1, 0, 3};
        const int orgId[] = {me.vereinId, me.gauId, me.bezirkId, 0};
        const int clientId[] = {-1, me.gauId, -1, 0};
        // A club or a region passes as type 0 with id -1, district 12 as type 1 with id 12, the
        // federation office as type 3 with id 0. The arrays are indexed by the caller's level, not
        // by the type it sent.
        bool asClient = senderTyp == clientTyp[level] && senderId == clientId[level];
        bool asOrg = senderTyp == level && senderId == orgId[level];
        if (!asClient && !asOrg)
            throw refused("Die Installation " + std::to_string(me.lizenzId) +
                          " darf Nachrichten nur im Namen ihrer eigenen Organisation senden.");
        static const char* offices[] = {
            "SELECT 1 FROM VEREINFUNKTTYPEN WHERE VEREINFUNKTTYPID = :A",
            "SELECT 1 FROM GAUFUNKTTYPEN WHERE GAUFUNKTTYPID = :A",
            "SELECT 1 FROM BEZIRKFUNKTTYPEN WHERE BEZIRKFUNKTTYPID = :A",
            "SELECT 1 FROM DORVFUNKTTYPEN WHERE DORVFUNKTTYPID = :A",
        };
        for (auto [field, i] : {std::pair{"BCC", 6}, {"Betreff", 7}})
            if (characters(p[i].get_ref<const std::string&>()) > 255)
                throw CallRefused(400, std::string("Das Feld ") + field +
                                           " der Nachricht ist länger als 255 Zeichen.");
        // The office is looked up among the office types of the caller's level, so a club cannot
        // send under an office known only to districts.
        if (!exists(offices[level], {{"A", senderAmt}}))
            throw refused("Das Amt " + std::to_string(senderAmt) +
                          " ist kein Amt der Organisation der Installation " +
                          std::to_string(me.lizenzId) + ".");
        if (typ < 0 || typ > 3)
            return json::array({0});
        Params who{{"A", amt}};
        // The federation query does not name :O, so it must not be bound for type 3.
        if (typ != 3)
            who.push_back({"O", org});
        auto person = c.scalar(holders[typ], who);
        // Id 0 tells the client that no one holds the office today; the message is not stored.
        if (person.isNull())
            return json::array({0});
        int id = static_cast<int>(c.genId("YS_GEN_NACHRICHT"));
        // The sender is stored from the account, not as sent: a region that named itself as type 0
        // with id -1 is written as type 2 with its own region id. The holder found above is stored
        // too, so a later change of office does not redirect the message.
        c.execute(
            "INSERT INTO YS_NACHRICHTEN (NACHRICHTID, ABSENDERID, ABSENDERTYP, ABSENDERAMTID, "
            "EMPFAENGERID, "
            "EMPFAENGERTYP, EMPFAENGERAMTID, PERSONID, BCC, BETREFF, NACHRICHT, ZEITPUNKT) "
            "VALUES (:N, :AI, :AT, :AA, :O, :T, :A, :PE, :BCC, :BE, :NA, :Z)",
            {{"N", id},
             {"AI", orgId[level]},
             {"AT", level},
             {"AA", senderAmt},
             {"O", org},
             {"T", typ},
             {"A", amt},
             {"PE", person},
             {"BCC", p[6].get<std::string>()},
             {"BE", p[7].get<std::string>()},
             {"NA", p[8].get<std::string>()},
             {"Z", now()}});
        return json::array({id});
    }
    // Reached when no branch above knew the name, so a method added elsewhere but not here ends
    // with this answer.
    throw CallRefused(404, "Unbekannte Servermethode: " + m);
}

}  // namespace ymo::commserver
