#include "client/core/Tdm1.h"

#include <algorithm>

#include "platform/db/Macro.h"
#include "platform/db/Statement.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"

namespace ymo::client {

namespace {
constexpr const char* kNotAvailableSuffix =
    " ist in dieser Programmversion noch nicht enthalten. Das Programm wird beendet.";

std::string notAvailable(const std::string& what) { return what + kNotAvailableSuffix; }
}  // namespace

Tdm1::Tdm1(Application& app, Services services) : app_(app), services_(std::move(services)) {}

void Tdm1::closeConnection() {
    if (FDConnection1_->isOpen()) FDConnection1_->close();
}

namespace {
// The settings row as start-up needs it; the query is closed again afterwards.
struct SettingsRow {
    bool anonymisiert = false;
    std::string lizenz;
};

SettingsRow readSettingsRow(db::Connection& conn) {
    db::Statement qrEinstellungen(
        conn, "SELECT * FROM EINSTELLUNGEN ORDER BY EINSTELLUNGID");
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
        if (!fConnectionParams.has(key)) continue;
        std::string stored = fConnectionParams.get(key);
        if (stored.empty()) continue;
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
            if (services_.applySkin) services_.applySkin(fSkin);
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
        if (app_.Terminated()) return;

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
        if (!services_.login) throw StepNotAvailable(notAvailable("Die Anmeldung"));
        if (services_.login(*this) != ModalResult::Ok) {
            app_.Terminate();
            return;
        }

        // 12. Schema to the program's version.
        if (!services_.updateDBToActualVersion)
            throw StepNotAvailable(notAvailable("Die Aktualisierung der Datenbankstruktur"));
        closeConnection();
        if (!services_.updateDBToActualVersion(*this)) {
            app_.showMessage(kSchemaUpdateFailed);
            app_.Terminate();
            return;
        }
        closeConnection();

        // 13. Installation identity and level.
        readIdentity();
        if (app_.Terminated()) return;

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
    if (!fUpdateGereratorS || fLizenzRec.LizenzID <= 0) return;
    const std::int64_t lower = static_cast<std::int64_t>(fLizenzRec.LizenzID) * 1000000000LL;
    db::Statement cmUpdGeneratorS(*FDConnection1_,
                                  "set GENERATOR GEN_SCHIESSSTAETTEN_ID to !GEB_VALUE;",
                                  {{"GEB_VALUE", db::Macro::integer(lower)}});
    cmUpdGeneratorS.execute();
}

}  // namespace ymo::client
