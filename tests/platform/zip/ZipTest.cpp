#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <map>

#include "platform/zip/Zip.h"
#include "tests/platform/net/NetTestSupport.h"

using namespace ymo;
using namespace ymo::testsupport;
namespace fs = std::filesystem;

namespace {

// Raw libzip, to build archives our writer would never make (links, odd names).
void makeRawZip(const fs::path& file,
                const std::vector<std::tuple<std::string, std::string, unsigned>>& entries) {
    int err = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    std::vector<std::unique_ptr<std::string>> keep;
    for (const auto& [name, content, mode] : entries) {
        keep.push_back(std::make_unique<std::string>(content));
        std::string* kept = keep.back().get();
        zip_source_t* src = zip_source_buffer(za, kept->data(), kept->size(), 0);
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(idx, 0) << name;
        zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

bool emptyFolder(const fs::path& p) {
    return !fs::exists(p) || fs::is_empty(p);
}

TEST(ZipArchiveTest, WrittenArchiveUnpacksWithContentFoldersAndModes) {
    TempDir dir;
    writeFile(dir / "prog", "#!/bin/sh\necho hallo\n");
    fs::permissions(dir / "prog", static_cast<fs::perms>(0755), fs::perm_options::replace);
    {
        zip::ZipWriter w(dir / "a.zip");
        w.addFile(dir / "prog", "prog");
        w.addBytes("Unter/Ordner/daten.txt", std::string("ä\r\n\0x", 6));
        w.close();
    }
    auto entries = zip::listEntries(dir / "a.zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "Unter/Ordner/daten.txt");
    EXPECT_EQ(entries[1].size, 6u);
    EXPECT_EQ(zip::readEntry(dir / "a.zip", "prog"), "#!/bin/sh\necho hallo\n");

    auto written = zip::extractAll(dir / "a.zip", dir / "ziel");
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(readFile(dir / "ziel/Unter/Ordner/daten.txt"), std::string("ä\r\n\0x", 6));
    EXPECT_EQ(fs::status(dir / "ziel/prog").permissions() & fs::perms::mask,
              static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(dir / "ziel/Unter/Ordner/daten.txt").permissions() & fs::perms::mask,
              static_cast<fs::perms>(0644));
}

TEST(ZipArchiveTest, ExtractReplacesExistingFiles) {
    TempDir dir;
    writeFile(dir / "ziel/x.txt", "alt und länger");
    makeRawZip(dir / "a.zip", {{"x.txt", "neu", 0100644}});
    zip::extractAll(dir / "a.zip", dir / "ziel");
    EXPECT_EQ(readFile(dir / "ziel/x.txt"), "neu");
}

TEST(ZipArchiveTest, EntriesLeavingTheTargetRefuseTheWholeArchive) {
    const std::string names[] = {"../aussen.txt", "a/../../aussen.txt", "/tmp/aussen.txt",
                                 "C:/aussen.txt", "..\\aussen.txt",     "a\\..\\..\\aussen.txt"};
    for (const auto& bad : names) {
        TempDir dir;
        // A harmless entry first: it must not be written either.
        makeRawZip(dir / "a.zip", {{"gut.txt", "g", 0100644}, {bad, "x", 0100644}});
        EXPECT_THROW(zip::extractAll(dir / "a.zip", dir / "ziel/innen"), zip::ZipError) << bad;
        EXPECT_TRUE(emptyFolder(dir / "ziel/innen")) << bad;
        EXPECT_FALSE(fs::exists(dir / "ziel/aussen.txt")) << bad;
    }
}

TEST(ZipArchiveTest, LinkEntriesAreRefused) {
    TempDir dir;
    makeRawZip(dir / "a.zip", {{"link", "/etc/passwd", 0120777}});
    EXPECT_THROW(zip::extractAll(dir / "a.zip", dir / "ziel"), zip::ZipError);
    EXPECT_TRUE(emptyFolder(dir / "ziel"));
}

TEST(ZipArchiveTest, FolderLinkInTargetDoesNotCarryFilesOut) {
    TempDir dir;
    fs::create_directories(dir / "ziel");
    fs::create_directories(dir / "aussen");
    fs::create_directory_symlink(dir / "aussen", dir / "ziel/verweis");
    makeRawZip(dir / "a.zip", {{"verweis/x.txt", "x", 0100644}});
    EXPECT_THROW(zip::extractAll(dir / "a.zip", dir / "ziel"), zip::ZipError);
    EXPECT_FALSE(fs::exists(dir / "aussen/x.txt"));
}

TEST(ZipArchiveTest, DamagedArchivesThrow) {
    TempDir dir;
    writeFile(dir / "kaputt.zip", "das ist kein zip");
    EXPECT_THROW(zip::extractAll(dir / "kaputt.zip", dir / "ziel"), zip::ZipError);
    EXPECT_THROW(zip::listEntries(dir / "fehlt.zip"), zip::ZipError);

    // A valid archive whose stored data was damaged afterwards: the checksum catches it.
    zip::ZipWriter w(dir / "b.zip");
    w.addBytes("x.txt", std::string(4000, 'A'));
    w.close();
    std::string bytes = readFile(dir / "b.zip");
    size_t pos = bytes.find("x.txt") + 5;  // first byte of the stored data
    bytes[pos + 3] ^= 0x55;
    writeFile(dir / "b.zip", bytes);
    EXPECT_THROW(zip::extractAll(dir / "b.zip", dir / "ziel2"), zip::ZipError);
}

// The user reads German, never libzip's English.
TEST(ZipArchiveTest, DamagedArchivesAreToldInGerman) {
    TempDir dir;
    writeFile(dir / "kein.zip", "das ist kein zip");
    // Stored (not deflated) data with one byte changed afterwards: only the CRC sees it.
    {
        int err = 0;
        zip_t* za = zip_open((dir / "crc.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        static const std::string content(100, 'A');
        zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
        zip_int64_t idx = zip_file_add(za, "x.txt", src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(idx, 0);
        ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0), 0);
        ASSERT_EQ(zip_close(za), 0);
        std::string bytes = readFile(dir / "crc.zip");
        bytes[bytes.find("AAAA") + 10] = 'B';
        writeFile(dir / "crc.zip", bytes);
    }
    auto failure = [&](const char* archive) {
        try {
            zip::extractAll(dir / archive, dir / "ziel");
        } catch (const zip::ZipError& e) {
            return std::string(e.what());
        }
        return std::string("kein Fehler");
    };
    struct Case {
        const char* archive;
        const char* german;
        const char* english;
    } cases[] = {{"fehlt.zip", "nicht vorhanden", "does not exist"},
                 {"kein.zip", "kein Zip-Archiv", "Not a zip archive"},
                 {"crc.zip", "Prüfsumme (CRC) stimmt nicht", "CRC error"}};
    for (const auto& c : cases) {
        const std::string text = failure(c.archive);
        EXPECT_NE(text.find(c.german), std::string::npos) << c.archive << ": " << text;
        EXPECT_EQ(text.find(c.english), std::string::npos) << c.archive << ": " << text;
    }
}

TEST(ZipArchiveTest, UnpackingStopsAtTheLimitEvenWhenTheHeaderUnderstates) {
    TempDir dir;
    const std::string big(200000, 'x');
    makeRawZip(dir / "zwei.zip", {{"a.txt", std::string(600, 'a'), 0100644},
                                  {"b.txt", std::string(600, 'b'), 0100644}});
    makeRawZip(dir / "gross.zip", {{"gross.txt", big, 0100644}});
    // The same archive whose headers claim 100 bytes for the entry.
    std::string bytes = readFile(dir / "gross.zip");
    auto claim = [&](size_t at) {
        bytes[at] = 100;
        bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
    };
    claim(22);
    claim(bytes.rfind(std::string("PK\1\2", 4)) + 24);
    writeFile(dir / "luege.zip", bytes);

    struct Case {
        const char* archive;
        std::uint64_t limit;
        bool refused;
    } cases[] = {
        {"zwei.zip", 1200, false},
        {"zwei.zip", 1199, true},
        {"gross.zip", 1000, true},
        {"luege.zip", 1000, true},  // only the bytes themselves can tell
    };
    for (const auto& c : cases) {
        const fs::path target = dir / (std::string(c.archive) + std::to_string(c.limit));
        zip::ExtractOptions options;
        options.maxTotalBytes = c.limit;
        if (!c.refused) {
            EXPECT_EQ(zip::extractAll(dir / c.archive, target, options).size(), 2u);
            continue;
        }
        try {
            zip::extractAll(dir / c.archive, target, options);
            ADD_FAILURE() << c.archive;
        } catch (const zip::ZipError& e) {
            EXPECT_NE(std::string(e.what()).find("größer als angekündigt"), std::string::npos)
                << e.what();
        }
        // Nothing of the refused entry stays, not even under its temporary name.
        if (fs::exists(target))
            EXPECT_TRUE(fs::is_empty(target)) << c.archive;
    }
}

TEST(ZipArchiveTest, InstallationModesIgnoreWhatTheArchiveStores) {
    TempDir dir;
    makeRawZip(dir / "m.zip", {{"offen", "1", 0100777},
                               {"programm", "2", 0100700},
                               {"daten", "3", 0100666},
                               {"eng", "4", 0100600}});
    zip::ExtractOptions options;
    options.installationModes = true;
    zip::extractAll(dir / "m.zip", dir / "ziel", options);
    const std::map<std::string, unsigned> expected{
        {"offen", 0755}, {"programm", 0755}, {"daten", 0644}, {"eng", 0644}};
    for (const auto& [name, mode] : expected) {
        EXPECT_EQ(
            static_cast<unsigned>(fs::status(dir / "ziel" / name).permissions() & fs::perms::mask),
            mode)
            << name;
    }
}

TEST(ZipArchiveTest, SafeRelativePathTable) {
    struct Case {
        std::string name;
        std::optional<std::string> expected;
    } cases[] = {
        {"a.txt", "a.txt"},     {"sub/b.txt", "sub/b.txt"}, {"sub\\b.txt", "sub/b.txt"},
        {"./a/./b", "a/b"},     {"..", std::nullopt},       {"a/..", std::nullopt},
        {"/abs", std::nullopt}, {"\\abs", std::nullopt},    {"D:x", std::nullopt},
        {"", std::nullopt},     {"./", std::nullopt},       {"a..b/c", "a..b/c"},
    };
    for (const auto& c : cases) {
        auto r = zip::safeRelativePath(c.name);
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.name;
        if (r) {
            EXPECT_EQ(r->generic_string(), *c.expected) << c.name;
        }
    }
}

}  // namespace
