// Settings files already in use must stay readable, whichever key derivation wrote them,
// so every expected value here is computed by the openssl command line (a separate
// process, fed raw bytes), never by the code under test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/crypto/CredentialCipher.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ymo::CipherError;
using ymo::CipherPassword;

namespace {

// A deployment-style password: 20 UTF-16 units with control characters and two
// characters outside US-ASCII (ü and €; € is byte 0x80 in Windows-1252).
const std::u16string kUnits = {0x0007, u'S',   u'c', u'h',   0x001B, 0x00FC, u'e',
                               u't',   0x0002, u'z', u'e',   u'n',   0x20AC, u'2',
                               u'0',   u'2',   u'4', 0x001F, u'!',   0x0003};
// The same password in Windows-1252, written out by hand.
const std::string kUnitsCp1252 =
    "\x07Sch\x1B\xFC"
    "et\x02zen\x80"
    "2024\x1F!\x03";

std::string utf16le(const std::u16string& units) {
    std::string out;
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& p, const std::string& bytes) {
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Key files are private, as an installation keeps them.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
}

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "ymo-cipher-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Runs `openssl <args>` on an input file and returns what it wrote to its output file.
class OpenSsl {
  public:
    std::string run(const std::string& args, const std::string& input) {
        // dgst names its input as the last argument, the other commands with -in.
        bool positional = args.rfind("dgst", 0) == 0;
        fs::path in = dir_.path() / "in.bin";
        fs::path out = dir_.path() / "out.bin";
        writeAll(in, input);
        fs::remove(out);
        std::string cmd = "openssl " + args + " -out '" + out.string() + "'" +
                          (positional ? " '" : " -in '") + in.string() + "' 2>/dev/null";
        int rc = std::system(cmd.c_str());
        if (rc != 0)
            throw std::runtime_error("openssl failed: " + cmd);
        return readAll(out);
    }

    // The key as the library forms it: SHA-1 over the password bytes, 20 bytes
    // extended to 32 by repeating the first 12.
    std::string hashedKey(const std::string& passwordBytes) {
        std::string h = run("dgst -sha1 -binary", passwordBytes);
        if (h.size() != 20)
            throw std::runtime_error("sha1 size");
        return h + h.substr(0, 12);
    }

    // AES-256-ECB without OpenSSL's own padding over the text bytes padded the way
    // the library pads a final block (0x80, then zeros; a whole block when the text
    // fills its blocks), then Base64 in one line.
    std::string storedForm(const std::string& key, const std::string& textBytes) {
        if (textBytes.empty())
            return "";
        std::string block = textBytes + '\x80';
        block.resize((block.size() + 15) / 16 * 16, '\0');
        std::string cipher = run("enc -aes-256-ecb -nopad -K " + toHex(key), block);
        std::string b64 = run("base64 -A", cipher);
        while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r'))
            b64.pop_back();
        return b64;
    }

    // Deciphers a stored value with openssl and returns the raw block bytes.
    std::string rawBlocks(const std::string& key, const std::string& stored) {
        std::string cipher = run("base64 -d -A", stored);
        return run("enc -d -aes-256-ecb -nopad -K " + toHex(key), cipher);
    }

  private:
    TempDir dir_;
};

struct TextCase {
    const char* name;
    std::string utf8;
    std::string cp1252;  // the same text in Windows-1252, written out by hand
};

const TextCase kTexts[] = {
    {"empty", "", ""},
    {"short", "SYSDBA", "SYSDBA"},
    {"fifteen_bytes", "masterkey123456", "masterkey123456"},
    {"exactly_16", "Kennwort-16-Byte", "Kennwort-16-Byte"},
    {"seventeen", "Kennwort-17-Bytes", "Kennwort-17-Bytes"},
    {"long", "Datenbank-Administrator des Landesverbands, Bezirk Nord 2024",
     "Datenbank-Administrator des Landesverbands, Bezirk Nord 2024"},
    {"umlauts", "Jürgen Weiß-Müller ÄÖÜ äöü € 10",
     "J\xFCrgen Wei\xDF-M\xFCller \xC4\xD6\xDC \xE4\xF6\xFC \x80 10"},
    {"control_and_blank", "a\tb c", "a\tb c"},
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class CipherAgainstOpenSsl : public ::testing::TestWithParam<TextCase> {
  protected:
    OpenSsl openssl;
    CipherPassword pw{kUnits};
};

TEST_P(CipherAgainstOpenSsl, EnciphersByteForByteAndDeciphersOpenSslValues) {
    const TextCase& c = GetParam();
    std::string key = openssl.hashedKey(kUnitsCp1252);
    std::string expected = openssl.storedForm(key, c.cp1252);

    std::string ours = ymo::EncryptIniString(c.utf8, pw);
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(
        ours.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_EQ(ymo::DecryptIniString(expected, pw), c.utf8);
    // Same text, same value: no salt, no IV.
    EXPECT_EQ(ymo::EncryptIniString(c.utf8, pw), ours);
    if (!c.cp1252.empty()) {
        // The library always pads: a text filling its blocks gets one more block.
        std::size_t blocks = c.cp1252.size() / 16 + 1;
        EXPECT_EQ(openssl.rawBlocks(key, ours).size(), blocks * 16);
    }
}

INSTANTIATE_TEST_SUITE_P(CipherTexts, CipherAgainstOpenSsl, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CredentialCipher, PasswordOfSixteenUnitsIsTheKeyItself) {
    // 16 UTF-16 units are 32 bytes, the key size: the library takes them unhashed.
    OpenSsl openssl;
    std::u16string units =
        u"\x0001Zugang\x001F"
        u"Daten!!\x0002";
    ASSERT_EQ(units.size(), 16u);
    CipherPassword pw(units);
    std::string expected = openssl.storedForm(utf16le(units), "SYSDBA");
    EXPECT_EQ(ymo::EncryptIniString("SYSDBA", pw), expected);
    EXPECT_EQ(ymo::DecryptIniString(expected, pw), "SYSDBA");
}

TEST(CredentialCipher, ReadsValuesOfLockBoxReleasesThatHashedUtf16) {
    OpenSsl openssl;
    CipherPassword pw(kUnits);
    std::string key = openssl.hashedKey(utf16le(kUnits));
    std::string stored = openssl.storedForm(key,
                                            "Gr\xFC\xDF"
                                            "e an alle");
    EXPECT_EQ(ymo::DecryptIniString(stored, pw), "Grüße an alle");
    // New values are always written with the ANSI key derivation.
    EXPECT_NE(ymo::EncryptIniString("Grüße an alle", pw), stored);
}

TEST(CredentialCipher, SurroundingBlanksOfAStoredValueAreIgnored) {
    CipherPassword pw(kUnits);
    std::string stored = ymo::EncryptIniString("masterkey", pw);
    EXPECT_EQ(ymo::DecryptIniString("  " + stored + "\r\n", pw), "masterkey");
    EXPECT_EQ(ymo::DecryptIniString("   ", pw), "");
}

TEST(CredentialCipher, ValuesThatDoNotDecipherGiveTheClearError) {
    OpenSsl openssl;
    CipherPassword pw(kUnits);
    CipherPassword other(u"\x0001ganz anderes Kennwort");
    std::string key = openssl.hashedKey(kUnitsCp1252);
    // A block that deciphers to bytes without the library's padding at the end.
    std::string noPadding = openssl.run(
        "base64 -A", openssl.run("enc -aes-256-ecb -nopad -K " + toHex(key), "0123456789abcdef"));
    while (!noPadding.empty() && noPadding.back() == '\n')
        noPadding.pop_back();

    const std::string bad[] = {
        "kein Base64!",                          // not the alphabet
        "QUJD",                                  // 3 bytes: not whole blocks
        "QUJDREVGR0hJSktMTU5PUFE=",              // 17 bytes
        "QUJDREVGR0hJSktMTU5PUA",                // 16 bytes without the "=" padding
        "QUJD=EVGR0hJSktMTU5PUA==",              // "=" inside
        "====",                                  //
        noPadding,                               //
        ymo::EncryptIniString("geheim", other),  // written under another password
    };
    for (const std::string& value : bad) {
        SCOPED_TRACE(value);
        try {
            ymo::DecryptIniString(value, pw);
            ADD_FAILURE() << "no error";
        } catch (const CipherError& e) {
            EXPECT_STREQ(e.what(), "Der verschlüsselte Wert kann nicht entschlüsselt werden.");
        }
    }
}

TEST(CredentialCipher, TextOutsideWindows1252IsRefusedInsteadOfAltered) {
    CipherPassword pw(kUnits);
    try {
        ymo::EncryptIniString("Ωmega", pw);
        ADD_FAILURE() << "no error";
    } catch (const CipherError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Windows-1252"));
    }
}

TEST(CredentialCipher, EmptyPasswordIsRefused) {
    EXPECT_THROW(CipherPassword(std::u16string()), CipherError);
}

// ---- key file ----

class CipherKeyFile : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv(CipherPassword::kKeyFileEnv); }
    void TearDown() override { unsetenv(CipherPassword::kKeyFileEnv); }
    TempDir dir;
};

TEST_F(CipherKeyFile, HexTextKeepsControlCharactersAndIgnoresWhitespace) {
    fs::path file = dir.path() / "YmoClient.key";
    writeAll(file, "0007 0053\r\n00fc20AC\t001F\n\n  FFFF\n");
    CipherPassword pw = CipherPassword::loadKeyFile(file);
    EXPECT_EQ(pw.units(), (std::u16string{0x0007, 0x0053, 0x00FC, 0x20AC, 0x001F, 0xFFFF}));
    EXPECT_EQ(CipherPassword::fromHexText(pw.toHexText(), file).units(), pw.units());
}

TEST_F(CipherKeyFile, MalformedFilesNameTheFile) {
    fs::path file = dir.path() / "kaputt.key";
    const char* contents[] = {"", " \r\n", "004", "0041 00", "00G1", "0x0041", "0041;0042"};
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        writeAll(file, content);
        try {
            CipherPassword::loadKeyFile(file);
            ADD_FAILURE() << "no error";
        } catch (const CipherError& e) {
            EXPECT_THAT(e.what(), HasSubstr(file.string()));
            EXPECT_THAT(e.what(), HasSubstr("ist ungültig"));
        }
    }
}

TEST_F(CipherKeyFile, KeyFileOpenToOthersIsRefused) {
    fs::path file = dir.path() / "YmoClient.key";
    writeAll(file, "0041 0042");
    for (auto loose : {fs::perms::others_read, fs::perms::group_read, fs::perms::group_write}) {
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | loose);
        try {
            CipherPassword::loadKeyFile(file);
            ADD_FAILURE() << "no error";
        } catch (const CipherError& e) {
            EXPECT_THAT(e.what(), HasSubstr(file.string()));
            EXPECT_THAT(e.what(), HasSubstr("auch für andere Benutzer zugänglich"));
        }
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(CipherPassword::loadKeyFile(file).units(), u"AB");
}

TEST_F(CipherKeyFile, MissingFileIsNamed) {
    fs::path file = dir.path() / "fehlt.key";
    try {
        CipherPassword::loadKeyFile(file);
        ADD_FAILURE() << "no error";
    } catch (const CipherError& e) {
        EXPECT_THAT(e.what(), HasSubstr("nicht gefunden"));
        EXPECT_THAT(e.what(), HasSubstr(file.string()));
    }
}

TEST_F(CipherKeyFile, LocationFromEnvironmentElseProgramFolder) {
    EXPECT_EQ(CipherPassword::keyFilePath(dir.path()), dir.path() / "YmoClient.key");
    setenv(CipherPassword::kKeyFileEnv, "", 1);
    EXPECT_EQ(CipherPassword::keyFilePath(dir.path()), dir.path() / "YmoClient.key");

    fs::path elsewhere = dir.path() / "geheim" / "zugang.key";
    fs::create_directories(elsewhere.parent_path());
    writeAll(elsewhere, "0041 0042");
    writeAll(dir.path() / "YmoClient.key", "0043");
    setenv(CipherPassword::kKeyFileEnv, elsewhere.c_str(), 1);
    EXPECT_EQ(CipherPassword::load(dir.path()).units(), u"AB");
    unsetenv(CipherPassword::kKeyFileEnv);
    EXPECT_EQ(CipherPassword::load(dir.path()).units(), u"C");
}

TEST_F(CipherKeyFile, NewKeyFileIsPrivateRandomAndNeverOverwritten) {
    fs::path file = dir.path() / "YmoClient.key";
    CipherPassword created = ymo::createKeyFile(file);

    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(created.units().size(), CipherPassword::kDefaultLength);
    for (char16_t u : created.units()) {
        EXPECT_GT(u, 0);
        EXPECT_LT(u, 0x80);
    }
    CipherPassword loaded = CipherPassword::load(dir.path());
    EXPECT_EQ(loaded.units(), created.units());
    EXPECT_EQ(ymo::DecryptIniString(ymo::EncryptIniString("SYSDBA", created), loaded), "SYSDBA");

    EXPECT_NE(ymo::createKeyFile(dir.path() / "zweite.key").units(), created.units());
    try {
        ymo::createKeyFile(file);
        ADD_FAILURE() << "no error";
    } catch (const CipherError& e) {
        EXPECT_THAT(e.what(), HasSubstr("existiert bereits"));
    }
    EXPECT_EQ(CipherPassword::loadKeyFile(file).units(), created.units());
}

}  // namespace
