/*
 * Builds the updater's window and passes the user's and the program's requests on to dmUpdate_. A
 * run executes inside the slot or call that starts it, and its messages come back through
 * OnUpdateEvent into ShowUpdateProgress, which fills the status bar. The last message left there
 * doubles as the outcome text when an interrupted install has been completed. Exceptions derived
 * from std::exception end here and go out as updateFailed, while a run that ended normally goes
 * out as updateFinished.
 */
#include "updater/app/TfrMain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

#include "updater/core/TdmUpdate.h"

namespace ymo::updater {

TfrMain::TfrMain(TdmUpdate& dmUpdate, QWidget* parent) : QMainWindow(parent), dmUpdate_(dmUpdate) {
    setWindowTitle("YmoUpdate");
    setFont(QFont("Tahoma"));

    auto* toolbar = addToolBar("Aktionen");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setAllowedAreas(Qt::TopToolBarArea);
    // QMainWindow's built-in context menu can hide toolbars, and with this one both actions would
    // disappear. The toolbar therefore keeps right clicks to itself, and the window's own menu is
    // switched off below.
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setContextMenuPolicy(Qt::NoContextMenu);

    acBeenden_ = new QAction(style()->standardIcon(QStyle::SP_DialogCloseButton), "Beenden", this);
    acDownload_ = new QAction(style()->standardIcon(QStyle::SP_ArrowDown), "Download", this);
    toolbar->addAction(acBeenden_);
    toolbar->addAction(acDownload_);
    connect(acBeenden_, &QAction::triggered, this, &QWidget::close);
    connect(acDownload_, &QAction::triggered, this, &TfrMain::acDownloadExecute);

    richEdit_ = new QTextEdit(this);
    richEdit_->setReadOnly(true);
    richEdit_->setHtml(
        "<p style='font-size:14pt'><b>Mit diesem Programm aktualisieren Sie das Programm "
        "YMO-Client.</b></p>"
        "<p>Zunächst wird überprüft welche Dateien sich geändert haben und aktualisiert "
        "anschließend nur geänderten Dateien.</p>"
        "<p>Nach dem Update wird das Update-Programm beendet und YMO-Client wird gestartet.</p>");
    setCentralWidget(richEdit_);

    // Both status widgets must exist before OnUpdateEvent is set below, because ShowUpdateProgress
    // uses them without a null check.
    cxProgressBar1_ = new QProgressBar(this);
    cxProgressBar1_->setFixedWidth(200);
    cxProgressBar1_->setRange(0, 100);
    cxProgressBar1_->setValue(0);
    statusPanel_ = new QLabel(this);
    statusBar()->addWidget(cxProgressBar1_);
    statusBar()->addWidget(statusPanel_, 1);

    // Connected at once, so that nothing the run reports before the window shows
    // (an interrupted install completed at start) is lost.
    dmUpdate_.OnUpdateEvent = [this](const std::string& text, int no, int count) {
        ShowUpdateProgress(text, no, count);
    };

    resize(620, 428);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The size must be set first, since rect() enters the sum. An available area of 1920x1040
        // at (0,0) has its centre at (959,519), the window's is (309,213), so the top left corner
        // goes to (650,306).
        move(screen->availableGeometry().center() - rect().center());
    }
}

QString TfrMain::statusText() const {
    return statusPanel_->text();
}

QString TfrMain::bodyText() const {
    return richEdit_->toPlainText();
}

void TfrMain::ShowUpdateProgress(const std::string& msgText, int fileNo, int fileCount) {
    // fileNo counts from 0: file 0 of 4 shows as 1 of 4. A message without a usable count changes
    // the text and leaves the bar as it was.
    if (fileCount > 0 && fileNo >= 0) {
        // The maximum comes first because QProgressBar ignores a value outside its range: 151 of
        // 200 would be dropped while the maximum is still 100.
        cxProgressBar1_->setMaximum(fileCount);
        cxProgressBar1_->setValue(fileNo + 1);
    }
    statusPanel_->setText(QString::fromStdString(msgText));
    QCoreApplication::processEvents();
}

// True means that there was something to do, not that it succeeded. A failure also returns true,
// so that an automatic run does not go on to trigger "Download".
bool TfrMain::CompleteInterruptedInstall(int closeAfterMs) {
    try {
        if (!dmUpdate_.CompleteInterruptedInstall())
            return false;
    } catch (const std::exception& e) {
        const QString text = QString::fromStdString(e.what());
        statusPanel_->setText(text);
        // The text goes into the body before the signal, as a connected handler may open a modal
        // message box and block here.
        showOutcome(text);
        emit updateFailed(text);
        return true;
    }
    // The status line is too narrow for the whole account; the body holds it in full.
    showOutcome(statusPanel_->text());
    emit updateFinished(true);
    if (dmUpdate_.QuitRequested()) {
        // The window stays open for closeAfterMs, and a second run must not be started in that
        // time.
        acDownload_->setEnabled(false);
        QTimer::singleShot(closeAfterMs, this, &QWidget::close);
    }
    return true;
}

void TfrMain::showOutcome(const QString& text) {
    // Escaping keeps characters of the message from being read as markup: "a<b" is appended as
    // "a&lt;b".
    richEdit_->append("<p><b>" + text.toHtmlEscaped() + "</b></p>");
}

void TfrMain::acDownloadExecute() {
    try {
        bool updated = dmUpdate_.StartUpdateProces() == TdmUpdate::Result::Updated;
        emit updateFinished(updated);
        // Closing depends on QuitRequested(), not on the result, and comes after the signal so
        // that listeners hear of the outcome first.
        if (dmUpdate_.QuitRequested())
            close();
    } catch (const std::exception& e) {
        const QString text = QString::fromStdString(e.what());
        emit updateFailed(text);
    }
}

}  // namespace ymo::updater
