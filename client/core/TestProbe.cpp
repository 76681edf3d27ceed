#include "client/core/TestProbe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QSaveFile>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace ymo::client {

namespace {

// A caption as the user reads it: line breaks of two-line captions as blanks,
// "&&" (a literal "&" in Qt's captions) as "&".
QString caption(QString s) {
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1String("&&"), QLatin1String("&"));
    return s.simplified();
}

QString oneLine(QString s) {
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return s;
}

// Lines "kind<TAB>field<TAB>field...", one snapshot per write.
QString snapshot() {
    QString out;
    QWidget* active = QApplication::activeWindow();
    QWidget* modal = QApplication::activeModalWidget();
    out += QStringLiteral("aktiv\t%1\n").arg(oneLine(active ? active->windowTitle() : QString()));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup)
            continue;
        const QRect g = w->frameGeometry();
        out += QStringLiteral("fenster\t%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                   .arg(oneLine(w->windowTitle()), w->objectName())
                   .arg(g.x())
                   .arg(g.y())
                   .arg(g.width())
                   .arg(g.height())
                   .arg(w == active || w == modal ? 1 : 0);
        if (auto* box = qobject_cast<QMessageBox*>(w))
            out += QStringLiteral("meldung\t%1\n").arg(oneLine(box->text()));
        for (QMdiArea* area : w->findChildren<QMdiArea*>())
            for (QMdiSubWindow* sub : area->subWindowList())
                out += QStringLiteral("mdi\t%1\t%2\n")
                           .arg(oneLine(sub->windowTitle()))
                           .arg(sub == area->activeSubWindow() ? 1 : 0);
        // Buttons and tabs of the window that takes input, where the test clicks: the
        // modal one, else every shown window (without a window manager none of them
        // is ever active).
        if (modal && w != modal)
            continue;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || b->text().isEmpty())
                continue;
            const QPoint c = b->mapToGlobal(b->rect().center());
            out += QStringLiteral("knopf\t%1\t%2\t%3\t%4\n")
                       .arg(caption(b->text()))
                       .arg(c.x())
                       .arg(c.y())
                       .arg(b->isEnabled() ? 1 : 0);
        }
        for (QLineEdit* e : w->findChildren<QLineEdit*>()) {
            if (!e->isVisible() || e->objectName().isEmpty())
                continue;
            const QPoint c = e->mapToGlobal(e->rect().center());
            out += QStringLiteral("feld\t%1\t%2\t%3\n").arg(e->objectName()).arg(c.x()).arg(c.y());
        }
        // Drop-down lists by name too, as fields the test clicks open.
        for (QComboBox* e : w->findChildren<QComboBox*>()) {
            if (!e->isVisible() || e->objectName().isEmpty())
                continue;
            const QPoint c = e->mapToGlobal(e->rect().center());
            out += QStringLiteral("feld\t%1\t%2\t%3\n").arg(e->objectName()).arg(c.x()).arg(c.y());
        }
        for (QTabBar* bar : w->findChildren<QTabBar*>()) {
            if (!bar->isVisible())
                continue;
            for (int i = 0; i < bar->count(); ++i) {
                const QPoint c = bar->mapToGlobal(bar->tabRect(i).center());
                out += QStringLiteral("reiter\t%1\t%2\t%3\t%4\n")
                           .arg(caption(bar->tabText(i)))
                           .arg(c.x())
                           .arg(c.y())
                           .arg(bar->currentIndex() == i ? 1 : 0);
            }
        }
        for (QAbstractItemView* v : w->findChildren<QAbstractItemView*>()) {
            if (!v->isVisible() || !v->model())
                continue;
            // Tables are named by the grid they belong to.
            QString name;
            for (QWidget* p = v; p && name.isEmpty(); p = p->parentWidget())
                name = p->objectName();
            out += QStringLiteral("tabelle\t%1\t%2\t%3\n")
                       .arg(name)
                       .arg(v->model()->rowCount())
                       .arg(v->model()->columnCount());
        }
    }
    return out;
}

}  // namespace

void StartTestProbeIfAsked(QObject* parent) {
    const char* file = std::getenv("YMO_TESTPROBE");
    if (!file || !*file)
        return;
    auto* timer = new QTimer(parent);
    const QString path = QString::fromLocal8Bit(file);
    QObject::connect(timer, &QTimer::timeout, timer, [path] {
        // Whole snapshots only: the test never reads half of one.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(snapshot().toUtf8());
        f.commit();
    });
    timer->start(200);
}

}  // namespace ymo::client
