#include "client/core/TfrMain.h"

#include <QMdiArea>

#include "client/core/Tdm1.h"

namespace ymo::client {

TfrMain::TfrMain(Tdm1& dm, QWidget* parent) : QMainWindow(parent), dm_(dm) {
    setObjectName("frMain");
    mdiArea_ = new QMdiArea(this);
    setCentralWidget(mdiArea_);
    QString title = QStringLiteral("YmoClient");
    if (dm_.ConnectionParamsRead() && !dm_.App().Terminated())
        title += QStringLiteral(" - ") + QString::fromStdString(dm_.Lizenz());
    setWindowTitle(title);
    resize(1024, 700);
    // A cancelled start-up still shows the window, disabled, until the loop ends.
    setEnabled(!dm_.App().Terminated());
}

}  // namespace ymo::client
