// YmoClient: the member administration client of one organisation.
//
// The modules are created in a fixed order: the update test runs before anything
// touches the database, and every module after Tdm1 relies on what its start-up
// has read.

#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

#include "client/annualbilling/HauptmeldungWindows.h"
#include "client/annualreport/JahresmeldungWindows.h"
#include "client/app/TerminationSignals.h"
#include "client/billing/BillingWindows.h"
#include "client/core/FirstStart.h"
#include "client/core/QtUiServices.h"
#include "client/core/Tdm1.h"
#include "client/core/TdmDbUpdate.h"
#include "client/core/TdmTestPrgUpdate.h"
#include "client/core/TestProbe.h"
#include "client/core/TfrLogin.h"
#include "client/core/TfrMain.h"
#include "client/core/UserStore.h"
#include "client/core/VitLibXE.h"
#include "client/documents/BelegeWindows.h"
#include "client/evaluations/AuswertungWindows.h"
#include "client/exchange/ExchangeWindows.h"
#include "client/exchange/ServerProvisioning.h"
#include "client/legacyimport/ImportWindows.h"
#include "client/members/MemberWindows.h"
#include "client/newmember/NeumitgliedWindows.h"
#include "client/newmember/TdmValVer1.h"
#include "client/orgs/OrgWindows.h"
#include "client/passes/PassProdWindows.h"
#include "client/pool/ImportPoolWindows.h"
#include "client/pool/TdmImport1.h"
#include "client/print/PrintWindows.h"
#include "client/print/QtPrintUi.h"
#include "platform/crypto/CredentialCipher.h"
#include "platform/db/Environment.h"
#include "platform/ui/Form.h"

using namespace ymo::client;

namespace {
// The update test's questions and notices as message boxes.
class UpdateTestDialogsQt : public UpdateTestDialogs {
  public:
    explicit UpdateTestDialogsQt(QtUiServices& ui) : ui_(ui) {}
    bool askYesNo(const std::string& question) override { return ui_.askYesNo(question); }
    void notice(const std::string& text) override { BeepMessage(text); }

  private:
    QtUiServices& ui_;
};
}  // namespace

int main(int argc, char** argv) {
    // The one command line the client knows: creating a user (or giving one a new
    // password) on the terminal, before any window or database.
    if (IsBenutzerKommando(argc, argv))
        return RunBenutzerKommando(std::vector<std::string>(argv + 1, argv + argc),
                                   std::filesystem::path(GetExeDir()) / "YmoClient");

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("YmoClient"));
    // The users work in German whatever the desktop's language: Qt's own dialogs
    // (file dialogs, message box buttons) speak it too when its catalogue is installed.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    QtUiServices ui;
    setUiServices(&ui);
    StartTestProbeIfAsked(&qapp);
    Application app;
    app.showMessage = [](const std::string& text) { BeepMessage(text); };

    // A logout, a shutdown or Ctrl+C ends the program like "Beenden", without
    // questions: what was not stored is rolled back, the database closed.
    TerminationSignals::install([&app, &qapp](int) {
        ymo::ui::Form::setClosingWithoutQuestions(true);
        // Message boxes and modal dialogs end first, so no question waits for an
        // answer (done(), not reject(): a wizard would ask before it cancels).
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->done(QDialog::Rejected);
            else if (auto* f = qobject_cast<ymo::ui::Form*>(w); f && f->isShownModal())
                f->closeWithResult(ymo::ui::ModalResult::Cancel);
        }
        // The main window keeps its place, as with "Beenden".
        if (frMain != nullptr)
            frMain->closeWithoutQuestions();
        app.Terminate();
        // What was not stored is rolled back with the connection. The detach runs
        // beside this thread with a bound: the program ends in any case, and an
        // attachment the engine could not close is rolled back by it at the next
        // start like that of any ended process.
        if (dm1 != nullptr) {
            auto detached = std::make_shared<std::promise<void>>();
            std::future<void> done = detached->get_future();
            std::thread([detached] {
                try {
                    dm1->FDConnection1().close();
                } catch (const std::exception&) {
                }
                detached->set_value();
            }).detach();
            done.wait_for(std::chrono::seconds(2));
        }
        std::cout.flush();
        std::cerr.flush();
        ::_exit(0);
    });
    // The engine has installed its own handlers once it was called; ours go back in
    // place at once (and after the start-up below).
    QTimer signalGuard;
    QObject::connect(&signalGuard, &QTimer::timeout, [] { TerminationSignals::reassert(); });
    signalGuard.start(200);

    const std::filesystem::path exePath = std::filesystem::path(GetExeDir()) / "YmoClient";

    // Never on a mix of old and new files: an install that a kill interrupted is
    // finished by YmoUpdate first, which then starts the client again.
    {
        UpdateTestDialogsQt dialogs(ui);
        ProcUpdaterStarter starter;
        if (FinishUnfinishedInstall(exePath.parent_path(), dialogs, starter))
            return 0;
    }

    // Every process of this installation shares one lock folder of the embedded engine.
    try {
        ymo::db::prepareEmbeddedEnvironment(exePath.parent_path() / "Firebird");
    } catch (const std::exception& e) {
        BeepMessage(e.what());
        return 1;
    }

    // The daily update test runs before anything touches the database.
    UpdateTestDialogsQt updateDialogs(ui);
    ProcUpdaterStarter updaterStarter;
    TdmTestPrgUpdate testPrgUpdate({exePath.parent_path(), SettingsFileName(exePath)},
                                   updateDialogs, updaterStarter, localToday, &app);
    dmTestPrgUpdate = &testPrgUpdate;
    testPrgUpdate.DataModuleCreate();

    Tdm1::Services services;
    services.exePath = exePath;
    services.clientName = GetClientName();
    services.isAlreadyRunning = [](const std::string& path) { return IsAlreadyRunning(path); };
    services.decrypt = [exeDir = exePath.parent_path()](const std::string& stored) {
        return ymo::DecryptIniString(stored, ymo::CipherPassword::load(exeDir));
    };
    // First start and service dialog: provisioning from the communication server. The
    // service dialog's provisioning brings the new database to the program's schema;
    // a failure there is reported in the dialog, the running program goes on with the
    // database it has.
    ServiceDialogWiring wiring;
    wiring.provision = ymo::exchange::ServerProvisioner(exePath, services.decrypt);
    wiring.schemaUpdate = [&ui](ymo::db::Connection& newDatabase) {
        TdmDbUpdate update(newDatabase, {GetExeVersion(),
                                         [&ui](const std::string& q) { return ui.askYesNo(q); },
                                         [](const std::string& m) { BeepMessage(m); },
                                         [](const std::string& m) { uiServices().message(m); },
                                         [] {},
                                         {},
                                         [] {}});
        return update.UpdateDBToActualVersion();
    };
    services.firstStart = [&ui, &wiring](Tdm1& dm) {
        if (ui.unattended())
            return UnattendedFirstStart(dm, wiring.provision, [](const std::string& line) {
                std::cerr << "YmoClient: " << line << std::endl;
            });
        return FirstStartDialog(dm, wiring);
    };
    // Unattended, nobody sees why a start ended: it succeeded when it reached the
    // login (which cannot be done without a person); ending before it (a failed
    // first setup included) must show in the exit status.
    bool reachedLogin = false;
    services.login = [&wiring, &reachedLogin](Tdm1& dm) {
        reachedLogin = true;
        return LoginDialog(
            dm, [&dm, &wiring](QWidget* owner) { OpenServiceDialog(dm, owner, wiring); });
    };
    services.updateDBToActualVersion = [&ui, &app](Tdm1& dm) {
        TdmDbUpdate update(
            dm.FDConnection1(),
            {GetExeVersion(), [&ui](const std::string& q) { return ui.askYesNo(q); },
             [](const std::string& m) { BeepMessage(m); },
             [](const std::string& m) { uiServices().message(m); }, [&app] { app.Terminate(); },
             [&dm](const std::string& suffix) { return dm.BackupDatabase(suffix); },
             [&dm] { dm.setUpdateGereratorS(true); }});
        return update.UpdateDBToActualVersion();
    };

    auto dm1Module = std::make_unique<Tdm1>(app, services);
    dm1 = dm1Module.get();
    try {
        dm1->DataModuleCreate();
    } catch (const std::exception& e) {
        // The default error handler: the error's own text.
        BeepMessage(e.what());
    }
    TerminationSignals::reassert();

    // The membership checks of the new-member wizard, third after the update test and
    // the shared data module.
    std::unique_ptr<neumitglied::TdmValVer1> valVer1;
    if (!app.Terminated()) {
        valVer1 = std::make_unique<neumitglied::TdmValVer1>(dm1->FDConnection1());
        neumitglied::dmValVer1 = valVer1.get();
    }

    // The import of received packages, right after the shared data module.
    std::unique_ptr<importpool::TdmImport1> import1;
    if (!app.Terminated()) {
        import1 = std::make_unique<importpool::TdmImport1>(*dm1);
        importpool::dmImport1 = import1.get();
    }

    // The print service lives from here to the end of the program.
    QtPrintUi printUi;
    std::unique_ptr<TdmFRPrint> frPrint;
    if (!app.Terminated()) {
        frPrint = std::make_unique<TdmFRPrint>(*dm1, printUi, GetClientName());
        dmFRPrint = frPrint.get();
    }

    TfrMain frMain(*dm1);
    members::RegisterMemberWindows(frMain, *dm1, neumitglied::MemberHooks(*dm1, &frMain));
    importdorv::RegisterImportWindows(frMain, *dm1);
    orgs::RegisterOrgWindows(frMain, *dm1);
    RegisterPrintWindows(frMain, *dm1);
    belege::RegisterBelegeWindows(frMain, *dm1);
    auswertung::RegisterAuswertungWindows(frMain, *dm1);
    billing::RegisterBillingWindows(frMain, *dm1);
    passprod::RegisterPassProdWindows(frMain, *dm1);
    hauptmeldung::RegisterHauptmeldungWindows(frMain, *dm1);
    ymo::exchange::RegisterExchangeWindows(frMain, *dm1, [] {
        if (importpool::dmImport1 != nullptr)
            importpool::dmImport1->autoImportAll();
    });
    jahresmeldung::RegisterJahresmeldungWindows(frMain, *dm1);
    if (import1) {
        import1->onPoolGeaendert([&frMain] { frMain.UpdateImportpoolPaketeCount(); });
        importpool::RegisterImportPoolWindows(frMain, *dm1, *import1);
    }
    frMain.show();
    if (app.Terminated())
        return ui.unattended() && !reachedLogin ? 1 : 0;
    TerminationSignals::reassert();
    const int code = qapp.exec();
    if (dm1 != nullptr && TerminationSignals::received() != 0)
        dm1->FDConnection1().close();
    return code;
}
