#include "client/core/Tdm1.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "client/core/ChangeStamp.h"
#include "client/core/UserStore.h"
#include "client/core/VitLibXE.h"
#include "platform/crypto/CredentialCipher.h"
#include "platform/db/Macro.h"
#include "platform/db/Services.h"
#include "platform/db/Statement.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"
#include "platform/zip/Zip.h"

namespace ymo::client {

Tdm1* dm1 = nullptr;

namespace {
constexpr const char* kNotAvailableSuffix =
    " ist in dieser Programmversion noch nicht enthalten. Das Programm wird beendet.";

std::string notAvailable(const std::string& what) {
    return what + kNotAvailableSuffix;
}
}  // namespace

Tdm1::Tdm1(Application& app, Services services) : app_(app), services_(std::move(services)) {}

Tdm1::~Tdm1() {
    if (dm1 == this)
        dm1 = nullptr;
    // Statements and the settings dataset hang on the connection: they go first.
    statements_.clear();
    qrEinstellungen_.reset();
}

void Tdm1::closeConnection() {
    if (FDConnection1_->isOpen())
        FDConnection1_->close();
}

namespace {
// The settings row as start-up needs it; the query is closed again afterwards.
struct SettingsRow {
    bool anonymisiert = false;
    std::string lizenz;
};

SettingsRow readSettingsRow(db::Connection& conn) {
    db::Statement qrEinstellungen(conn, "SELECT * FROM EINSTELLUNGEN ORDER BY EINSTELLUNGID");
    qrEinstellungen.execute();
    SettingsRow row;
    if (qrEinstellungen.fetch()) {
        row.anonymisiert = qrEinstellungen.value("ANONYMISIERTEDB").isNull()
                               ? false
                               : qrEinstellungen.value("ANONYMISIERTEDB").asInt64() != 0;
        row.lizenz = qrEinstellungen.value("LIZENZ").asStringOr("");
    }
    qrEinstellungen.close();
    return row;
}
}  // namespace

void Tdm1::readConnectionSection() {
    IniFile ini(fIniFileName);
    fConnectionParams.clear();
    fConnectionParams = ReadConnectionSection(ini, services_.exePath.parent_path());
}

void Tdm1::decipherCredentials() {
    for (const char* key : {"User_Name", "Password"}) {
        if (!fConnectionParams.has(key))
            continue;
        std::string stored = fConnectionParams.get(key);
        if (stored.empty())
            continue;
        if (!services_.decrypt)
            throw StepNotAvailable(notAvailable("Das Entschlüsseln der Zugangsdaten"));
        fConnectionParams.set(key, services_.decrypt(stored));
    }
}

void Tdm1::DataModuleCreate() {
    // 1. One instance per program path; a copy in another folder may run.
    if (services_.isAlreadyRunning && services_.isAlreadyRunning(services_.exePath.string())) {
        app_.showMessage(kAlreadyRunning);
        app_.Terminate();
        return;
    }

    try {
        // 2., 3. Settings file and layout file.
        fIniFileName = SettingsFileName(services_.exePath).string();
        fLayoutIni = LayoutFileName(services_.exePath.parent_path(), services_.clientName).string();

        // 4. Settings and connection parameters.
        {
            IniFile ini(fIniFileName);
            ClientSettings s = ReadClientSettings(ini);
            fSkin = s.skin;
            if (services_.applySkin)
                services_.applySkin(fSkin);
            fShowHintGroupbox = s.showHintGroupBox;
            fAbrechnungsMethode = s.abrechnungsMethode;
            fShowIDs = s.showIDs;
        }
        readConnectionSection();
        closeConnection();

        // 5. Credentials are stored enciphered; only memory holds them in the clear.
        decipherCredentials();
        FDConnection1_->setParams(db::ConnectionParams(fConnectionParams.pairs()));
        fParamsRead = true;

        // 6. Contact types of the contact grids.
        mtblKontaktTypLu = {{1, "Telefon (privat)"},       {2, "Mobil (privat)"},
                            {3, "Fax (privat)"},           {4, "E-Mail (privat)"},
                            {5, "Telefon (geschäftlich)"}, {6, "Mobil (geschäftlich)"},
                            {7, "Fax (geschäftlich)"},     {8, "E-Mail (geschäftlich)"}};

        // 7. Columns the change stamp does not look at.
        fIgnoreFieldList = {"UEBERTRAGEN", "TRANSFERID", "GEAENDERTAM", "GEAENDERTVON"};
        std::sort(fIgnoreFieldList.begin(), fIgnoreFieldList.end());

        // 8. The update test asked to end the program.
        if (app_.Terminated())
            return;

        // 9. First start of a new embedded installation.
        if (text::iequals(fConnectionParams.get("DriverID"), "FB_EMBED") &&
            !std::filesystem::exists(fConnectionParams.get("Database"))) {
            if (!services_.firstStart)
                throw StepNotAvailable(notAvailable("Die Ersteinrichtung einer neuen Datenbank"));
            if (services_.firstStart(*this) != ModalResult::Ok) {
                app_.Terminate();
                return;
            }
            // Provisioning has rewritten the connection section.
            fParamsRead = false;
            closeConnection();
            readConnectionSection();
            decipherCredentials();
            FDConnection1_->setParams(db::ConnectionParams(fConnectionParams.pairs()));
            fParamsRead = true;
        }

        // 10. Reachability: errors here resurface in the schema update, which reports them.
        try {
            readSettingsRow(*FDConnection1_);
            closeConnection();
        } catch (...) {
            try {
                closeConnection();
            } catch (...) {
            }
        }

        // 11. Login.
        if (!services_.login)
            throw StepNotAvailable(notAvailable("Die Anmeldung"));
        if (services_.login(*this) != ModalResult::Ok) {
            app_.Terminate();
            return;
        }

        // 12. Schema to the program's version.
        if (!services_.updateDBToActualVersion)
            throw StepNotAvailable(notAvailable("Die Aktualisierung der Datenbankstruktur"));
        closeConnection();
        if (!services_.updateDBToActualVersion(*this)) {
            // Also after a declined update or a failed step, which have said their
            // own part already: the user learns that the program ends because of it.
            app_.showMessage(kSchemaUpdateFailed);
            app_.Terminate();
            return;
        }
        closeConnection();
        // A database newer than the program: the update has said so and ended it.
        if (app_.Terminated())
            return;

        // 13. Installation identity and level.
        readIdentity();
        if (app_.Terminated())
            return;

        // 14. Key range of the shooting ranges after the step to version 74.
        updateGeneratorS();
    } catch (const StepNotAvailable& e) {
        app_.showMessage(e.what());
        app_.Terminate();
    } catch (...) {
        // Any other failure ends start-up as well; the caller shows the error.
        app_.Terminate();
        throw;
    }
}

void Tdm1::readIdentity() {
    SettingsRow row = readSettingsRow(*FDConnection1_);
    fAnonymisierteDB = row.anonymisiert;
    auto rec = ParseLizenz(row.lizenz);
    closeConnection();
    if (!rec) {
        // Without the four numbers the level is unknown and every scope rule would
        // guess; a database in that state has not been provisioned completely.
        app_.showMessage(
            "Die Datenbank enthält keine gültige Installationskennung (\"" + row.lizenz +
            "\").\r\nBitte richten Sie die Installation über den Service-Dialog neu ein.");
        app_.Terminate();
        return;
    }
    fLizenzRec = *rec;
    fLizenzTyp = LevelOf(fLizenzRec);
}

void Tdm1::updateGeneratorS() {
    if (!fUpdateGereratorS || fLizenzRec.LizenzID <= 0)
        return;
    const std::int64_t lower = static_cast<std::int64_t>(fLizenzRec.LizenzID) * 1000000000LL;
    db::Statement cmUpdGeneratorS(*FDConnection1_,
                                  "set GENERATOR GEN_SCHIESSSTAETTEN_ID to !GEB_VALUE;",
                                  {{"GEB_VALUE", db::Macro::integer(lower)}});
    cmUpdGeneratorS.execute();
}

}  // namespace ymo::client

namespace ymo::client {

namespace fs = std::filesystem;
using Params = std::vector<std::pair<std::string, db::Value>>;

namespace {

constexpr const char* kBackupFailed =
    "Es konnte kein Backup der Datenbank durchgeführt werden. \r\n";

// Closes the cursor of a prepared select whatever happens, so its automatic
// transaction ends and the next call sees the latest data.
class CursorGuard {
  public:
    explicit CursorGuard(db::Statement& s) : s_(s) {}
    ~CursorGuard() {
        try {
            s_.close();
        } catch (...) {
        }
    }
    void close() { s_.close(); }

  private:
    db::Statement& s_;
};

std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}

std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

// A FLOAT quantity as the decimal the user typed: the shortest text that gives the
// same float back, so 2.3 stays 2.3 and not 2.2999999523.
db::Decimal quantityDecimal(double anzahl) {
    char buf[64];
    const float f = static_cast<float>(anzahl);
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    if (ec != std::errc())
        throw std::runtime_error("Ungültige Anzahl in einer Belegposition.");
    db::Decimal d = db::Decimal::parse(std::string_view(buf, static_cast<size_t>(end - buf)));
    return d.scale > 6 ? d.rescaled(6) : d;
}

}  // namespace

// ---- basics --------------------------------------------------------------------------

db::Timestamp Tdm1::now() const {
    return services_.now ? services_.now() : LocalNow();
}

db::Statement& Tdm1::prepared(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, std::make_unique<db::Statement>(*FDConnection1_, sql)).first;
    return *it->second;
}

namespace {
// Runs the prepared select and hands its first row to `read`; false when there is none.
template <class F>
bool firstRow(db::Statement& q, const Params& params, F&& read) {
    for (const auto& [name, value] : params)
        q.set(name, value);
    CursorGuard guard(q);
    q.execute();
    const bool found = q.fetch();
    if (found)
        read(q);
    guard.close();
    return found;
}
}  // namespace

// ---- settings file ---------------------------------------------------------------------

void Tdm1::setShowHintGroupBox(bool value) {
    if (value == fShowHintGroupbox)
        return;
    IniFile ini(fIniFileName.empty() ? SettingsFileName(services_.exePath)
                                     : fs::path(fIniFileName));
    ini.writeBool("Einstellungen", "HilfeBox", value);
    fShowHintGroupbox = value;
}

void Tdm1::setAbrechnungsMethode(TAbrechnungsMethode value) {
    if (value == fAbrechnungsMethode)
        return;
    IniFile ini(fIniFileName.empty() ? SettingsFileName(services_.exePath)
                                     : fs::path(fIniFileName));
    ini.writeInteger("Einstellungen", "AbrechnungsMethode", static_cast<int>(value));
    fAbrechnungsMethode = value;
}

void Tdm1::saveCurrentSkinNameToIni(const std::string& currentSkin) {
    IniFile ini(fIniFileName.empty() ? SettingsFileName(services_.exePath)
                                     : fs::path(fIniFileName));
    ini.writeString("Skin", "Skin", currentSkin);
    fSkin = currentSkin;
}

std::string Tdm1::EncryptString(const std::string& plain) const {
    return EncryptIniString(plain, CipherPassword::load(exeDir()));
}

std::string Tdm1::DecryptString(const std::string& stored) const {
    return DecryptIniString(stored, CipherPassword::load(exeDir()));
}

// ---- settings row ------------------------------------------------------------------------

db::Dataset& Tdm1::qrEinstellungen() {
    if (!qrEinstellungen_) {
        qrEinstellungen_ = std::make_unique<db::Dataset>(*FDConnection1_);
        qrEinstellungen_->setSql("SELECT * FROM EINSTELLUNGEN ORDER BY EINSTELLUNGID");
    }
    if (!qrEinstellungen_->isOpen())
        qrEinstellungen_->open();
    return *qrEinstellungen_;
}

void Tdm1::refreshEinstellungen() {
    if (qrEinstellungen_ && qrEinstellungen_->isOpen()) {
        qrEinstellungen_->checkBrowseMode();
        qrEinstellungen_->refresh();
    } else {
        qrEinstellungen();
    }
}

const db::Value& Tdm1::einstellung(const char* column) {
    static const db::Value none;
    db::Dataset& q = qrEinstellungen();
    return q.isEmpty() ? none : q.value(column);
}

void Tdm1::setAnonymisierteDB(bool) {
    refreshEinstellungen();
    fAnonymisierteDB = einstellung("ANONYMISIERTEDB").asInt64Or(0) != 0;
}

std::string Tdm1::LogoText() {
    return text(einstellung("LOGOTEXT"));
}
std::string Tdm1::WerbeText() {
    return text(einstellung("WERBETEXT"));
}
std::string Tdm1::getAbsender() {
    return text(einstellung("ABSENDER"));
}
bool Tdm1::offeneRechnungVerwenden() {
    return einstellung("OFFENERECHNUNGENVERWENDEN").asInt64Or(0) != 0;
}
int Tdm1::RechnungsNrMitgl() {
    return static_cast<int>(einstellung("RECHNUNGSNRMITGL").asInt64Or(-1));
}
int Tdm1::RechnungsNrPass() {
    return static_cast<int>(einstellung("RECHNUNGSNRPASS").asInt64Or(-1));
}
int Tdm1::DORVRechnungsNr() {
    return static_cast<int>(einstellung("DORVRECHNUNGSNR").asInt64Or(0));
}

// ---- identity texts ----------------------------------------------------------------------

std::string Tdm1::LizenzLang() {
    int nr = -1;
    std::string name;
    switch (fLizenzTyp) {
        case ltVerein:
            getVereinInfoByID(fLizenzRec.VereinID, nr, name);
            break;
        case ltGau:
            getGauInfoByID(fLizenzRec.GauID, nr, name);
            break;
        case ltBezirk:
            getBezirkInfo(fLizenzRec.BezirkID, nr, name);
            break;
        case ltDORV:
            return "DORV";
    }
    return std::to_string(nr) + " " + name;
}

std::string Tdm1::LizenzNr() {
    int nr = -1;
    std::string name;
    switch (fLizenzTyp) {
        case ltVerein:
            getVereinInfoByID(fLizenzRec.VereinID, nr, name);
            break;
        case ltGau:
            getGauInfoByID(fLizenzRec.GauID, nr, name);
            break;
        case ltBezirk:
            return std::to_string(fLizenzRec.BezirkID);
        case ltDORV:
            return "DORV";
    }
    return std::to_string(nr);
}

// ---- look-ups --------------------------------------------------------------------------------

namespace {
bool numberAndName(db::Statement& q, const Params& params, int& nr, std::string& name) {
    const bool found = firstRow(q, params, [&](db::Statement& r) {
        nr = static_cast<int>(r.value(0).asInt64());
        name = text(r.value(1));
    });
    if (!found) {
        nr = -1;
        name.clear();
    }
    return found;
}

int intOr(db::Statement& q, const Params& params, int def) {
    int v = def;
    firstRow(q, params, [&](db::Statement& r) { v = static_cast<int>(r.value(0).asInt64Or(def)); });
    return v;
}

std::int64_t int64Or(db::Statement& q, const Params& params, std::int64_t def) {
    std::int64_t v = def;
    firstRow(q, params, [&](db::Statement& r) { v = r.value(0).asInt64Or(def); });
    return v;
}
}  // namespace

bool Tdm1::getVereinInfoByID(int VereinID, int& VereinNr, std::string& Vereinname) {
    return numberAndName(
        prepared("SELECT VEREINNR, VEREINNAME FROM VEREINE WHERE VEREINID = :VEREINID"),
        {{"VEREINID", VereinID}}, VereinNr, Vereinname);
}

bool Tdm1::getVereinInfoByNr(int VereinNr, int& VereinID, std::string& Vereinname) {
    return numberAndName(
        prepared("SELECT VEREINID, VEREINNAME FROM VEREINE WHERE VEREINNR = :VEREINNR"),
        {{"VEREINNR", VereinNr}}, VereinID, Vereinname);
}

bool Tdm1::getGauInfoByID(int GauID, int& GauNr, std::string& Gauname) {
    return numberAndName(prepared("SELECT GAUNR, GAUNAME FROM GAUE WHERE GAUID = :GAUID"),
                         {{"GAUID", GauID}}, GauNr, Gauname);
}

bool Tdm1::getBezirkInfo(int BezirkID, int& BezirkNr, std::string& Bezirkname) {
    return numberAndName(
        prepared("SELECT BEZIRKNR, BEZIRKNAME FROM BEZIRKE WHERE BEZIRKID = :BEZIRKID"),
        {{"BEZIRKID", BezirkID}}, BezirkNr, Bezirkname);
}

int Tdm1::getGauIdByVereinID(int VereinID) {
    return intOr(prepared("SELECT GAUID FROM VEREINE WHERE VEREINID = :VEREINID"),
                 {{"VEREINID", VereinID}}, -1);
}

int Tdm1::getGauIdByGauNr(int GauNr) {
    return intOr(prepared("SELECT GAUID FROM GAUE WHERE GAUNR = :GAUNR"), {{"GAUNR", GauNr}}, -1);
}

int Tdm1::getGauNrByGauID(int GauID) {
    return intOr(prepared("SELECT GAUNR FROM GAUE WHERE GAUID = :GAUID"), {{"GAUID", GauID}}, 0);
}

int Tdm1::getBezirkIdByGauID(int GauID) {
    return intOr(prepared("SELECT B.BEZIRKID FROM BEZIRKE B JOIN GAUE G ON G.BEZIRKID = "
                          "B.BEZIRKID WHERE G.GAUID = :GAUID"),
                 {{"GAUID", GauID}}, -1);
}

int Tdm1::getBezirkIdByVereinID(int VereinID) {
    return intOr(prepared("SELECT B.BEZIRKID FROM BEZIRKE B JOIN GAUE G ON G.BEZIRKID = "
                          "B.BEZIRKID JOIN VEREINE V ON V.GAUID = G.GAUID WHERE V.VEREINID = "
                          ":VEREINID"),
                 {{"VEREINID", VereinID}}, -1);
}

std::string Tdm1::getMitgliedsTypByID(int MitgliedsTypID) {
    std::string typ;
    firstRow(prepared("SELECT MITGLIEDSTYP FROM MITGLIEDSTYPEN WHERE MITGLIEDSTYPID = :ID"),
             {{"ID", MitgliedsTypID}}, [&](db::Statement& r) { typ = text(r.value(0)); });
    return typ;
}

std::string Tdm1::getPassnummerByPersonID(std::int64_t PersonID) {
    std::string nr;
    firstRow(prepared("SELECT PASSNUMMER FROM PASSDATEN WHERE PERSONID = :PERSONID AND "
                      "PASSSTATUS = 1"),
             {{"PERSONID", static_cast<long long>(PersonID)}},
             [&](db::Statement& r) { nr = text(r.value(0)); });
    return nr;
}

std::int64_t Tdm1::getPassdatenIDByPersonID(std::int64_t PersonID) {
    return int64Or(prepared("SELECT PASSDATENID FROM PASSDATEN WHERE PERSONID = :PERSONID AND "
                            "PASSSTATUS = 1"),
                   {{"PERSONID", static_cast<long long>(PersonID)}}, 0);
}

std::int64_t Tdm1::getPersonIdByPassNr(const std::string& PassNr) {
    return int64Or(prepared("SELECT PERSONID FROM PASSDATEN WHERE PASSNUMMER = :PASSNUMMER"),
                   {{"PASSNUMMER", PassNr}}, 0);
}

bool Tdm1::existsPersonID(std::int64_t PersonID) {
    if (PersonID <= 0)
        return false;
    return firstRow(prepared("SELECT FIRST 1 PERSONID FROM PERSONEN WHERE PERSONID = :PERSONID"),
                    {{"PERSONID", static_cast<long long>(PersonID)}}, [](db::Statement&) {});
}

bool Tdm1::existsPersonIdentical(std::int64_t PersonID, const std::string& Vorname,
                                 const std::string& Nachname, const db::Date& Geburtsdatum,
                                 bool Geschlecht) {
    if (PersonID <= 0)
        return false;
    return firstRow(prepared("SELECT FIRST 1 PERSONID FROM PERSONEN WHERE PERSONID = :PERSONID "
                             "AND NAMEN = :NAMEN AND VORNAME = :VORNAME AND GEBURTSDATUM = "
                             ":GEBURTSDATUM AND GESCHLECHT = :GESCHLECHT"),
                    {{"PERSONID", static_cast<long long>(PersonID)},
                     {"NAMEN", Nachname},
                     {"VORNAME", Vorname},
                     {"GEBURTSDATUM", Geburtsdatum},
                     {"GESCHLECHT", Geschlecht ? 1 : 0}},
                    [](db::Statement&) {});
}

bool Tdm1::existsMitgliedschaft(std::int64_t PersonID, int VereinID) {
    return firstRow(prepared("SELECT FIRST 1 MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN WHERE "
                             "PERSONID = :PERSONID AND VEREINID = :VEREINID AND MITGLIEDSTYPID "
                             "= 0 AND STORNIERTAM IS NULL AND AUSTRITTVEREIN IS NULL"),
                    {{"PERSONID", static_cast<long long>(PersonID)}, {"VEREINID", VereinID}},
                    [](db::Statement&) {});
}

// ---- counters and commands ------------------------------------------------------------------

int Tdm1::GetNewPassNr(int GauID) {
    // Pass numbers are final only when the federation gives them; below it a pass
    // application carries the district number alone until then.
    if (fLizenzTyp != ltDORV)
        return 0;
    return intOr(prepared("SELECT NEWPASSNR FROM GETNEWPASSNR(:IGAUID)"), {{"IGAUID", GauID}}, 0);
}

int Tdm1::getNextBelegPaketNr() {
    return static_cast<int>(FDConnection1_->genId("GEN_BELEGPAKET_NR", 1));
}

int Tdm1::getCurBelegPaketNr() {
    return static_cast<int>(FDConnection1_->genId("GEN_BELEGPAKET_NR", 0));
}

bool Tdm1::DatenZumSenden() {
    return intOr(prepared("SELECT DATEN FROM DATENZUMSENDEN"), {}, 0) > 0;
}

void Tdm1::sendeNachricht(const std::string& msg, int EmpfaengerNr) {
    db::Statement& cm = prepared(
        "INSERT INTO NACHRICHTEN (EMPFAENGERNR, NACHRICHT) VALUES (:EMPFAENGERNR, :NACHRICHT)");
    cm.set("EMPFAENGERNR", EmpfaengerNr);
    cm.set("NACHRICHT", msg);
    cm.execute();
}

std::int64_t Tdm1::cmInsMitgl(const TNeueMitgliedschaft& m) {
    db::Statement& cm = prepared(
        "INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, MITGLIEDSTYPID, EINTRITTVEREIN, "
        "ERFASSUNGGAU, NEUANLAGE, INTERESSEN) VALUES (:VEREINID, :PERSONID, :MITGLIEDSTYPID, "
        ":EINTRITTVEREIN, :ERFASSUNGGAU, :NEUANLAGE, :INTERESSEN) RETURNING MITGLIEDSCHAFTID");
    std::int64_t id = 0;
    firstRow(cm,
             {{"VEREINID", m.VereinID},
              {"PERSONID", static_cast<long long>(m.PersonID)},
              {"MITGLIEDSTYPID", m.MitgliedsTypID},
              {"EINTRITTVEREIN", m.EintrittVerein ? db::Value(*m.EintrittVerein) : db::Value()},
              {"ERFASSUNGGAU", m.ErfassungGau ? db::Value(*m.ErfassungGau) : db::Value()},
              {"NEUANLAGE", m.Neuanlage ? 1 : 0},
              {"INTERESSEN", m.Interessen}},
             [&](db::Statement& r) { id = r.value(0).asInt64(); });
    return id;
}

void Tdm1::calcBelege() {
    db::Connection& c = *FDConnection1_;
    auto work = [&] {
        std::vector<std::pair<std::int64_t, std::int64_t>> belege;  // BELEGID, BELEGTYP
        {
            db::Statement q(c, "SELECT BELEGID, BELEGTYP, GESAMTBETRAG FROM BELEGE");
            q.execute();
            while (q.fetch())
                belege.emplace_back(q.value(0).asInt64(), q.value(1).asInt64());
            q.close();
        }
        db::Statement mitgl(c,
                            "SELECT COALESCE(SUM(POSITIONGESAMT), 0) FROM "
                            "BELEGPOSMITGL WHERE BELEGID = :BELEGID");
        db::Statement pos(c,
                          "SELECT P.ANZAHL, P.PREIS FROM BELEGPOS P JOIN BELEGGRP G ON "
                          "G.BELEGGRPID = P.BELEGGRPID WHERE G.BELEGID = :BELEGID");
        db::Statement upd(c, "UPDATE BELEGE SET GESAMTBETRAG = :G WHERE BELEGID = :BELEGID");
        for (const auto& [id, typ] : belege) {
            db::Decimal sum(0, 2);
            if (typ == btDORVRechnungMitgl) {
                mitgl.set("BELEGID", static_cast<long long>(id));
                mitgl.execute();
                if (mitgl.fetch())
                    sum = mitgl.value(0).asDecimal();
                mitgl.close();
            } else {
                pos.set("BELEGID", static_cast<long long>(id));
                pos.execute();
                while (pos.fetch())
                    sum = sum + quantityDecimal(pos.value(0).asDouble()) * pos.value(1).asDecimal();
                pos.close();
            }
            upd.set("G", sum.rescaled(2));
            upd.set("BELEGID", static_cast<long long>(id));
            upd.execute();
        }
    };
    // A caller's transaction takes the work in; otherwise all documents or none.
    if (c.inTransaction())
        work();
    else
        db::inTransaction(c, work);
}

// ---- folders, files, layouts, backup ------------------------------------------------------

std::string Tdm1::getArchivDir(const std::string& subdir) {
    const fs::path sub = fs::path(text::fromWindowsPath(subdir)).lexically_normal();
    if (sub.is_absolute() || (!sub.empty() && *sub.begin() == ".."))
        throw std::invalid_argument("Ungültiger Archivordner: " + subdir);
    const db::Date today = now().date;
    char month[16];
    std::snprintf(month, sizeof month, "%04d_%02d", today.year, today.month);
    const fs::path dir = exeDir() / "Archiv" / sub / month;
    fs::create_directories(dir);
    std::string result = dir.string();
    if (result.back() != '/')
        result += '/';
    return result;
}

std::string Tdm1::GetLogoFileName() {
    return client::GetLogoFileName(exeDir(), LizenzNr());
}

void Tdm1::resetLayout(const std::string& gridname) {
    IniFile ini(fLayoutIni.empty() ? LayoutFileName(exeDir(), services_.clientName)
                                   : fs::path(fLayoutIni));
    ini.setAutoSave(false);
    int erased = 0;
    for (const std::string& section : ini.sections())
        if (IsGridLayoutSection(section, gridname)) {
            ini.eraseSection(section);
            ++erased;
        }
    if (erased > 0)
        ini.save();
    app_.showMessage(kLayoutReset);
}

bool Tdm1::BackupDatabase(const std::string& filesuffix) {
    closeConnection();
    return BackupDatabaseOf(*FDConnection1_, filesuffix, now(), app_.showMessage,
                            services_.backupService)
        .has_value();
}

std::optional<std::string> BackupDatabaseOf(
    db::Connection& connection, const std::string& filesuffix, const db::Timestamp& now,
    const std::function<void(const std::string&)>& showMessage,
    const std::function<void(const db::ConnectionParams&, const std::string&)>& backupService) {
    if (connection.isOpen())
        connection.close();
    const db::ConnectionParams& params = connection.params();
    const std::string path = params.database();
    if (!params.isEmbedded()) {
        // The file lies on the server, where only its engine can write it.
        const std::string target = BackupFileOnServer(path, filesuffix, now);
        try {
            if (backupService)
                backupService(params, target);
            else
                db::backupDatabase(params, target);
        } catch (const std::exception& e) {
            showMessage(std::string(kBackupFailed) + e.what());
            return std::nullopt;
        }
        return target;
    }
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        showMessage(std::string(kBackupFailed) + "Datenbank: " + path + " nicht gefunden.");
        return std::nullopt;
    }
    try {
        const std::string archive =
            GetFreeFileName(FileNameWithoutExt(path) + filesuffix + ".zip", 0);
        zip::ZipWriter zw(archive);
        zw.addFile(path, fs::path(path).filename().string());
        zw.close();
        return archive;
    } catch (const std::exception& e) {
        showMessage(std::string(kBackupFailed) + "Datenbank: " + path + "\r\n" + e.what());
        return std::nullopt;
    }
}

db::Timestamp LocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return db::Timestamp{db::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday},
                         db::Time{tm.tm_hour, tm.tm_min, tm.tm_sec, 0}};
}

// ---- addresses and form fillers ---------------------------------------------------------------

void Tdm1::getFunktAdr(TLizenzTyp typ, int InstanzID, std::int64_t FunktID, TFunktAdr& adr) {
    adr = TFunktAdr{};
    if (typ == ltBezirk)
        return;
    if (typ == ltDORV) {
        firstRow(prepared("SELECT FIRST 1 NAMEN, STRASSE, PLZ, ORT FROM DORV ORDER BY DORVID"), {},
                 [&](db::Statement& r) {
                     adr.Namen = text(r.value(0));
                     adr.Strasse = text(r.value(1));
                     adr.PLZ = text(r.value(2));
                     adr.Ort = text(r.value(3));
                 });
        return;
    }
    const char* sql =
        typ == ltVerein
            ? "SELECT FIRST 1 P.TITEL, P.VORNAME, P.NAMEN, P.STRASSE, P.PLZ, P.ORT FROM PERSONEN P "
              "JOIN VEREINFUNKTIONAERE F ON F.PERSONID = P.PERSONID WHERE F.VEREINID = :INSTANZ "
              "AND F.VEREINFUNKTTYPID = :FUNKT AND F.VON <= :HEUTE AND (F.BIS IS NULL OR F.BIS >= "
              ":HEUTE)"
            : "SELECT FIRST 1 P.TITEL, P.VORNAME, P.NAMEN, P.STRASSE, P.PLZ, P.ORT FROM PERSONEN P "
              "JOIN GAUFUNKTIONAERE F ON F.PERSONID = P.PERSONID WHERE F.GAUID = :INSTANZ AND "
              "F.GAUFUNKTTYPID = :FUNKT AND F.VON <= :HEUTE AND (F.BIS IS NULL OR F.BIS >= "
              ":HEUTE)";
    firstRow(
        prepared(sql),
        {{"INSTANZ", InstanzID}, {"FUNKT", static_cast<long long>(FunktID)}, {"HEUTE", now().date}},
        [&](db::Statement& r) {
            adr.Titel = text(r.value(0));
            adr.Vorname = text(r.value(1));
            adr.Namen = text(r.value(2));
            adr.Strasse = text(r.value(3));
            adr.PLZ = text(r.value(4));
            adr.Ort = text(r.value(5));
        });
}

void Tdm1::getAbsZeileFunkt(TLizenzTyp typ, int InstanzID, std::int64_t FunktID,
                            std::string& Absenderzeile) {
    TFunktAdr a;
    getFunktAdr(typ, InstanzID, FunktID, a);
    switch (typ) {
        case ltVerein:
        case ltGau:
            Absenderzeile = JoinNonEmpty({JoinNonEmpty({a.Titel, a.Vorname, a.Namen}, " "),
                                          a.Strasse, JoinNonEmpty({a.PLZ, a.Ort}, " ")},
                                         ", ");
            break;
        case ltDORV:
            Absenderzeile =
                JoinNonEmpty({a.Namen, a.Strasse, JoinNonEmpty({a.PLZ, a.Ort}, " ")}, ", ");
            break;
        case ltBezirk:
            Absenderzeile.clear();
            break;
    }
}

void Tdm1::fillCbCheckBoxItemList(CheckListTarget& list) {
    db::Statement& q =
        prepared("SELECT BITMASKE, BEZEICHNUNG FROM INTERESSENTYPEN ORDER BY BITMASKE");
    CursorGuard guard(q);
    q.execute();
    while (q.fetch()) {
        const std::string bez = text(q.value(1));
        list.addItem(bez, static_cast<int>(q.value(0).asInt64()), !bez.empty());
    }
    guard.close();
}

void Tdm1::fillPLZOrtComboBox(const std::string& PLZ, PlzOrtTarget& cbOrt) {
    constexpr std::size_t kPlzOrtPlzLength = 5;  // column PLZORT.PLZ
    cbOrt.clearItems();
    // The list keeps five-character postcodes; a longer one (a foreign address such
    // as "1234 AB") cannot be in it, and binding it would overflow the column.
    if (codePoints(PLZ) < 3 || codePoints(PLZ) > kPlzOrtPlzLength)
        return;
    db::Statement& q = prepared(
        "SELECT PLZ, ORT, MIN(SORTIERUNG) FROM PLZORT WHERE PLZ STARTING WITH :PLZ GROUP BY PLZ, "
        "ORT ORDER BY 1, 3, 2");
    q.set("PLZ", PLZ);
    CursorGuard guard(q);
    q.execute();
    int added = 0;
    std::string only;
    while (q.fetch()) {
        const std::string plz = text(q.value(0));
        int number = 0;
        auto [end, ec] = std::from_chars(plz.data(), plz.data() + plz.size(), number);
        if (plz.empty() || ec != std::errc() || end != plz.data() + plz.size())
            continue;
        only = text(q.value(1));
        cbOrt.addItem(only, number);
        ++added;
    }
    guard.close();
    if (added == 1)
        cbOrt.setText(only);
    else
        cbOrt.focusAndDropDown();
}

// ---- change stamp and login ------------------------------------------------------------------

bool Tdm1::checkUebertragenBeforePost(db::Dataset& DataSet) {
    const db::DatasetState st = DataSet.state();
    if (st != db::DatasetState::Edit && st != db::DatasetState::Insert)
        return false;
    return StampIfChanged(DataSet, fIgnoreFieldList, now(), LizenzLang());
}

void Tdm1::stampOnPost(db::Dataset& DataSet, db::Dataset::Hook ownChecks) {
    DataSet.setBeforePost([this, own = std::move(ownChecks)](db::Dataset& ds) {
        if (own)
            own(ds);
        checkUebertragenBeforePost(ds);
    });
}

fs::path Tdm1::UserStoreFile() const {
    return UserStore::FileFor(services_.exePath);
}

bool Tdm1::HasUsers() const {
    return !UserStore(UserStoreFile()).empty();
}

bool Tdm1::Login(const std::string& UserName, const std::string& Password) {
    return UserStore(UserStoreFile()).verify(UserName, Password);
}

// ---- free functions --------------------------------------------------------------------------

std::string AddBlankIfNotEmpty(const std::string& text) {
    return text.empty() ? text : text + " ";
}

std::string JoinNonEmpty(const std::vector<std::string>& parts, const std::string& separator) {
    std::string r;
    for (const std::string& p : parts) {
        const auto a = p.find_first_not_of(' ');
        if (a == std::string::npos)
            continue;
        if (!r.empty())
            r += separator;
        r += p.substr(a, p.find_last_not_of(' ') - a + 1);
    }
    return r;
}

std::string GetLogoFileName(const fs::path& exeDir, const std::string& lizenzNr) {
    const fs::path media = exeDir / "Media";
    std::error_code ec;
    if (!fs::is_directory(media, ec))
        return {};
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(media, ec))
        if (e.is_regular_file(ec))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& prefix : {upper("LOGO" + lizenzNr + "."), std::string("LOGO.")})
        for (const std::string& n : names)
            if (upper(n).rfind(prefix, 0) == 0)
                return (media / n).string();
    return {};
}

int GetAge(const db::Date& geburtsdatum, const db::Date& today) {
    int age = today.year - geburtsdatum.year;
    if (today.month < geburtsdatum.month ||
        (today.month == geburtsdatum.month && today.day < geburtsdatum.day))
        --age;
    return age;
}

int GetAge(const db::Date& geburtsdatum) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return GetAge(geburtsdatum, db::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
}

std::string BackupFileOnServer(const std::string& databasePath, const std::string& filesuffix,
                               const db::Timestamp& when) {
    // The server may be a Windows machine: its path keeps its own separators.
    const auto sep = databasePath.find_last_of("/\\");
    const auto dot = databasePath.rfind('.');
    const std::string stem = (dot != std::string::npos && (sep == std::string::npos || dot > sep))
                                 ? databasePath.substr(0, dot)
                                 : databasePath;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d-%02d-%02d", when.date.year,
                  when.date.month, when.date.day, when.time.hour, when.time.minute,
                  when.time.second);
    return stem + filesuffix + stamp + ".fbk";
}

bool IsGridLayoutSection(const std::string& section, const std::string& gridname) {
    if (gridname.empty())
        return false;
    if (text::iequals(section, gridname))
        return true;
    return section.size() > gridname.size() + 1 &&
           text::iequals(std::string_view(section).substr(0, gridname.size()), gridname) &&
           section[gridname.size()] == '/';
}

}  // namespace ymo::client
