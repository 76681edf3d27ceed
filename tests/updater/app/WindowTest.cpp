#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include "tests/updater/UpdateTestSupport.h"
#include "updater/app/TfrMain.h"
#include "updater/core/TdmUpdate.h"

using namespace ymo::testsupport;
using namespace ymo::updater;

namespace {

struct NoNotices : UpdateNotices {
    std::vector<std::string> texts;
    void information(const std::string& t) override { texts.push_back(t); }
};
struct NoStart : ProgramStarter {
    int calls = 0;
    void start(const fs::path&, const fs::path&) override { ++calls; }
};

class UpdWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "updater_app_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    TempDir dir;
    UpdateServer server{dir.path()};
    fs::path master = dir / "master";
    fs::path install = dir / "install";
    NoNotices notices;
    NoStart starter;
    TdmTools tools;

    void SetUp() override {
        writeFile(master / "YmoClient", "neu");
        writeFile(master / "gleich.txt", "g");
        writeFile(master / "Daten/neu.txt", "n");
        configureInstallation(install, server);
        writeFile(install / "YmoClient", "alt");
        writeFile(install / "gleich.txt", "g");
        server.publish(master);
    }

    void clickDownload(TfrMain& w) {
        QToolBar* bar = w.findChild<QToolBar*>();
        ASSERT_NE(bar, nullptr);
        QWidget* button = bar->widgetForAction(w.acDownload());
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_F(UpdWindowTest, DownloadRunsTheUpdateShowsProgressAndCloses) {
    TdmUpdate dm(tools, install, notices, starter);
    TfrMain w(dm);
    w.show();
    EXPECT_EQ(w.windowTitle(), "YmoUpdate");
    EXPECT_EQ(w.acBeenden()->text(), "Beenden");
    clickDownload(w);
    EXPECT_EQ(w.progressBar()->maximum(), 2);
    EXPECT_EQ(w.progressBar()->value(), 2);
    EXPECT_EQ(w.statusText(), "Download und Update 2 von 2  \\Daten\\neu.txt ");
    EXPECT_EQ(readFile(install / "YmoClient"), "neu");
    EXPECT_EQ(starter.calls, 1);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(UpdWindowTest, RunWithoutChangesKeepsTheLastCheckTextAndStaysOpen) {
    writeFile(install / "YmoClient", "neu");
    writeFile(install / "Daten/neu.txt", "n");
    TdmUpdate dm(tools, install, notices, starter);
    TfrMain w(dm);
    w.show();
    clickDownload(w);
    EXPECT_EQ(w.progressBar()->maximum(), 3);
    EXPECT_EQ(w.progressBar()->value(), 3);
    EXPECT_EQ(w.statusText(), "Prüfe 3 von 3  \\Daten\\neu.txt ");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(starter.calls, 0);
}

TEST_F(UpdWindowTest, FailedRunReportsItsTextAndStaysOpen) {
    writeFile(server.updateFolder() / "YmoClient.zip", "kaputt");
    TdmUpdate dm(tools, install, notices, starter);
    TfrMain w(dm);
    QSignalSpy failed(&w, &TfrMain::updateFailed);
    w.show();
    clickDownload(w);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(readFile(install / "YmoClient"), "alt");
}

}  // namespace
