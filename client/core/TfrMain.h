#pragma once
// The main window. It opens the forms of the other subsystems as MDI children.

#include <QMainWindow>

class QMdiArea;

namespace ymo::client {

class Tdm1;

class TfrMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrMain(Tdm1& dm, QWidget* parent = nullptr);

    QMdiArea* mdiArea() const { return mdiArea_; }

private:
    Tdm1& dm_;
    QMdiArea* mdiArea_;
};

}  // namespace ymo::client
