// The converter's input line reader (line ends of every kind, a bounded line
// length) and its output files (complete under their name or not at all).

#include <gtest/gtest.h>

#include <chrono>

#include "converter/core/AnsiText.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

struct Read {
    std::vector<std::string> lines;
    std::vector<int64_t> tooLong;  // numbers of the lines refused for their length
};

Read readAll(const fs::path& file) {
    Read r;
    AnsiLineReader in(pathToAnsi(file));
    std::string line;
    while (in.next(line)) {
        if (in.tooLong())
            r.tooLong.push_back(in.lineNumber());
        else
            r.lines.push_back(line);
    }
    return r;
}

TEST(AnsiLineReaderTest, EveryKindOfLineEndEndsALine) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"", {}},
        {"ohne Zeilenende", {"ohne Zeilenende"}},
        // Line ends a few hundred bytes on, on either side of where the
        // search looks at a time.
        {std::string(511, 'a') + "\r\n" + std::string(512, 'b') + "\n" + std::string(1100, 'c') +
             "\r" + std::string(1023, 'd') + "\r\n" + std::string(1535, 'e'),
         {std::string(511, 'a'), std::string(512, 'b'), std::string(1100, 'c'),
          std::string(1023, 'd'), std::string(1535, 'e')}},
    };
    for (const Case& c : cases) {
        testing::writeBytes(dir / "in.csv", c.bytes);
        Read r = readAll(dir / "in.csv");
        EXPECT_EQ(r.lines, c.lines) << c.bytes;
        EXPECT_TRUE(r.tooLong.empty());
    }
}

TEST(AnsiLineReaderTest, AFileWithTheUtf8MarkGivesItsLinesAsAnsiTexts) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;  // ANSI
    };
    const Case cases[] = {
        {"\xEF\xBB\xBFSch\xC3\xBCtzen;\xE2\x82\xAC\r\n", {"Sch\xFCtzen;\x80"}},
        {"\xEF\xBB\xBF\r\nA\r\n", {"", "A"}},
        {"\xEF\xBB\xBF", {}},
        // Outside the code page: "?"; not UTF-8 at all: as it is.
        {"\xEF\xBB\xBF\xE2\x86\x92\nx\xE4\n", {"?", "x\xE4"}},
        // Without the mark the bytes are Windows-1252, a mark later in the file too.
        {"Sch\xFCtzen\n\xEF\xBB\xBF", {"Sch\xFCtzen", "\xEF\xBB\xBF"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        testing::writeBytes(dir / "in.csv", c.bytes);
        EXPECT_EQ(readAll(dir / "in.csv").lines, c.lines) << c.bytes;
    }
}

TEST(AnsiLineReaderTest, AnOverlongLineIsSkippedAndTheNextOneRead) {
    TempDir dir;
    const size_t limit = AnsiLineReader::kMaxInputLine;
    testing::writeBytes(dir / "in.csv", "erste\r\n" + std::string(limit, 'x') + "\r\n" +
                                            std::string(limit + 1, 'y') + "\rdritte\n" +
                                            std::string(3 * limit, 'z'));
    Read r = readAll(dir / "in.csv");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"erste", std::string(limit, 'x'), "dritte"}));
    EXPECT_EQ(r.tooLong, (std::vector<int64_t>{3, 5}));
}

TEST(AnsiTextFileTest, TheFileAppearsUnderItsNameOnlyWhenComplete) {
    TempDir dir;
    const fs::path target = dir / "Ergebnis.txt";
    testing::writeBytes(target, "alter Stand\r\n");
    {
        AnsiTextFile f;
        ASSERT_TRUE(f.create(target));
        f.writeLine("neu");
        // Until it is closed the target keeps the earlier run's content.
        EXPECT_EQ(testing::readBytes(target), "alter Stand\r\n");
        f.discard();
    }
    EXPECT_EQ(testing::readBytes(target), "alter Stand\r\n");
    {
        AnsiTextFile f;
        ASSERT_TRUE(f.create(target));
        f.writeLine("neu");
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(testing::readBytes(target), "neu\r\n");
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // A folder under the target name is never replaced.
    fs::create_directories(dir / "Ordner.txt");
    AnsiTextFile f;
    EXPECT_FALSE(f.create(dir / "Ordner.txt"));
}

// Past the size at which the file is synced in the background while it is
// written: the whole content arrives under the name on close, and a discarded
// file leaves the earlier one as it was.
TEST(AnsiTextFileTest, ALargeFileSyncedWhileWrittenIsCompleteOrNotThereAtAll) {
    TempDir dir;
    const fs::path target = dir / "Konvertiert.csv";
    testing::writeBytes(target, "alter Stand\r\n");
    const std::string line(64 * 1024 - 2, 'k');
    const size_t lines = BackgroundSync::kStep / (64 * 1024) + 100;
    {
        AnsiTextFile f;
        ASSERT_TRUE(f.create(target));
        for (size_t i = 0; i < lines; ++i)
            f.writeLine(line);
        f.discard();
    }
    EXPECT_EQ(testing::readBytes(target), "alter Stand\r\n");
    {
        AnsiTextFile f;
        ASSERT_TRUE(f.create(target));
        for (size_t i = 0; i < lines; ++i) {
            std::string numbered = line;
            numbered.replace(0, 8, std::to_string(10000000 + i));
            f.writeLine(numbered);
        }
        EXPECT_TRUE(f.close());
    }
    const std::string written = testing::readBytes(target);
    ASSERT_EQ(written.size(), lines * 64 * 1024);
    for (size_t i = 0; i < lines; i += 97)
        EXPECT_EQ(written.substr(i * 64 * 1024, 8), std::to_string(10000000 + i)) << i;
    EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace ymo::converter
