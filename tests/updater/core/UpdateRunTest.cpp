#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "platform/net/Md5.h"
#include "platform/zip/Zip.h"
#include "tests/updater/UpdateTestSupport.h"
#include "updater/core/InstallJournal.h"
#include "updater/core/ReleaseSignature.h"
#include "updater/core/TdmUpdate.h"

using namespace ymo;
using namespace ymo::testsupport;
using namespace ymo::updater;
using namespace std::chrono;

namespace {

struct RecordingNotices : UpdateNotices {
    std::vector<std::string> texts;
    void information(const std::string& t) override { texts.push_back(t); }
};

struct RecordingStarter : ProgramStarter {
    std::vector<fs::path> started;
    void start(const fs::path& program, const fs::path&) override { started.push_back(program); }
};

const std::string kOldClient = "#!/bin/sh\necho alt\n";
const std::string kNewClient = "#!/bin/sh\necho neu\n";

class UpdRunTest : public ::testing::Test {
  protected:
    TempDir dir;
    UpdateServer server{dir.path()};
    fs::path master = dir / "master";
    fs::path install = dir / "install";
    RecordingNotices notices;
    RecordingStarter starter;
    TdmTools tools;
    std::vector<std::string> events;
    year_month_day today = year{2024} / March / 5;

    void SetUp() override {
        // The release: the client changed, one new file, one unchanged.
        writeFile(master / "YmoClient", kNewClient);
        writeFile(master / "Daten/neu.txt", "neue Datei");
        writeFile(master / "gleich.txt", "unverändert");
        // The installation before the update.
        configureInstallation(install, server);
        writeFile(install / "YmoClient", kOldClient);
        fs::permissions(install / "YmoClient", static_cast<fs::perms>(0755),
                        fs::perm_options::replace);
        writeFile(install / "gleich.txt", "unverändert");
        writeFile(install / "Update.inf", "alte Liste\r\n");
        writeFile(install / "YmoClient.ini", "[Andere]\r\nx=1\r\n");
    }

    TdmUpdate::Result run() {
        TdmUpdate dm(tools, install, notices, starter, [this] { return today; });
        dm.OnUpdateEvent = [this](const std::string& t, int, int) { events.push_back(t); };
        return dm.StartUpdateProces();
    }

    // A run that must fail and change nothing at all.
    std::string runExpectingUnchangedInstallation() {
        auto before = snapshot(install);
        std::string message;
        try {
            run();
            ADD_FAILURE() << "kein Fehler";
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(snapshot(install), before);
        EXPECT_TRUE(starter.started.empty());
        EXPECT_TRUE(notices.texts.empty());
        EXPECT_FALSE(fs::exists(install / ".YmoUpdate-Staging"));
        return message;
    }
};

TEST_F(UpdRunTest, FetchesExactlyTheChangedAndNewFilesAndInstallsThem) {
    server.publish(master);
    server.ftp().clearTransfers();
    struct stat before {};
    ::stat((install / "gleich.txt").c_str(), &before);

    EXPECT_EQ(run(), TdmUpdate::Result::Updated);

    auto got = server.downloads();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Daten/neu.txt.zip", "YmoClient.zip"}));

    EXPECT_EQ(readFile(install / "YmoClient"), kNewClient);
    // The published file carried no execute bits; the program stays executable.
    EXPECT_TRUE((fs::status(install / "YmoClient").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_EQ(readFile(install / "Daten/neu.txt"), "neue Datei");
    struct stat after {};
    ::stat((install / "gleich.txt").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(readFile(install / "Update.inf"), readFile(server.updateFolder() / "Update.inf"));
    EXPECT_NE(readFile(install / "YmoClient.ini").find("LastUpdateTest=05.03.2024"),
              std::string::npos);
    EXPECT_NE(readFile(install / "YmoClient.ini").find("x=1"), std::string::npos);
    EXPECT_EQ(notices.texts, std::vector<std::string>{"Das Update ist beendet."});
    EXPECT_EQ(starter.started, std::vector<fs::path>{install / "YmoClient"});
    EXPECT_FALSE(fs::exists(install / ".YmoUpdate-Staging"));

    EXPECT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], "Prüfe 1 von 3  \\YmoClient ");
    EXPECT_EQ(events[3], "Download und Update 1 von 2  \\YmoClient ");
    EXPECT_EQ(events[4], "Download und Update 2 von 2  \\Daten\\neu.txt ");
}

TEST_F(UpdRunTest, NothingChangedFetchesNothingAndStartsNothing) {
    writeFile(install / "YmoClient", kNewClient);
    writeFile(install / "Daten/neu.txt", "neue Datei");
    server.publish(master);
    server.ftp().clearTransfers();

    EXPECT_EQ(run(), TdmUpdate::Result::NothingChanged);
    EXPECT_TRUE(server.ftp().transfers().empty());
    EXPECT_TRUE(starter.started.empty());
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(readFile(install / "YmoClient.ini"), "[Andere]\r\nx=1\r\n");
    // The local manifest is brought in line, so the client stops asking every day.
    EXPECT_EQ(readFile(install / "Update.inf"), readFile(server.updateFolder() / "Update.inf"));
}

TEST_F(UpdRunTest, CorruptedArchiveLeavesTheInstallationAsItWas) {
    server.publish(master);
    writeFile(server.updateFolder() / "YmoClient.zip", "PK\3\4 kaputt");
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_FALSE(message.empty());
}

TEST_F(UpdRunTest, ArchiveWithOtherContentIsRefused) {
    server.publish(master);
    {
        zip::ZipWriter w(server.updateFolder() / "Daten/neu.txt.zip");
        w.addBytes("neu.txt", "neue DATEI");  // the announced size, other bytes
        w.close();
    }
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("stimmt nicht mit der Update-Liste überein"), std::string::npos)
        << message;
}

TEST_F(UpdRunTest, ArchiveWithoutTheFileIsRefused) {
    server.publish(master);
    {
        zip::ZipWriter w(server.updateFolder() / "Daten/neu.txt.zip");
        w.addBytes("anders.txt", "neue Datei");
        w.close();
    }
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("fehlt im geladenen Archiv"), std::string::npos) << message;
}

TEST_F(UpdRunTest, ManifestPathLeavingTheInstallationIsRefused) {
    server.publish(master);
    server.ftp().clearTransfers();
    writeFile(server.updateFolder() / "x.zip", readFile(server.updateFolder() / "gleich.txt.zip"));
    server.publishManifest("\\YmoClient;" + net::md5Hex(kNewClient) + ";20\r\n\\..\\x;" +
                           net::md5Hex("unverändert") + ";12\r\n");
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("\\..\\x"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_TRUE(server.ftp().transfers().empty());
}

TEST_F(UpdRunTest, FailureWhileMovingIntoPlaceUndoesEarlierMoves) {
    // "blockiert" is a file in the installation, so its folder cannot be made.
    writeFile(master / "blockiert/x.txt", "x");
    writeFile(install / "blockiert", "ich bin eine Datei");
    server.publish(master);
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("nicht installiert werden"), std::string::npos) << message;
}

TEST_F(UpdRunTest, FolderLinkInTheInstallationDoesNotCarryFilesOut) {
    fs::create_directories(dir / "aussen");
    fs::create_directory_symlink(dir / "aussen", install / "Daten");
    server.publish(master);
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("außerhalb der Installation"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(dir / "aussen/neu.txt"));
}

TEST_F(UpdRunTest, ClientSettingsAreKeptWhenPresentAndFetchedWhenMissing) {
    // A release of an older publisher that still carries settings (publishing refuses
    // them now).
    server.publish(master);
    const std::string settings = "[Server]\r\nVorgabe=1\r\n";
    {
        zip::ZipWriter w(server.updateFolder() / "YmoClient.ini.zip");
        w.addBytes("YmoClient.ini", settings);
        w.close();
    }
    server.publishManifest(readFile(server.updateFolder() / "Update.inf") + "\\YmoClient.ini;" +
                           net::md5Hex(settings) + ";" + std::to_string(settings.size()) + "\r\n");
    run();
    std::string ini = readFile(install / "YmoClient.ini");
    EXPECT_NE(ini.find("x=1"), std::string::npos);
    EXPECT_EQ(ini.find("Vorgabe"), std::string::npos);

    // A fresh installation without settings gets the published ones.
    fs::remove(install / "YmoClient.ini");
    writeFile(install / "YmoClient", kOldClient);
    starter.started.clear();
    run();
    ini = readFile(install / "YmoClient.ini");
    EXPECT_NE(ini.find("Vorgabe=1"), std::string::npos);
    EXPECT_NE(ini.find("LastUpdateTest=05.03.2024"), std::string::npos);
}

TEST_F(UpdRunTest, LowerCaseDigestsMakeEveryFileCountAsChanged) {
    server.publish(master);
    std::string manifest = readFile(server.updateFolder() / "Update.inf");
    // Only the digest fields, between the first and second ";" of each line.
    bool inDigest = false;
    for (char& c : manifest) {
        if (c == ';' || c == '\n')
            inDigest = c == ';' && !inDigest;
        if (inDigest && c >= 'A' && c <= 'F')
            c = static_cast<char>(c + 32);
    }
    server.publishManifest(manifest);
    server.ftp().clearTransfers();
    EXPECT_EQ(run(), TdmUpdate::Result::Updated);
    EXPECT_EQ(server.downloads().size(), 3u);
    EXPECT_EQ(readFile(install / "gleich.txt"), "unverändert");
}

TEST_F(UpdRunTest, MissingServerOrAccountEndsTheRunWithAMessage) {
    server.publish(master);
    const std::string ini = readFile(install / "YmoUpdate.ini");
    writeFtpPassword(install / "YmoUpdate.ini", "falsch", install / "YmoClient.key");
    runExpectingUnchangedInstallation();
    // A key file that others may read is refused as for the client's own passwords.
    writeFile(install / "YmoUpdate.ini", ini);
    ::chmod((install / "YmoClient.key").c_str(), 0644);
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("Schlüsseldatei"), std::string::npos) << message;
    ::chmod((install / "YmoClient.key").c_str(), 0600);
    // A value that does not decipher with this installation's key.
    writeFile(install / "YmoUpdate.ini",
              ini.substr(0, ini.find("FTPPasswort=")) + "FTPPasswort=QUJDRA==\r\n");
    message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("nicht entschlüsselt"), std::string::npos) << message;
}

// The password is kept enciphered with the installation's key; the plain file of an
// older installation is taken over once and removed.
TEST_F(UpdRunTest, FtpPasswordIsKeptEncipheredAndAPlainFileIsTakenOverOnce) {
    server.publish(master);
    const std::string password = server.ftp().password();
    std::string ini = readFile(install / "YmoUpdate.ini");
    EXPECT_EQ(ini.find(password), std::string::npos);
    EXPECT_NE(ini.find("FTPPasswort="), std::string::npos);

    // An older installation: plain password file, no enciphered value.
    const std::string plainIni = ini.substr(0, ini.find("FTPPasswort="));
    writeFile(install / "YmoUpdate.ini", plainIni);
    writeFile(install / "YmoUpdate.pwd", password + "\n");
    // Readable by others: refused, and nothing is taken over.
    ::chmod((install / "YmoUpdate.pwd").c_str(), 0644);
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("Kennwortdatei"), std::string::npos) << message;

    ::chmod((install / "YmoUpdate.pwd").c_str(), 0600);
    EXPECT_EQ(run(), TdmUpdate::Result::Updated);
    EXPECT_EQ(readFile(install / "YmoClient"), kNewClient);
    EXPECT_FALSE(fs::exists(install / "YmoUpdate.pwd"));
    ini = readFile(install / "YmoUpdate.ini");
    EXPECT_EQ(ini.find(password), std::string::npos);
    EXPECT_EQ(readFtpPassword(install / "YmoUpdate.ini", install / "YmoUpdate.pwd",
                              install / "YmoClient.key"),
              password);
    for (const auto& e : fs::recursive_directory_iterator(install))
        if (e.is_regular_file())
            EXPECT_EQ(readFile(e.path()).find(password), std::string::npos) << e.path();
}

TEST_F(UpdRunTest, UpdatersOwnTestAsksAtMostOncePerDay) {
    TdmUpdate dm(tools, install, notices, starter, [this] { return today; });
    server.publish(master);
    EXPECT_TRUE(dm.ExistUpdate());
    EXPECT_EQ(server.testRequests, 1);
    EXPECT_FALSE(dm.ExistUpdate());
    EXPECT_EQ(server.testRequests, 1);
    today = year{2024} / March / 6;
    writeFile(install / "Update.inf", readFile(server.updateFolder() / "Update.inf"));
    EXPECT_FALSE(dm.ExistUpdate());
    EXPECT_EQ(server.testRequests, 2);
    EXPECT_NE(readFile(install / "YmoUpdate.ini").find("UpdateURL=http://127.0.0.1:"),
              std::string::npos);
}

TEST_F(UpdRunTest, OnlyAManifestSignedByTheInstallationsKeyIsUsedAndNothingIsFetchedElse) {
    server.publish(master);
    const std::string manifest = readFile(server.updateFolder() / "Update.inf");
    const fs::path otherKey = makeSigningKey(dir / "fremd.pem");
    std::string tampered = manifest;
    tampered.replace(tampered.find(net::md5Hex(kNewClient)), 32, net::md5Hex("#!/bin/sh\nboese\n"));
    struct Case {
        std::string name;
        std::string manifest;
        std::optional<std::string> signature;  // nothing: no signature file
        std::string message;
    } cases[] = {
        {"anderer Schlüssel", manifest, signatureFileText(manifest, otherKey),
         "keine gültige Signatur"},
        {"verändert", tampered, signatureFileText(manifest, server.signingKey()),
         "keine gültige Signatur"},
        {"unsigniert", manifest, std::nullopt, "nicht signiert"},
        {"leer", manifest, std::string(), "keine gültige Signatur"},
    };
    for (const auto& c : cases) {
        writeFile(server.updateFolder() / "Update.inf", c.manifest);
        fs::remove(server.updateFolder() / "Update.inf.sig");
        if (c.signature)
            writeFile(server.updateFolder() / "Update.inf.sig", *c.signature);
        server.ftp().clearTransfers();
        std::string message = runExpectingUnchangedInstallation();
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find("Es wurde nichts geladen"), std::string::npos) << message;
        EXPECT_TRUE(server.ftp().transfers().empty()) << c.name;
    }
    // Signed correctly, the same release installs; but not where the installation
    // trusts only the shipped key.
    server.publishManifest(manifest);
    std::string ini = readFile(install / "YmoUpdate.ini");
    writeFile(install / "YmoUpdate.ini", ini.substr(0, ini.find("UpdatePublicKey=")) + "\r\n");
    EXPECT_NE(runExpectingUnchangedInstallation().find("keine gültige Signatur"),
              std::string::npos);
    writeFile(install / "YmoUpdate.ini", ini);
    EXPECT_EQ(run(), TdmUpdate::Result::Updated);
    EXPECT_EQ(readFile(install / "YmoClient"), kNewClient);
}

TEST_F(UpdRunTest, SizeLimitsOfManifestAndDownloadsAreKept) {
    server.publish(master);
    // A manifest beyond any sensible length is not read to its end.
    writeFile(server.updateFolder() / "Update.inf", std::string(kMaxManifestBytes + 1, 'x'));
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("überschreitet die erlaubte Größe"), std::string::npos) << message;

    // An archive far larger than its file can be is stopped while it arrives.
    server.publish(master, true);
    std::string noise(300 << 10, '\0');
    std::mt19937 random(7);
    for (char& ch : noise)
        ch = static_cast<char>(random());
    {
        zip::ZipWriter w(server.updateFolder() / "Daten/neu.txt.zip");
        w.addBytes("neu.txt", noise);
        w.close();
    }
    message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("überschreitet die erlaubte Größe"), std::string::npos) << message;
}

// The size field may be missing: such a line is installed by path and MD5, its
// download and unpacking bounded by the fixed limit instead.
TEST_F(UpdRunTest, LineWithoutSizeIsInstalledByPathAndDigest) {
    server.publish(master);
    server.publishManifest("\\YmoClient;" + net::md5Hex(kNewClient) + "\r\n\\Daten\\neu.txt;" +
                           net::md5Hex("neue Datei") + ";\r\n\\gleich.txt;" +
                           net::md5Hex("unverändert") + ";12\r\n");
    server.ftp().clearTransfers();
    EXPECT_EQ(run(), TdmUpdate::Result::Updated);
    EXPECT_EQ(readFile(install / "YmoClient"), kNewClient);
    EXPECT_EQ(readFile(install / "Daten/neu.txt"), "neue Datei");
    EXPECT_EQ(server.downloads().size(), 2u);

    // Without a size the digest still decides: other bytes are refused.
    writeFile(install / "YmoClient", kOldClient);
    {
        zip::ZipWriter w(server.updateFolder() / "YmoClient.zip");
        w.addBytes("YmoClient", "#!/bin/sh\nfremd\n");
        w.close();
    }
    starter.started.clear();
    notices.texts.clear();
    std::string message = runExpectingUnchangedInstallation();
    EXPECT_NE(message.find("stimmt nicht mit der Update-Liste überein"), std::string::npos)
        << message;
}

TEST_F(UpdRunTest, InstalledModesAreTheInstallationsOwnWhateverTheArchiveSays) {
    struct Case {
        const char* name;
        unsigned published;
        std::optional<unsigned> installed;  // mode of the file before the update
        unsigned expected;
    } cases[] = {
        {"offen-programm", 0777, std::nullopt, 0755},
        {"offen-daten", 0666, std::nullopt, 0644},
        {"programm-bleibt", 0644, 0755, 0755},
        {"daten-eng", 0600, 0644, 0644},
    };
    for (const auto& c : cases) {
        writeFile(master / c.name, std::string("neu ") + c.name);
        fs::permissions(master / c.name, static_cast<fs::perms>(c.published),
                        fs::perm_options::replace);
        if (c.installed) {
            writeFile(install / c.name, "alt");
            fs::permissions(install / c.name, static_cast<fs::perms>(*c.installed),
                            fs::perm_options::replace);
        }
    }
    server.publish(master);
    ASSERT_EQ(run(), TdmUpdate::Result::Updated);
    for (const auto& c : cases) {
        EXPECT_EQ(readFile(install / c.name), std::string("neu ") + c.name);
        EXPECT_EQ(
            static_cast<unsigned>(fs::status(install / c.name).permissions() & fs::perms::mask),
            c.expected)
            << c.name;
    }
    EXPECT_EQ(
        static_cast<unsigned>(fs::status(install / "Update.inf").permissions() & fs::perms::mask),
        0644u);
}

TEST_F(UpdRunTest, SecondRunOnTheSameInstallationIsRefusedWhileTheFirstWorks) {
    server.publish(master);
    {
        InstallationLock first(install);
        server.ftp().clearTransfers();
        std::string message = runExpectingUnchangedInstallation();
        EXPECT_NE(message.find("Ein anderes YmoUpdate"), std::string::npos) << message;
        EXPECT_TRUE(server.ftp().transfers().empty());
    }
    EXPECT_EQ(run(), TdmUpdate::Result::Updated);
}

}  // namespace
