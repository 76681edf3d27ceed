#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/core/VitExecFile.h"
#include "client/core/VitLibXE.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace ymo::client;

namespace {

std::vector<std::string> readLinesOf(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    return lines;
}

class CountingUi : public UiServices {
  public:
    CountingUi() { setUiServices(this); }
    ~CountingUi() override { setUiServices(nullptr); }
    void processEvents() override { ++pumps; }
    int pumps = 0;
};

// A program folder with a script that reports its arguments and working folder.
class VitExecFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(tmp / "SEPA");
        script("args.sh",
               "printf '%s\\n' \"$@\" > args.txt\npwd > cwd.txt\nsleep 0.2\necho fertig > "
               "ende.txt\n");
        script("mein prog.sh", "echo gestartet > blank.txt\n");
        script("wartet.sh", "while [ ! -e go ]; do sleep 0.02; done\necho fertig > ende.txt\n");
        std::ofstream(sepa() + "nicht_ausfuehrbar.sh") << "#!/bin/sh\n";
    }
    void script(const std::string& name, const std::string& body) {
        const fs::path p = tmp / "SEPA" / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
    }
    std::string sepa() const { return (tmp / "SEPA").string() + "/"; }

    ymo::test::TempDir tmp;
};

TEST(TVitExecFileProperties, Defaults) {
    TVitExecFile e;
    EXPECT_EQ(e.FileName(), "");
    EXPECT_EQ(e.FilePath(), "");
    EXPECT_EQ(e.Parameters(), "");
    EXPECT_FALSE(e.Wait());
    EXPECT_EQ(e.ShowCmd(), TShowCmd::My_SHOWNORMAL);
    EXPECT_EQ(static_cast<int>(TShowCmd::My_HIDE), 0);
    EXPECT_EQ(static_cast<int>(TShowCmd::My_SHOWNA), 8);
}

TEST(TVitExecFileProperties, WritingFileNameAndFilePath) {
    struct Case {
        const char* in;
        const char* stored;
    };
    for (const Case& c : {Case{"  Zahllauf  ", "Zahllauf"}, Case{"mein prog", "\"mein prog\""},
                          Case{" \"mein prog\" ", "\"mein prog\""},
                          Case{"\"mein prog", "\"\"mein prog\""}, Case{"", ""}}) {
        TVitExecFile e;
        e.SetFileName(c.in);
        EXPECT_EQ(e.FileName(), c.stored) << c.in;
    }
    for (const Case& c :
         {Case{"/opt/ymo/SEPA", "/opt/ymo/SEPA/"}, Case{"/opt/ymo/SEPA/", "/opt/ymo/SEPA/"},
          Case{"", ""}, Case{"Ymo\\SEPA", "Ymo/SEPA/"}}) {
        TVitExecFile e;
        e.SetFilePath(c.in);
        EXPECT_EQ(e.FilePath(), c.stored) << c.in;
    }
    TVitExecFile e;
    e.SetParameters("  a  \"b\" ");
    EXPECT_EQ(e.Parameters(), "  a  \"b\" ");
}

TEST_F(VitExecFileTest, WaitsForTheProgramBelowFilePathWithSplitParameters) {
    CountingUi ui;
    TVitExecFile e;
    e.SetFileName("args.sh");
    e.SetFilePath((tmp / "SEPA").string());
    e.SetParameters("-i  \"Datei mit Blank.txt\" \"\" C:\\Pfad\\x $HOME;*");
    e.SetWait(true);
    e.SetShowCmd(TShowCmd::My_HIDE);
    e.Execute();
    EXPECT_TRUE(fs::exists(tmp / "SEPA" / "ende.txt"));
    EXPECT_EQ(
        readLinesOf(tmp / "SEPA" / "args.txt"),
        (std::vector<std::string>{"-i", "Datei mit Blank.txt", "", "C:\\Pfad\\x", "$HOME;*"}));
    EXPECT_EQ(readLinesOf(tmp / "SEPA" / "cwd.txt"),
              std::vector<std::string>{fs::canonical(tmp / "SEPA").string()});
    EXPECT_GT(ui.pumps, 0);
}

TEST_F(VitExecFileTest, NameWithABlankIsStartedFromFilePath) {
    TVitExecFile e;
    e.SetFileName("mein prog.sh");
    e.SetFilePath(sepa());
    e.SetWait(true);
    e.Execute();
    EXPECT_EQ(readLinesOf(tmp / "SEPA" / "blank.txt"), std::vector<std::string>{"gestartet"});
}

TEST_F(VitExecFileTest, FullPathRunsInFilePath) {
    fs::create_directory(tmp / "anderswo");
    TVitExecFile e;
    e.SetFileName(sepa() + "args.sh");
    e.SetFilePath((tmp / "anderswo").string());
    e.SetWait(true);
    e.Execute();
    EXPECT_EQ(readLinesOf(tmp / "anderswo" / "cwd.txt"),
              std::vector<std::string>{fs::canonical(tmp / "anderswo").string()});
}

TEST_F(VitExecFileTest, WithoutWaitReturnsWhileTheProgramRuns) {
    TVitExecFile e;
    e.SetFileName("wartet.sh");
    e.SetFilePath(sepa());
    e.Execute();
    EXPECT_FALSE(fs::exists(tmp / "SEPA" / "ende.txt"));
    std::ofstream(tmp / "SEPA" / "go") << "";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(tmp / "SEPA" / "ende.txt") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(tmp / "SEPA" / "ende.txt"));
}

TEST_F(VitExecFileTest, Failures) {
    auto run = [](const std::string& name, const std::string& path) {
        TVitExecFile e;
        e.SetFileName(name);
        e.SetFilePath(path);
        e.SetWait(true);
        e.Execute();
    };
    try {
        run("   ", sepa());
        FAIL() << "no error";
    } catch (const EqxExecFileNoFileName& ex) {
        EXPECT_STREQ(ex.what(), "Programmname wird benötigt");
    }
    try {
        run("fehlt.sh", sepa());
        FAIL() << "no error";
    } catch (const EqxExecFileFileNoExist& ex) {
        EXPECT_STREQ(ex.what(), "fehlt.sh Programm existiert nicht");
    }
    try {
        run("fehlt mit blank", sepa());
        FAIL() << "no error";
    } catch (const EqxExecFileFileNoExist& ex) {
        EXPECT_STREQ(ex.what(), "\"fehlt mit blank\" Programm existiert nicht");
    }
    // The working folder is required even for a full path.
    try {
        run(sepa() + "args.sh", "");
        FAIL() << "no error";
    } catch (const EqxExecFilePathNoExist& ex) {
        EXPECT_STREQ(ex.what(), " does not exist");
    }
    const std::string missing = (tmp / "kein").string();
    try {
        run(sepa() + "args.sh", missing);
        FAIL() << "no error";
    } catch (const EqxExecFilePathNoExist& ex) {
        EXPECT_EQ(std::string(ex.what()), missing + "/ does not exist");
    }
    for (bool wait : {true, false}) {
        TVitExecFile e;
        e.SetFileName("nicht_ausfuehrbar.sh");
        e.SetFilePath(sepa());
        e.SetWait(wait);
        try {
            e.Execute();
            FAIL() << "no error, wait " << wait;
        } catch (const EqxExecFileGeneralFailure& ex) {
            EXPECT_STREQ(ex.what(), "CreateProcess fehlgeschlagen");
        }
    }
    EXPECT_FALSE(fs::exists(tmp / "SEPA" / "args.txt"));
}

}  // namespace
