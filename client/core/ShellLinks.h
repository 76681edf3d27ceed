#pragma once
// Program shortcuts on the desktop and in the start menu. On Linux desktops these are
// launchers in the freedesktop.org Desktop Entry format: a ".desktop" file
// in the user's desktop folder, and one in $XDG_DATA_HOME/applications for the start
// menu of every common desktop environment.

#include <filesystem>
#include <string>

namespace ymo::client {

// Where CreateShellLink puts a link. Quick launch and send-to have no place on a
// Linux desktop: a link there is not made.
enum TShellLinkLocation {
    slDesktop = 0,
    slQuickLaunch = 1,
    slSendTo = 2,
    slStartMenu = 3,
    slFolder = 4,  // the folder given as SubFolder
};

// The user's desktop folder: $XDG_DESKTOP_DIR, else XDG_DESKTOP_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (what `xdg-user-dir DESKTOP` reads), else
// ~/Desktop. Empty when there is no home folder.
std::filesystem::path DesktopFolder();
// $XDG_DATA_HOME/applications, default ~/.local/share/applications.
std::filesystem::path StartMenuFolder();

// A launcher of Target (with Arguments, started in WorkingDir or else in Target's
// folder) named LinkName, or Target's file name when LinkName is empty. The file
// name is the link name with characters that cannot stand in a file name replaced;
// the name shown is the link name itself. Returns the full path of the file, or an
// empty path when the location has no folder. The file is written under a
// temporary name and renamed when complete; the desktop one is executable (mode
// 0755), which desktops ask of a launcher they are to trust. Throws
// std::runtime_error with a German text when the file cannot be written (a missing
// SubFolder is not created).
std::filesystem::path CreateShellLink(const std::string& Target, int Location,
                                      const std::string& SubFolder, const std::string& LinkName,
                                      const std::string& Description, const std::string& Arguments,
                                      const std::string& WorkingDir);

// One argument of an Exec line, quoted and escaped as the Desktop Entry
// format asks (the quoting rule, then the escapes of a string value).
std::string DesktopExecArgument(const std::string& argument);

}  // namespace ymo::client
