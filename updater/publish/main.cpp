// YmoPublish: publishes a master folder (the installation as it shall be after an
// update) to the update server over FTP with its manifest, the manifest's signature
// "Update.inf.sig" and "update.md5".
//
//   YmoPublish --quelle DIR --ftp-host HOST --schluessel KEY.pem [--ftp-port 21]
//              [--ftp-ordner /DORV/YmoClient/Update/] [--benutzer NAME]
//              [--kennwortdatei DATEI] [--kennwortschluessel DATEI]
//              [--loeschen-url URL] [--voll]
//
// The password is never given on the command line (other users could read it there):
// the password file keeps it enciphered (FTPPasswort in section ProgramUpdate) with the
// cipher of the client's passwords and the key file --kennwortschluessel (default
// $YMO_CIPHER_KEYFILE or YmoClient.key beside the program; made when missing). A file
// whose first line is the plain password, as older releases kept it, is rewritten in
// the enciphered form on first use. The signing key (Ed25519, PEM) is a file readable
// by its owner only; installations accept only releases signed by the key whose public
// half they were given. --loeschen-url names the server's script that empties the
// update folder before a full publication (--voll).

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "platform/crypto/CredentialCipher.h"
#include "updater/core/TdmTools.h"
#include "updater/core/UpdateSettings.h"

namespace {

int usage() {
    std::cerr << "Aufruf: YmoPublish --quelle ORDNER --ftp-host HOST --schluessel SCHLUESSEL.pem\n"
                 "                  [--ftp-port PORT] [--ftp-ordner /DORV/YmoClient/Update/]\n"
                 "                  [--benutzer NAME] [--kennwortdatei DATEI]\n"
                 "                  [--kennwortschluessel DATEI] [--loeschen-url URL] [--voll]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options{{"--ftp-port", "21"},
                                               {"--ftp-ordner", "/DORV/YmoClient/Update/"}};
    bool full = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--voll") {
            full = true;
        } else if ((arg == "--quelle" || arg == "--ftp-host" || arg == "--ftp-port" ||
                    arg == "--ftp-ordner" || arg == "--benutzer" || arg == "--kennwortdatei" ||
                    arg == "--schluessel" || arg == "--kennwortschluessel" ||
                    arg == "--loeschen-url") &&
                   i + 1 < argc) {
            options[arg] = argv[++i];
        } else {
            return usage();
        }
    }
    if (options["--quelle"].empty() || options["--ftp-host"].empty() ||
        options["--schluessel"].empty())
        return usage();
    try {
        std::string password;
        if (!options["--kennwortdatei"].empty()) {
            const std::filesystem::path file = options["--kennwortdatei"];
            std::filesystem::path keyFile = options["--kennwortschluessel"];
            if (keyFile.empty())
                keyFile = ymo::CipherPassword::keyFilePath(
                    std::filesystem::canonical("/proc/self/exe").parent_path());
            // A publisher's first enciphered password needs a key of its own.
            if (!std::filesystem::exists(keyFile) && std::filesystem::exists(file))
                ymo::createKeyFile(keyFile);
            password = ymo::updater::readFtpPassword(file, file, keyFile);
        }
        ymo::updater::TdmTools tools;
        tools.OnLogEvent = [](const std::string& text, int, int) {
            std::cout << text << std::endl;
        };
        tools.CreateUpdate(options["--quelle"], options["--loeschen-url"], options["--ftp-ordner"],
                           options["--ftp-host"], options["--ftp-port"], options["--benutzer"],
                           password, options["--schluessel"], full);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
