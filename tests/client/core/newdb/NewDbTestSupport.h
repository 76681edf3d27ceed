#pragma once
// Shared pieces of the tests of creating a new database: a program folder with its
// key file, settings file and database folder, the shared connection, and a recorder
// of what the user would have been shown.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/ClientSettings.h"
#include "client/core/TdmDALNewDB.h"
#include "client/core/VitLibXE.h"
#include "platform/crypto/CredentialCipher.h"
#include "platform/db/Connection.h"
#include "platform/db/Decimal.h"
#include "platform/db/Environment.h"
#include "platform/db/Statement.h"
#include "platform/ini/IniFile.h"
#include "tests/support/TempDir.h"

namespace ymo::client::test {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<db::Value>>;
using Section = std::vector<std::pair<std::string, std::string>>;

class RecordingUi : public UiServices {
  public:
    void beep(int kind) override { beeps.push_back(kind); }
    void message(const std::string& text) override { messages.push_back(text); }
    std::vector<int> beeps;
    std::vector<std::string> messages;
};

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Rows queryRows(db::Connection& c, const std::string& sql) {
    db::Statement st(c, sql);
    st.execute();
    Rows rows;
    while (st.fetch()) {
        std::vector<db::Value> row;
        for (size_t i = 0; i < st.fieldCount(); ++i)
            row.push_back(st.value(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows a new database holds, and nothing else in the tables a provisioning
// fills later.
inline void expectSeedRows(db::Connection& c) {
    const Rows settings{{1, 74, "?", 100000, 400000, 900000, nullptr}};
    EXPECT_EQ(queryRows(c,
                        "SELECT EINSTELLUNGID, DBVERSION, LIZENZ, LIEFERSCHEINNR, RECHNUNGSNR, "
                        "GUTSCHRIFTNR, DORVRECHNUNGSNR FROM EINSTELLUNGEN"),
              settings);
    const Rows rates{{1, 19, 0, 1001}, {2, 7, 0, 1001}, {3, 0, 0, 1001}};
    EXPECT_EQ(queryRows(c,
                        "SELECT MWSTSATZID, SATZ, UEBERTRAGEN, TRANSFERID FROM MWSTSAETZE "
                        "ORDER BY MWSTSATZID"),
              rates);
    const Rows groups{{-1, "Pässe", 0, 178}, {-2, "Porto", 0, nullptr}};
    EXPECT_EQ(queryRows(c,
                        "SELECT ARTIKELGRUPPEID, BEZEICHNUNG, UEBERTRAGEN, TRANSFERID "
                        "FROM ARTIKELGRUPPEN ORDER BY ARTIKELGRUPPEID DESC"),
              groups);
    auto money = [](const char* s) { return db::Value(db::Decimal::parse(s)); };
    const Rows articles{
        {-1, -1, 2, "PASS_VOLL", "Schützenausweis voller Satz", money("8"), money("8"), 0, 178},
        {-2, -1, 2, "PASS_HALB", "Schützenausweis halber Satz", money("4"), money("4"), 0, 178},
        {-3, -1, 2, "PASS_INDIVIDUELL", "Schützenausweis individueller Satz", money("5"),
         money("6"), 0, 178},
        {-4, -2, 3, "Porto1", "Porto", money("0.70"), money("0.70"), 1, nullptr},
        {-5, -2, 3, "Porto2", "Porto", money("0.85"), money("0.85"), 1, nullptr},
        {-6, -2, 3, "Porto3", "Porto", money("1.54"), money("1.54"), 1, nullptr},
    };
    EXPECT_EQ(queryRows(c,
                        "SELECT ARTIKELID, ARTIKELGRUPPEID, MWSTSATZID, ARTIKELNR, "
                        "BEZEICHNUNG, EK, VK, UEBERTRAGEN, TRANSFERID FROM ARTIKEL "
                        "ORDER BY ARTIKELID DESC"),
              articles);
    for (const char* t : {"PERSONEN", "VEREINE", "GAUE", "BEZIRKE", "BELEGE", "POOLPAKETE"})
        EXPECT_EQ(c.scalar(std::string("SELECT COUNT(*) FROM ") + t).asInt64(), 0) << t;
}

class NewDbTest : public ::testing::Test {
  protected:
    static constexpr const char* kSettingsKeys[] = {
        "User_Name", "Password",     "Protocol", "Server",           "Port",    "DriverID",
        "Database",  "CharacterSet", "Pooled",   "ExtendedMetadata", "PageSize"};

    void SetUp() override {
        ::unsetenv(CipherPassword::kKeyFileEnv);
        db::prepareEmbeddedEnvironment();
        fs::create_directory(program() / "Datenbank");
        cipher_.emplace(createKeyFile(program() / CipherPassword::kKeyFileName));
        setUiServices(&ui_);
    }
    void TearDown() override {
        shared_.close();
        setUiServices(nullptr);
    }

    const fs::path& program() const { return dir_.path(); }
    fs::path settingsFile() const { return program() / "YmoClient.ini"; }
    fs::path databasePath() const { return program() / "Datenbank" / "YMO.FDB"; }

    std::string enc(const std::string& plain) const { return EncryptIniString(plain, *cipher_); }
    std::string dec(const std::string& stored) const { return DecryptIniString(stored, *cipher_); }

    // The settings file of an installation before its first database: other
    // sections, a connection section of an earlier database (other order, a key
    // the new one does not have) and, when given, the administrator's password.
    void writeSettings(const std::optional<std::string>& adminPassword) {
        std::string text =
            "[Skin]\r\nSkin=Black\r\n"
            "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=Datenbank\\ALT.FDB\r\n"
            "OpenMode=Open\r\n";
        if (adminPassword)
            text += "[DBAdmin]\r\nPassword=" + enc(*adminPassword) + "\r\n";
        text += "[Einstellungen]\r\nHilfeBox=0\r\n";
        std::ofstream(settingsFile(), std::ios::binary) << text;
    }

    Section connectionSection() const {
        return IniFile(settingsFile()).sectionValues(kConnectionSection);
    }
    static std::vector<std::string> keysOf(const Section& s) {
        std::vector<std::string> keys;
        for (const auto& kv : s)
            keys.push_back(kv.first);
        return keys;
    }
    static std::string valueOf(const Section& s, const std::string& key) {
        for (const auto& [k, v] : s)
            if (k == key)
                return v;
        ADD_FAILURE() << "no key " << key;
        return {};
    }

    // The connection start-up builds from the section: credentials deciphered, a
    // relative Database taken below the program folder.
    db::ConnectionParams paramsFromSection() const {
        db::ConnectionParams p;
        for (const auto& [k, v] : connectionSection()) {
            if (k == "User_Name" || k == "Password")
                p.set(k, dec(v));
            else if (k == "Database" && !fs::path(v).is_absolute())
                p.set(k, (program() / v).string());
            else
                p.set(k, v);
        }
        return p;
    }

    TdmDALNewDB makeModule() { return TdmDALNewDB(shared_, program(), settingsFile()); }

    ymo::test::TempDir dir_;
    RecordingUi ui_;
    db::Connection shared_;  // stands in for the shared data module's connection
    std::optional<CipherPassword> cipher_;
};

}  // namespace ymo::client::test
