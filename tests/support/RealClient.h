#pragma once
// The real YmoClient program in an installation of its own, on a real X server
// (Xvfb), driven through that server like a user would (xdotool: keys and clicks),
// with what it shows read back from its test probe (YMO_TESTPROBE).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace ymo::test {

// One snapshot of the client's screen as its probe wrote it.
struct ProbeSnapshot {
    struct Window {
        std::string title, name;
        int x = 0, y = 0, width = 0, height = 0;
        bool active = false;
    };
    struct Place {
        std::string text;
        int x = 0, y = 0;
        bool flag = false;  // buttons: enabled; tabs: current
    };
    struct Table {
        std::string name;
        int rows = 0, columns = 0;
    };
    std::string active;
    std::vector<Window> windows;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, bool>> mdi;  // title, active
    std::vector<Place> buttons, tabs, fields;
    std::vector<Table> tables;

    static ProbeSnapshot parse(const std::string& text) {
        ProbeSnapshot s;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            size_t start = 0;
            while (true) {
                size_t tab = line.find('\t', start);
                f.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos)
                    break;
                start = tab + 1;
            }
            auto num = [&](size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; };
            if (f[0] == "aktiv" && f.size() > 1)
                s.active = f[1];
            else if (f[0] == "fenster" && f.size() >= 8)
                s.windows.push_back({f[1], f[2], num(3), num(4), num(5), num(6), num(7) == 1});
            else if (f[0] == "meldung" && f.size() >= 2)
                s.messages.push_back(f[1]);
            else if (f[0] == "mdi" && f.size() >= 3)
                s.mdi.emplace_back(f[1], num(2) == 1);
            else if (f[0] == "knopf" && f.size() >= 5)
                s.buttons.push_back({f[1], num(2), num(3), num(4) == 1});
            else if (f[0] == "feld" && f.size() >= 4)
                s.fields.push_back({f[1], num(2), num(3), true});
            else if (f[0] == "reiter" && f.size() >= 5)
                s.tabs.push_back({f[1], num(2), num(3), num(4) == 1});
            else if (f[0] == "tabelle" && f.size() >= 4)
                s.tables.push_back({f[1], num(2), num(3)});
        }
        return s;
    }

    const Window* window(const std::string& titlePrefix) const {
        for (const Window& w : windows)
            if (w.title.rfind(titlePrefix, 0) == 0)
                return &w;
        return nullptr;
    }
    const Place* button(const std::string& text) const {
        for (const Place& b : buttons)
            if (b.text == text)
                return &b;
        return nullptr;
    }
    const Place* field(const std::string& name) const {
        for (const Place& f : fields)
            if (f.text == name)
                return &f;
        return nullptr;
    }
    const Place* tab(const std::string& text) const {
        for (const Place& t : tabs)
            if (t.text == text)
                return &t;
        return nullptr;
    }
    const Table* table(const std::string& name) const {
        for (const Table& t : tables)
            if (t.name == name)
                return &t;
        return nullptr;
    }
    bool hasMdi(const std::string& title) const {
        for (const auto& [t, active] : mdi)
            if (t == title)
                return true;
        return false;
    }
    std::string describe() const {
        std::string out = "active window \"" + active + "\"; windows:";
        for (const Window& w : windows)
            out += " \"" + w.title + "\"";
        for (const std::string& m : messages)
            out += "\n  message: " + m;
        return out;
    }
};

// Xvfb on a display number nobody uses, ended with the object; with
// `windowManager` a plain window manager (twm) puts frames and title bars around
// the windows, as on a desktop.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::filesystem::path& outDir, bool windowManager = false) {
        start(outDir);
        if (!windowManager)
            return;
        const auto rc = outDir / "twmrc";
        std::ofstream(rc) << "UsePPosition \"on\"\nRandomPlacement\nNoGrabServer\n"
                             "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                             "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n";
        manager_ = std::make_unique<ChildProcess>(
            "/usr/bin/twm", std::vector<std::string>{"-f", rc.string()}, outDir, outDir,
            std::vector<std::string>{"DISPLAY=" + name_});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!manager_->running())
            throw std::runtime_error("twm could not be started: " + manager_->stderrText());
    }
    // Xvfb removes its lock file and socket only when asked to end; a killed one
    // leaves them, and display numbers would run out over many test runs.
    ~VirtualDisplay() {
        manager_.reset();
        if (server_ && server_->running()) {
            ::kill(server_->pid(), SIGTERM);
            server_->wait(std::chrono::seconds(10));
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return name_; }

  private:
    // Xvfb picks a free display itself and writes its number to its standard output
    // once it accepts clients; it also replaces the lock files and sockets killed
    // servers left behind.
    void start(const std::filesystem::path& outDir) {
        auto x = std::make_unique<ChildProcess>(
            "/usr/bin/Xvfb",
            std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                                     "tcp", "-nocursor"},
            outDir, outDir);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until && x->running()) {
            const std::string out = x->stdoutText();
            if (out.find('\n') != std::string::npos) {
                name_ = ":" + out.substr(0, out.find('\n'));
                server_ = std::move(x);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("Xvfb could not be started: " + x->stderrText());
    }

    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> manager_;
    std::string name_;
};

// An installation folder with the programs of the build, and the client in it.
class RealClient {
  public:
    static std::filesystem::path buildDir() { return std::getenv("YMO_BUILD_DIR"); }

    // Programs and shipped folders as the build lays them out in build/installation;
    // nothing of a developer's own settings, users or databases there.
    static void layOutInstallation(const std::filesystem::path& folder) {
        namespace fs = std::filesystem;
        const fs::path from = buildDir() / "installation";
        fs::create_directories(folder);
        for (const char* program : {"YmoClient", "YmoUpdate", "Zahllauf"})
            if (fs::exists(from / program))
                fs::copy_file(from / program, folder / program,
                              fs::copy_options::overwrite_existing);
        for (const char* sub : {"frReports", "Media", "SEPA"})
            if (fs::exists(from / sub))
                fs::copy(from / sub, folder / sub, fs::copy_options::recursive);
        for (const char* sub : {"Archiv", "Datenbank", "SEPA", "frReports", "Media"})
            fs::create_directories(folder / sub);
    }

    // Runs a program of the build to its end; its output goes to `log`.
    static int run(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& workDir, std::string* log = nullptr,
                   const std::filesystem::path& stdinFile = {}) {
        ChildProcess p(program, args, workDir, workDir, {}, stdinFile);
        const int code = p.wait(std::chrono::seconds(300));
        if (log)
            *log = p.stdoutText() + p.stderrText();
        return code;
    }

    // Creates a user with the client's own command line, answering its questions.
    static void createUser(const std::filesystem::path& installation, const std::string& name,
                           const std::string& password) {
        const auto answers = installation / "antworten.txt";
        std::ofstream(answers) << password << "\n" << password << "\n";
        std::string log;
        const int code =
            run(installation / "YmoClient", {"--benutzer", name}, installation, &log, answers);
        std::filesystem::remove(answers);
        ASSERT_EQ(code, 0) << log;
    }

    // `extraEnv` ("NAME=value") adds to or replaces the client's environment.
    RealClient(const std::filesystem::path& installation, const VirtualDisplay& display,
               const std::vector<std::string>& extraEnv = {})
        : installation_(installation),
          display_(display.name()),
          probe_(installation / "probe.txt") {
        std::vector<std::string> env{"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb",
                                     "YMO_TESTPROBE=" + probe_.string(), "YMO_UNATTENDED=0"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        process_ =
            std::make_unique<ChildProcess>(installation / "YmoClient", std::vector<std::string>{},
                                           installation, installation, env);
    }
    ~RealClient() {
        if (process_ && process_->running())
            process_->kill();
    }

    ProbeSnapshot snapshot() const {
        std::ifstream in(probe_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return ProbeSnapshot::parse(s.str());
    }

    // Waits until the probe shows what `ready` looks for; fails the test with what
    // the client showed and said when it does not come or the client ended.
    ProbeSnapshot waitFor(const std::string& what,
                          const std::function<bool(const ProbeSnapshot&)>& ready,
                          std::chrono::seconds limit = std::chrono::seconds(120)) {
        auto until = std::chrono::steady_clock::now() + limit;
        ProbeSnapshot last;
        while (std::chrono::steady_clock::now() < until) {
            last = snapshot();
            if (ready(last))
                return last;
            if (!process_->running()) {
                ADD_FAILURE() << "YmoClient ended (exit code " << process_->wait()
                              << ") before: " << what << "\n"
                              << last.describe() << "\nstderr: " << process_->stderrText();
                throw std::runtime_error("client ended");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "timed out waiting for: " << what << "\n"
                      << last.describe() << "\nstderr: " << process_->stderrText();
        throw std::runtime_error("time-out");
    }

    // xdotool against this display.
    void xdo(const std::vector<std::string>& args) {
        std::string log;
        ChildProcess p("/usr/bin/xdotool", args, installation_, installation_,
                       {"DISPLAY=" + display_});
        const int code = p.wait(std::chrono::seconds(60));
        ASSERT_EQ(code, 0) << "xdotool failed: " << p.stderrText();
    }
    void focusWindow(const std::string& title) {
        // No window manager runs on the test display: the input focus is set directly.
        xdo({"search", "--name", "^" + title + "$", "windowfocus", "--sync", "%1"});
    }
    void type(const std::string& text) { xdo({"type", "--delay", "20", text}); }
    void key(const std::string& k) { xdo({"key", k}); }
    void click(int x, int y) {
        xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    }
    void clickButton(const std::string& text) {
        ProbeSnapshot s = waitFor("button \"" + text + "\"", [&](const ProbeSnapshot& p) {
            const auto* b = p.button(text);
            return b && b->flag;
        });
        const auto* b = s.button(text);
        click(b->x, b->y);
    }
    // Of several buttons with the text, the lowest on the screen: a window inside
    // the main window lies below the ribbon.
    void clickLowestButton(const std::string& text) {
        ProbeSnapshot s = waitFor("button \"" + text + "\"", [&](const ProbeSnapshot& p) {
            return p.button(text) != nullptr;
        });
        const ProbeSnapshot::Place* lowest = nullptr;
        for (const auto& b : s.buttons)
            if (b.text == text && (!lowest || b.y > lowest->y))
                lowest = &b;
        click(lowest->x, lowest->y);
    }
    // Clicks into the named input field and types the text.
    void typeInto(const std::string& field, const std::string& text) {
        ProbeSnapshot s = waitFor(
            "field " + field, [&](const ProbeSnapshot& p) { return p.field(field) != nullptr; });
        const auto* f = s.field(field);
        click(f->x, f->y);
        type(text);
    }
    void clickTab(const std::string& text) {
        ProbeSnapshot s = waitFor("tab \"" + text + "\"",
                                  [&](const ProbeSnapshot& p) { return p.tab(text) != nullptr; });
        const auto* t = s.tab(text);
        click(t->x, t->y);
    }
    void screenshot(const std::filesystem::path& png) {
        std::filesystem::create_directories(png.parent_path());
        ChildProcess p("/usr/bin/import", {"-display", display_, "-window", "root", png.string()},
                       installation_, installation_);
        EXPECT_EQ(p.wait(std::chrono::seconds(60)), 0) << p.stderrText();
    }

    // Logs in through the login window as a user would.
    void login(const std::string& user, const std::string& password) {
        waitFor("the login window",
                [](const ProbeSnapshot& s) { return s.window("YMO-Client Login") != nullptr; });
        focusWindow("YMO-Client Login");
        type(user);
        key("Tab");
        type(password);
        key("Return");
    }

    ChildProcess& process() { return *process_; }

  private:
    std::filesystem::path installation_;
    std::string display_;
    std::filesystem::path probe_;
    std::unique_ptr<ChildProcess> process_;
};

// A transfer dialog from the main window ("Daten abholen" or "Daten senden"): started,
// run to "Transfer abgeschlossen.", closed again.
inline void uebertragen(RealClient& client, const std::string& dialog, const std::string& starten) {
    client.clickButton(dialog);
    client.clickButton(starten);
    auto fertig = client.waitFor(
        "the end of the transfer", [](const ProbeSnapshot& s) { return !s.messages.empty(); },
        std::chrono::seconds(300));
    ASSERT_EQ(fertig.messages, std::vector<std::string>{"Transfer abgeschlossen."})
        << fertig.describe();
    client.clickButton("OK");
    client.waitFor("the transfer dialog after the transfer",
                   [](const ProbeSnapshot& s) { return s.messages.empty(); });
    client.clickButton("Beenden");
    client.waitFor("the main window again",
                   [&](const ProbeSnapshot& s) { return s.window(dialog) == nullptr; });
}

// In an open import pool: the page "Bearbeiten" with the received record chosen (the
// decision starts from it), until the take-over of a first member is offered.
inline ProbeSnapshot empfangenenDatensatzWaehlen(RealClient& client) {
    client.clickTab("Bearbeiten");
    {
        auto s = client.waitFor("the received surname",
                                [](const ProbeSnapshot& s) { return s.field("Nachname"); });
        client.click(s.field("Nachname")->x, s.field("Nachname")->y);
    }
    return client.waitFor("the take-over of a first member offered", [](const ProbeSnapshot& s) {
        return s.button("Als Erstmitglied übernehmen") != nullptr;
    });
}

}  // namespace ymo::test
