// YmoUpdate: brings the installation in its own folder up to the published state.
//
// The program reads no arguments. When it finds an install that a kill interrupted
// (the client starts it then), it completes that install and the release and starts
// the client without waiting for "Download"; the window shows what was done and
// closes by itself. For unattended runs (tests, scripted roll-outs)
// the environment variable YMOUPDATE_AUTOMATIK=1 starts "Download" as soon as the
// window is shown, writes notices and errors to the console instead of message
// boxes, and ends the program after the run (exit code 1 after a failure).
// YMOUPDATE_TESTABBRUCH=n kills the program at the n-th change on disk of an install
// (counted as the install journal counts them), so tests can show that the next run
// always finds the old or the new release.

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "updater/app/TfrMain.h"
#include "updater/core/TdmTools.h"
#include "updater/core/TdmUpdate.h"

namespace {

using namespace ymo::updater;

class WindowNotices : public UpdateNotices {
  public:
    explicit WindowNotices(bool automatic) : automatic_(automatic) {}
    void information(const std::string& text) override {
        if (automatic_) {
            std::cout << text << std::endl;
        } else {
            QMessageBox::information(QApplication::activeWindow(), "YmoUpdate",
                                     QString::fromStdString(text));
        }
    }

  private:
    bool automatic_;
};

class DetachedStarter : public ProgramStarter {
  public:
    void start(const std::filesystem::path& program,
               const std::filesystem::path& workingFolder) override {
        qint64 pid = 0;
        if (!QProcess::startDetached(QString::fromStdString(program.string()), {},
                                     QString::fromStdString(workingFolder.string()), &pid)) {
            throw UpdateError("Das Programm " + program.string() +
                              " konnte nicht gestartet werden.");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* automaticEnv = std::getenv("YMOUPDATE_AUTOMATIK");
    const bool automatic = automaticEnv && std::string(automaticEnv) == "1";
    const std::filesystem::path root =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());

    WindowNotices notices(automatic);
    DetachedStarter starter;
    TdmTools dmTools;
    TdmUpdate dmUpdate(dmTools, root, notices, starter);
    if (const char* killAt = std::getenv("YMOUPDATE_TESTABBRUCH"); killAt && *killAt) {
        const int step = std::atoi(killAt);
        dmUpdate.OnInstallStep = [step](int done) {
            if (done == step)
                std::raise(SIGKILL);
        };
    }
    TfrMain frMain(dmUpdate);

    int exitCode = 0;
    QObject::connect(&frMain, &TfrMain::updateFailed, [&](const QString& text) {
        if (automatic) {
            std::cerr << text.toStdString() << std::endl;
            exitCode = 1;
        } else {
            QMessageBox::critical(&frMain, "YmoUpdate", text);
        }
    });
    // An install that a kill interrupted is completed as soon as the window shows, with
    // no click: the client that found it has promised the user exactly that.
    QTimer::singleShot(0, &frMain, [&] {
        const bool completed = frMain.CompleteInterruptedInstall(automatic ? 0 : 4000);
        if (automatic) {
            if (!completed)
                frMain.acDownload()->trigger();
            frMain.close();
        }
    });
    frMain.show();
    int rc = app.exec();
    return exitCode != 0 ? exitCode : rc;
}
