// Program launchers written into a desktop and a start menu inside a temporary home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "client/core/ShellLinks.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

using namespace ymo::client;
namespace fs = std::filesystem;

namespace {

// HOME and the XDG variables pointed into a temporary folder for one test.
struct TempHome {
    ymo::test::TempDir dir;
    TempHome() {
        setenv("HOME", (dir / "home").c_str(), 1);
        for (const char* v : {"XDG_DESKTOP_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            unsetenv(v);
        fs::create_directories(dir / "home");
    }
    fs::path home() const { return dir / "home"; }
};

std::string read(const fs::path& p) {
    return ymo::text::readFileBytes(p);
}

int mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(ShellLinks, DesktopAndStartMenuLaunchersOfTheProgram) {
    TempHome h;
    const std::string program = (h.dir / "Mein Verein/YmoClient").string();
    const fs::path desk = CreateShellLink(program, slDesktop, "", "YMO-Client", "Mitglieder", "",
                                          (h.dir / "Mein Verein").string());
    const fs::path menu = CreateShellLink(program, slStartMenu, "", "YMO-Client", "Mitglieder", "",
                                          (h.dir / "Mein Verein").string());
    EXPECT_EQ(desk, h.home() / "Desktop/YMO-Client.desktop");
    EXPECT_EQ(menu, h.home() / ".local/share/applications/YMO-Client.desktop");
    const std::string expected =
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName=YMO-Client\n"
        "Comment=Mitglieder\nExec=\"" +
        program + "\"\nPath=" + (h.dir / "Mein Verein").string() + "\nTerminal=false\n";
    EXPECT_EQ(read(desk), expected);
    EXPECT_EQ(read(menu), expected);
    // Desktops start only launchers marked executable from the desktop folder.
    EXPECT_EQ(mode(desk), 0755);
    EXPECT_EQ(mode(menu), 0644);
    // Written under a temporary name and renamed: nothing else is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(desk.parent_path()), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(menu.parent_path()), {}), 1);

    // A second run replaces the launcher as a whole.
    CreateShellLink(program, slDesktop, "", "YMO-Client", "", "", "");
    EXPECT_EQ(read(desk).find("Comment="), std::string::npos);
    EXPECT_NE(read(desk).find("Path=" + (h.dir / "Mein Verein").string() + "\n"),
              std::string::npos);  // the program's folder when none is given
}

TEST(ShellLinks, FoldersFollowTheXdgSettings) {
    struct Case {
        const char* name;
        const char* userDirs;      // content of user-dirs.dirs, or nullptr
        bool desktopVariable;      // XDG_DESKTOP_DIR set
        const char* expectedDesk;  // below the temporary folder
    } cases[] = {
        {"nothing set", nullptr, false, "home/Desktop"},
        {"user-dirs.dirs relative to home",
         "# made by xdg-user-dirs-update\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         false, "home/Schreibtisch"},
        {"variable wins", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", true, "elsewhere/Desk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome h;
        setenv("XDG_CONFIG_HOME", (h.dir / "config").c_str(), 1);
        if (c.userDirs) {
            fs::create_directories(h.dir / "config");
            ymo::text::writeFileBytes(h.dir / "config/user-dirs.dirs", c.userDirs);
        }
        if (c.desktopVariable)
            setenv("XDG_DESKTOP_DIR", (h.dir / "elsewhere/Desk").c_str(), 1);
        EXPECT_EQ(DesktopFolder(), h.dir / c.expectedDesk);
    }
    TempHome h;
    setenv("XDG_DATA_HOME", (h.dir / "data").c_str(), 1);
    EXPECT_EQ(StartMenuFolder(), h.dir / "data/applications");
}

TEST(ShellLinks, ExecArgumentsAreQuotedAndEscaped) {
    // The quoting rule first (\" \` \$ \\ inside double quotes, %% for a percent
    // sign), then the escapes of a string value (each backslash doubled again).
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/ymo/YmoClient", R"("/opt/ymo/YmoClient")"},
        {"/home/a b/YmoClient", R"("/home/a b/YmoClient")"},
        {R"(/x/"q"/p)", R"("/x/\\"q\\"/p")"},
        {"/x/$HOME/`p`", R"("/x/\\$HOME/\\`p\\`")"},
        {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
        {"/x/100%/p", R"("/x/100%%/p")"},
    };
    for (const auto& [arg, expected] : cases)
        EXPECT_EQ(DesktopExecArgument(arg), expected) << arg;
}

TEST(ShellLinks, NamesAndPlacesThatMakeNoLauncherOrStayInTheFolder) {
    TempHome h;
    // No quick-launch bar and no send-to folder on a Linux desktop.
    EXPECT_TRUE(CreateShellLink("/opt/YmoClient", slQuickLaunch, "", "X", "", "", "").empty());
    EXPECT_TRUE(CreateShellLink("/opt/YmoClient", slSendTo, "", "X", "", "", "").empty());
    EXPECT_FALSE(fs::exists(h.home() / "Desktop"));

    // The typed name never leads out of the folder; it is still the name shown.
    const fs::path p =
        CreateShellLink("/opt/YmoClient", slDesktop, "", "../../Verein/x", "", "", "");
    EXPECT_EQ(p.parent_path(), h.home() / "Desktop");
    EXPECT_EQ(p.filename(), "_.._Verein_x.desktop");
    EXPECT_NE(read(p).find("Name=../../Verein/x\n"), std::string::npos);
    // An empty name takes the program's.
    EXPECT_EQ(CreateShellLink("/opt/YmoClient", slStartMenu, "", "", "", "", "").filename(),
              "YmoClient.desktop");

    // A sub-folder that does not exist is not created.
    try {
        CreateShellLink("/opt/YmoClient", slDesktop, "fehlt", "X", "", "", "");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("konnte nicht geschrieben werden"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(h.home() / "Desktop/fehlt"));
    // Location 4: the folder is the sub-folder argument itself.
    fs::create_directories(h.dir / "eigen");
    EXPECT_EQ(
        CreateShellLink("/opt/YmoClient", slFolder, (h.dir / "eigen").string(), "X", "", "", ""),
        h.dir / "eigen/X.desktop");
}
