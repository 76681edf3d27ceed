// YmoDemoZugang: prepares a client installation for the demo federation of the
// stand-in communication server (YmoCommServer).
//
//   YmoDemoZugang <Programmordner> --port <Port> [--host 127.0.0.1]
//                 [--konten <Demo-Konten.txt> --installation <Nr>]
//
// With an installation number it writes into the installation's settings file YmoClient.ini the
// server's address and the account of that installation from the server's account list (section
// "ConnectionParams", the password enciphered with the installation's key file
// YmoClient.key), switches the internet test off (the stand-in runs on this
// machine), and, when the settings name no database yet, points the connection
// section at an embedded database that does not exist yet, so that the client's
// first start sets the installation up. Without one it only moves an installation
// that already has a demo account (server on 127.0.0.1) to the server's current
// port; settings for any other server are left alone. Nothing else in the file
// changes.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/crypto/CredentialCipher.h"
#include "platform/ini/IniFile.h"

namespace fs = std::filesystem;

namespace {

int usage() {
    std::cerr << "Aufruf: YmoDemoZugang <Programmordner> --port <Port> [--host 127.0.0.1] "
                 "[--konten <Demo-Konten.txt> --installation <Nr>]\n";
    return 2;
}

// "LizenzID;Benutzer;Passwort;Organisation", one line per installation.
bool findAccount(const fs::path& file, const std::string& nr, std::string& user,
                 std::string& password, std::string& name) {
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("Die Kontenliste " + file.string() +
                                 " kann nicht gelesen werden.");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t pos; (pos = line.find(';', start)) != std::string::npos; start = pos + 1)
            f.push_back(line.substr(start, pos - start));
        f.push_back(line.substr(start));
        if (f.size() >= 4 && f[0] == nr) {
            user = f[1];
            password = f[2];
            name = f[3];
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help")
        return usage();
    const fs::path folder = fs::absolute(args[0]);
    std::string accounts, nr, port, host = "127.0.0.1";
    for (size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return usage();
        const std::string& value = args[i + 1];
        if (args[i] == "--konten")
            accounts = value;
        else if (args[i] == "--installation")
            nr = value;
        else if (args[i] == "--port")
            port = value;
        else if (args[i] == "--host")
            host = value;
        else
            return usage();
    }
    if (port.empty() || accounts.empty() != nr.empty())
        return usage();
    try {
        if (nr.empty()) {
            ymo::IniFile ini(folder / "YmoClient.ini");
            const std::string current = ini.readString("ConnectionParams", "Hostname", "");
            if (ini.readString("ConnectionParams", "DSAuthenticationUser", "").empty() ||
                (current != host && !current.empty()))
                return 0;
            ini.writeString("ConnectionParams", "Port", port);
            return 0;
        }
        std::string user, password, name;
        if (!findAccount(accounts, nr, user, password, name)) {
            std::cerr << "Die Installationsnummer " << nr << " gibt es im Demo-Verband nicht.\n";
            return 1;
        }
        const ymo::CipherPassword cipher = ymo::CipherPassword::load(folder);
        ymo::IniFile ini(folder / "YmoClient.ini");
        ini.setAutoSave(false);
        ini.writeString("ConnectionParams", "Hostname", host);
        ini.writeString("ConnectionParams", "Port", port);
        ini.writeString("ConnectionParams", "DSAuthenticationUser", user);
        ini.writeString("ConnectionParams", "DSAuthenticationPassword",
                        ymo::EncryptIniString(password, cipher));
        ini.writeString("Einstellungen", "InternetverbindungTesten", "0");
        if (ini.readString("DORV_YmoClient", "DriverID", "").empty()) {
            ini.writeString("DORV_YmoClient", "DriverID", "FB_EMBED");
            ini.writeString("DORV_YmoClient", "Database", "Datenbank\\YMO_Client.FDB");
        }
        ini.save();
        std::cout << "Installation " << nr << " (" << name << ") am ComServer " << host << ":"
                  << port << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "YmoDemoZugang: " << e.what() << "\n";
        return 1;
    }
}
