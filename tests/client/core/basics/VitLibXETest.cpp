#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/core/VitLibXE.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace ymo::client;
using namespace std::chrono;

namespace {

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void touch(const fs::path& p, const std::string& content = "x") {
    std::ofstream(p, std::ios::binary) << content;
}

// Records what the helpers ask of the user interface.
class RecordingUi : public UiServices {
  public:
    RecordingUi() { setUiServices(this); }
    ~RecordingUi() override { setUiServices(nullptr); }
    void beep(int kind) override { events.push_back("beep " + std::to_string(kind)); }
    void message(const std::string& text) override { events.push_back("message " + text); }
    bool ctrlDown() override { return ctrl; }
    bool altDown() override { return alt; }

    std::vector<std::string> events;
    bool ctrl = false;
    bool alt = false;
};

TEST(SplitString, CaseTable) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        char sep;
        V fields;
    };
    const std::vector<Case> cases = {
        {"eins;\"zwei\";drei", ';', V{"eins", "zwei", "drei"}},
        {"\"a;b\"", ';', V{"a", "b\""}},  // quotes do not protect the separator
        {"", ';', V{""}},
        {"ohne Trenner", ';', V{"ohne Trenner"}},
        {"  x \t;\ty  ", ';', V{"x", "y"}},
        {";", ';', V{"", ""}},
        {"a\"", ';', V{"a\""}},    // no leading quote: the trailing one stays
        {"\"", ';', V{""}},        // a lone quote is a leading one
        {"\"\"", ';', V{""}},      //
        {" \"x\" ", ';', V{"x"}},  // quotes stripped after trimming
        {"1,2,,4", ',', V{"1", "2", "", "4"}},
    };
    for (const Case& c : cases) {
        TSplitFields f;
        f.fill("alt");
        EXPECT_TRUE(SplitString(c.text, f, c.sep));
        EXPECT_EQ(f[100], std::to_string(c.fields.size())) << c.text;
        for (std::size_t i = 0; i < 100; ++i) {
            EXPECT_EQ(f[i], i < c.fields.size() ? c.fields[i] : "") << c.text << " slot " << i;
        }
    }
}

TEST(SplitString, MoreThanHundredFieldsLeaveTheRestInTheLastSlot) {
    auto joined = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += (i ? ";" : "") + std::string("f") + std::to_string(i);
        }
        return s;
    };
    TSplitFields f;
    SplitString(joined(100), f, ';');
    EXPECT_EQ(f[100], "100");
    EXPECT_EQ(f[0], "f0");
    EXPECT_EQ(f[99], "f99");

    SplitString(joined(150), f, ';');
    EXPECT_EQ(f[100], "100");
    EXPECT_EQ(f[98], "f98");
    std::string rest = "f99";
    for (int i = 100; i < 150; ++i) {
        rest += ";f" + std::to_string(i);
    }
    EXPECT_EQ(f[99], rest);
}

TEST(PadString, CaseTable) {
    struct Case {
        int len;
        const char* text;
        char32_t fill;
        const char* result;
    };
    const std::vector<Case> cases = {
        {-5, "12", U'0', "00012"}, {3, "12345", U'0', "123"},    {-3, "12345", U'0', "123"},
        {5, "ab", U' ', "ab   "},  {-2, "ab", U'0', "ab"},       {4, "", U'*', "****"},
        {2, "Äpfel", U'x', "Äp"},  {-6, "Müll", U'.', "..Müll"}, {3, "a", U'€', "a€€"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PadString(c.len, c.text, c.fill), c.result) << c.len << " " << c.text;
    }
}

TEST(PadString, LengthZeroShowsTheMessage) {
    RecordingUi ui;
    EXPECT_EQ(PadString(0, "abc", U'0'), "");
    EXPECT_EQ(ui.events, std::vector<std::string>{"message Länge 0 ist nicht zulässig"});
}

TEST(OnlyAlphaNum, CaseTable) {
    EXPECT_EQ(OnlyAlphaNum("DE89 3704-0044 0532 0130 00"), "DE89370400440532013000");
    EXPECT_EQ(OnlyAlphaNum("Müller_Straße 5!"), "MllerStrae5");
    EXPECT_EQ(OnlyAlphaNum(""), "");
    EXPECT_EQ(OnlyAlphaNum("azAZ09"), "azAZ09");
}

TEST(FileNameWithoutExt, CaseTable) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {
             Case{"Archiv/export.csv", "Archiv/export"},
             Case{"export", "export"},
             Case{"a.tar.gz", "a.tar"},
             Case{"bericht.txt.txt", "bericht.txt"},
             // The folder's name contains the extension too: only the file's is cut.
             Case{"/daten/x.csv.d/liste.csv", "/daten/x.csv.d/liste"},
             Case{"ordner.d/datei", "ordner.d/datei"},
             Case{"C:\\Vit.Archiv\\datei", "C:\\Vit.Archiv\\datei"},
             Case{"C:\\Archiv\\datei.xml", "C:\\Archiv\\datei"},
             Case{"endet.", "endet"},
         }) {
        EXPECT_EQ(FileNameWithoutExt(c.in), c.out) << c.in;
    }
}

class VitLibXEFiles : public ::testing::Test {
  protected:
    ymo::test::TempDir tmp;
    std::string at(const std::string& name) const { return (tmp / name).string(); }
};

TEST_F(VitLibXEFiles, GetFreeFileName) {
    EXPECT_EQ(GetFreeFileName(at("frei.txt"), 3), at("frei.txt"));

    touch(tmp / "datei.txt");
    EXPECT_EQ(GetFreeFileName(at("datei.txt"), 3), at("datei(001).txt"));
    touch(tmp / "datei(001).txt");
    EXPECT_EQ(GetFreeFileName(at("datei.txt"), 3), at("datei(002).txt"));
    EXPECT_EQ(GetFreeFileName(at("datei.txt"), 0), at("datei(1).txt"));

    // All numbers of one place taken: the search goes on with two places, it does
    // not cut 10 back to "1" and run for ever.
    touch(tmp / "voll");
    for (int i = 1; i <= 9; ++i) {
        touch(tmp / ("voll(" + std::to_string(i) + ")"));
    }
    EXPECT_EQ(GetFreeFileName(at("voll"), 1), at("voll(10)"));

    // A folder of that name is taken too; a stored Windows path is read with "/".
    fs::create_directory(tmp / "ordner.d");
    touch(tmp / "ordner.d" / "liste");
    fs::create_directory(tmp / "ordner.d" / "liste(01)");
    std::string windows = at("ordner.d") + "\\liste";
    EXPECT_EQ(GetFreeFileName(windows, 2), at("ordner.d/liste(02)"));
}

TEST_F(VitLibXEFiles, AppendLineToFile) {
    const auto clock = [] { return local_days{year{2025} / 3 / 5} + 7h + 8min + 9s; };
    const std::string log = at("fehler.log");
    EXPECT_TRUE(AppendLineToFile(log, "erste", true, true, false, clock));
    EXPECT_TRUE(AppendLineToFile(log, "Grüße", false, true, false, clock));
    EXPECT_TRUE(AppendLineToFile(log, "ohne Umbruch", false, false, false, clock));
    EXPECT_TRUE(AppendLineToFile(log, "!", false, true, false, clock));
    EXPECT_EQ(readBytes(log),
              "05.03.2025 07:08:09 erste\r\nGr\xFC\xDF"
              "e\r\nohne Umbruch!\r\n");

    EXPECT_TRUE(AppendLineToFile(log, "neu", true, true, true, clock));
    EXPECT_EQ(readBytes(log), "05.03.2025 07:08:09 neu\r\n");

    // Windows form of the path.
    fs::create_directory(tmp / "Archiv");
    EXPECT_TRUE(AppendLineToFile(tmp.path().string() + "\\Archiv\\x.log", "a", false, true, false));
    EXPECT_EQ(readBytes(tmp / "Archiv" / "x.log"), "a\r\n");

    EXPECT_FALSE(AppendLineToFile(at("fehlt/x.log"), "a", false, true, false));
    EXPECT_FALSE(fs::exists(tmp / "fehlt"));
}

TEST_F(VitLibXEFiles, AppendLineToFileStampsTheLocalTimeInGermanForm) {
    const std::string log = at("jetzt.log");
    ASSERT_TRUE(AppendLineToFile(log, "x", true, false, false));
    const std::string text = readBytes(log);
    ASSERT_EQ(text.size(), 21u) << text;
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char today[16];
    std::strftime(today, sizeof today, "%d.%m.%Y", &tm);
    EXPECT_EQ(text.substr(0, 10), today);
    EXPECT_EQ(text[13], ':');
    EXPECT_EQ(text.substr(19), " x");
}

TEST_F(VitLibXEFiles, FileFacts) {
    touch(tmp / "daten.bin", std::string(1234, 'a'));
    EXPECT_EQ(GetFileSizeByName(at("daten.bin")), 1234);
    EXPECT_EQ(GetFileSizeByName(tmp.path().string() + "\\daten.bin"), 1234);
    EXPECT_EQ(GetFileSizeByName(at("fehlt.bin")), 0);
    EXPECT_EQ(GetFileSizeByName(tmp.path().string()), 0);

    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 13;
    tm.tm_min = 14;
    tm.tm_sec = 15;
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("daten.bin").c_str(), times, 0), 0);
    EXPECT_EQ(GetFileDateTime(at("daten.bin")),
              local_days{year{2024} / 2 / 29} + 13h + 14min + 15s);
    EXPECT_EQ(GetFileDateTime(at("fehlt.bin")), local_days{year{1900} / 1 / 1});
}

TEST(VitLibXEProgramFacts, VersionAndFolder) {
    EXPECT_EQ(GetExeVersion(), "1.0.74.0");
    EXPECT_EQ(fs::path(GetExeDir()), fs::canonical(YMO_TEST_BIN_DIR));
}

TEST(VitLibXEProgramFacts, ComputerAndClientName) {
    std::string host;
    std::ifstream("/proc/sys/kernel/hostname") >> host;
    for (char& c : host) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(GetComputerNameUpper(), host);

    ::setenv("CLIENTNAME", "ARBEITSPLATZ7", 1);
    ::setenv("COMPUTERNAME", "SERVER", 1);
    EXPECT_EQ(GetClientName(), "ARBEITSPLATZ7");
    ::setenv("CLIENTNAME", "", 1);
    EXPECT_EQ(GetClientName(), "SERVER");
    ::unsetenv("CLIENTNAME");
    ::unsetenv("COMPUTERNAME");
    EXPECT_EQ(GetClientName(), host);
}

TEST(VitLibXEUi, GoThroughTheInstalledServices) {
    EXPECT_FALSE(IsCtrlKeyDown());  // default services: no keyboard
    EXPECT_FALSE(IsAltKeyDown());
    {
        RecordingUi ui;
        ui.ctrl = true;
        EXPECT_TRUE(IsCtrlKeyDown());
        EXPECT_FALSE(IsAltKeyDown());
        BeepMessage("Export beendet");
        PlayBeep(3);
        EXPECT_EQ(ui.events,
                  (std::vector<std::string>{"beep 1", "message Export beendet", "beep 3"}));
    }
    EXPECT_FALSE(IsCtrlKeyDown());
}

TEST(IsAlreadyRunning, SecondCallWithTheSameNameIsRefused) {
    ymo::test::TempDir tmp;
    const std::string exe = (tmp / "Ymo/YmoClient").string();
    EXPECT_FALSE(IsAlreadyRunning(exe));
    EXPECT_TRUE(IsAlreadyRunning(exe));
    std::string windowsForm = exe;
    for (char& c : windowsForm) {
        if (c == '/')
            c = '\\';
    }
    EXPECT_TRUE(IsAlreadyRunning(windowsForm));
    EXPECT_FALSE(IsAlreadyRunning((tmp / "Kopie/YmoClient").string()));
    for (const char* sub : {"Ymo/YmoClient", "Kopie/YmoClient"}) {
        std::string name = (tmp / sub).string();
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        std::error_code ec;
        fs::remove("/tmp/ymo-locks-" + std::to_string(::getuid()) + "/" + name + ".lock", ec);
    }
}

}  // namespace
