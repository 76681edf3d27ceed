// The installation's users: salted slow hashes in a file only its owner can read,
// and the command line that creates the first user.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <sstream>

#include "client/core/UserStore.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

using namespace ymo::client;
namespace fs = std::filesystem;

namespace {
constexpr int kFast = 1000;  // rounds for tests; the store keeps each user's own count

unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}
}  // namespace

TEST(UserStore, AcceptsOnlyTheMatchingPair) {
    ymo::test::TempDir dir;
    UserStore store(UserStore::FileFor(dir / "YmoClient"));
    EXPECT_EQ(store.file(), dir / "YmoClient.benutzer");
    EXPECT_TRUE(store.empty());
    EXPECT_FALSE(store.verify("", ""));  // no built-in user of any kind

    store.setPassword("Kassier", "Sch\xC3\xBCtzenfest 2024", kFast);
    store.setPassword(" anna ", "geheim-geheim", kFast);
    EXPECT_EQ(store.users(), (std::vector<std::string>{"Kassier", "anna"}));

    struct Case {
        const char* user;
        const char* password;
        bool ok;
    } cases[] = {
        {"Kassier", "Sch\xC3\xBCtzenfest 2024", true},
        {"kassier ", "Sch\xC3\xBCtzenfest 2024", true},  // name without case and blanks
        {"Kassier", "sch\xC3\xBCtzenfest 2024", false},  // the password is exact
        {"Kassier", "Sch\xC3\xBCtzenfest 2024 ", false},
        {"Kassier", "", false},
        {"anna", "geheim-geheim", true},
        {"anna", "Sch\xC3\xBCtzenfest 2024", false},  // another user's password
        {"Otto", "geheim-geheim", false},
        {"", "geheim-geheim", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store.verify(c.user, c.password), c.ok) << c.user << " / " << c.password;

    // A new password replaces the old one.
    store.setPassword("ANNA", "ganz-neu-123", kFast);
    EXPECT_EQ(store.users().size(), 2u);
    EXPECT_FALSE(store.verify("anna", "geheim-geheim"));
    EXPECT_TRUE(store.verify("anna", "ganz-neu-123"));
}

TEST(UserStore, FileHoldsNoPasswordAndOnlyItsOwnerReadsIt) {
    ymo::test::TempDir dir;
    UserStore store(dir / "YmoClient.benutzer");
    store.setPassword("Kassier", "geheim-geheim", kFast);
    store.setPassword("Otto", "geheim-geheim", kFast);
    EXPECT_EQ(mode(store.file()), 0600u);
    const std::string text = ymo::text::readFileBytes(store.file());
    EXPECT_EQ(text.find("geheim"), std::string::npos);
    // Same password, different salt: the lines do not give it away either.
    auto lines = ymo::text::splitLines(text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].substr(lines[1].find('\t')), lines[2].substr(lines[2].find('\t')));
    EXPECT_NE(lines[1].find("\tpbkdf2-sha256\t1000\t"), std::string::npos);
    store.setPassword("Otto", "noch-geheimer", kFast);
    EXPECT_EQ(mode(store.file()), 0600u);
    EXPECT_FALSE(fs::exists(dir / "YmoClient.benutzer.neu"));
}

TEST(UserStore, FileOpenToOthersIsRefusedAndLeftAsItIs) {
    ymo::test::TempDir dir;
    UserStore store(dir / "YmoClient.benutzer");
    store.setPassword("Kassier", "geheim-geheim", kFast);
    const std::string before = ymo::text::readFileBytes(store.file());
    for (unsigned loose : {0644u, 0640u, 0604u, 0620u}) {
        SCOPED_TRACE(loose);
        ::chmod(store.file().c_str(), loose);
        for (auto use : {std::function<void()>([&] { store.verify("Kassier", "geheim-geheim"); }),
                         std::function<void()>([&] { store.users(); }), std::function<void()>([&] {
                             store.setPassword("Eve", "x-x-x-x-x", kFast);
                         })}) {
            try {
                use();
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("auch für andere Benutzer zugänglich"),
                          std::string::npos)
                    << e.what();
            }
        }
        EXPECT_EQ(ymo::text::readFileBytes(store.file()), before);
    }
}

TEST(UserStore, DamagedFileIsReportedAndLetsNobodyIn) {
    ymo::test::TempDir dir;
    UserStore store(dir / "u.benutzer");
    store.setPassword("Kassier", "geheim-geheim", kFast);
    const std::string good = ymo::text::readFileBytes(store.file());
    for (const char* bad :
         {"Otto\tpbkdf2-sha256\t1000\t\t\n", "Eve\tklartext\tgeheim\n",
          "Mallory\tpbkdf2-sha256\tviele\tAAAA\tAAAA\n", "\x01\x02\x03 kein Text\n"}) {
        SCOPED_TRACE(bad);
        ymo::text::writeFileBytes(store.file(), good + bad);
        ::chmod(store.file().c_str(), 0600);
        // Never "no user yet": that would invite a new first user over the real ones.
        for (auto use : {std::function<void()>([&] { store.users(); }),
                         std::function<void()>([&] { store.verify("Kassier", "geheim-geheim"); }),
                         std::function<void()>([&] { store.verify("Eve", "geheim"); })}) {
            try {
                use();
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("ist beschädigt (Zeile 3)"), std::string::npos)
                    << e.what();
            }
        }
    }
    // A missing file is the one case of "no users".
    EXPECT_TRUE(UserStore(dir / "fehlt.benutzer").empty());
}

TEST(UserStore, RefusesUnusableNamesAndPasswords) {
    ymo::test::TempDir dir;
    UserStore store(dir / "u.benutzer");
    EXPECT_THROW(store.setPassword("  ", "geheim-geheim", kFast), std::invalid_argument);
    EXPECT_THROW(store.setPassword("a\tb", "geheim-geheim", kFast), std::invalid_argument);
    EXPECT_THROW(store.setPassword("#root", "geheim-geheim", kFast), std::invalid_argument);
    EXPECT_THROW(store.setPassword("Otto", "", kFast), std::invalid_argument);
    EXPECT_FALSE(fs::exists(store.file()));
    UserStore unwritable(dir / "fehlt" / "u.benutzer");
    EXPECT_THROW(unwritable.setPassword("Otto", "geheim-geheim", kFast), std::runtime_error);
}

TEST(UserStore, Pbkdf2MatchesTheStandardVector) {
    // RFC 7914, section 11: PBKDF2-HMAC-SHA256("passwd", "salt", 1, 64), first 32 bytes.
    const std::string h = Pbkdf2Sha256("passwd", "salt", 1);
    static const unsigned char want[] = {0x55, 0xac, 0x04, 0x6e, 0x56, 0xe3, 0x08, 0x9f,
                                         0xec, 0x16, 0x91, 0xc2, 0x25, 0x44, 0xb6, 0x05,
                                         0xf9, 0x41, 0x85, 0x21, 0x6d, 0xde, 0x04, 0x65,
                                         0xe6, 0x8b, 0x9d, 0x57, 0xc2, 0x0d, 0xac, 0xbc};
    EXPECT_EQ(h, std::string(reinterpret_cast<const char*>(want), sizeof want));
}

TEST(BenutzerKommando, CreatesTheFirstUser) {
    ymo::test::TempDir dir;
    const fs::path file = dir / "YmoClient.benutzer";
    auto answers = [](std::vector<std::string> a) {
        return [a, i = size_t{0}](const std::string&) mutable { return a.at(i++); };
    };
    std::ostringstream out;

    EXPECT_EQ(BenutzerKommando({"--benutzer"}, file, answers({}), out), 2);
    EXPECT_NE(out.str().find("Aufruf: YmoClient --benutzer <Name>"), std::string::npos);

    out.str("");
    EXPECT_EQ(BenutzerKommando({"--benutzer", "Kassier"}, file, answers({"kurz"}), out), 1);
    EXPECT_EQ(out.str(), "Das Passwort muss mindestens 8 Zeichen lang sein.\n");
    out.str("");
    EXPECT_EQ(BenutzerKommando({"--benutzer", "Kassier"}, file,
                               answers({"geheim-geheim", "geheim-geheiM"}), out),
              1);
    EXPECT_EQ(out.str(), "Die beiden Passwörter stimmen nicht überein.\n");
    EXPECT_FALSE(fs::exists(file));

    out.str("");
    EXPECT_EQ(BenutzerKommando({"--benutzer", "Kassier"}, file,
                               answers({"geheim-geheim", "geheim-geheim"}), out),
              0);
    EXPECT_EQ(out.str(), "Der Benutzer Kassier wurde angelegt.\n");
    UserStore store(file);
    EXPECT_TRUE(store.verify("Kassier", "geheim-geheim"));
    EXPECT_NE(ymo::text::readFileBytes(file).find("\t600000\t"), std::string::npos);

    out.str("");
    EXPECT_EQ(BenutzerKommando({"--benutzer", "kassier"}, file,
                               answers({"anderes-passwort", "anderes-passwort"}), out),
              0);
    EXPECT_EQ(out.str(), "Das Passwort von kassier wurde geändert.\n");
    EXPECT_TRUE(store.verify("Kassier", "anderes-passwort"));

    char prog[] = "YmoClient";
    char opt[] = "--benutzer";
    char* with[] = {prog, opt};
    char* without[] = {prog};
    EXPECT_TRUE(IsBenutzerKommando(2, with));
    EXPECT_FALSE(IsBenutzerKommando(1, without));
}
