#include "platform/ui/MdiArea.h"

#include <QEvent>
#include <QTabBar>

#include "platform/ui/Form.h"

namespace ymo::ui {

MdiArea::MdiArea(QWidget* parent) : QMdiArea(parent) {
    setViewMode(QMdiArea::TabbedView);
    setTabsClosable(true);
    setTabsMovable(true);
    setDocumentMode(true);
    setStyleSheet(QStringLiteral("QTabBar::tab { width: 140px; }"));
    connect(this, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (titled_)
            disconnect(titled_, &QWidget::windowTitleChanged, this, nullptr);
        titled_ = sub ? sub->widget() : nullptr;
        if (titled_)
            connect(titled_, &QWidget::windowTitleChanged, this, [this] { updateFrameTitle(); });
        updateFrameTitle();
    });
}

QList<QWidget*> MdiArea::openForms() const {
    QList<QWidget*> out;
    for (QMdiSubWindow* s : subWindowList(QMdiArea::CreationOrder))
        if (s->widget())
            out.append(s->widget());
    return out;
}

QMdiSubWindow* MdiArea::addForm(QWidget* form) {
    if (auto* f = qobject_cast<Form*>(form))
        return f->showInMdi(this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    setActiveSubWindow(sub);
    return sub;
}

void MdiArea::activateForm(QWidget* form) {
    for (QMdiSubWindow* s : subWindowList())
        if (s->widget() == form) {
            if (s->isMinimized())
                s->showNormal();
            setActiveSubWindow(s);
            return;
        }
}

bool MdiArea::closeAllForms() {
    // A refusing form keeps its window; the others go on closing.
    for (QMdiSubWindow* s : subWindowList(QMdiArea::CreationOrder))
        s->close();
    return subWindowList().isEmpty();
}

void MdiArea::setFrameCaption(const QString& caption) {
    frameCaption_ = caption;
    updateFrameTitle();
}

void MdiArea::updateFrameTitle() {
    QWidget* frame = window();
    if (frame == this || frameCaption_.isEmpty())
        return;
    QMdiSubWindow* sub = activeSubWindow();
    if (sub && sub->widget() && !sub->widget()->windowTitle().isEmpty())
        frame->setWindowTitle(frameCaption_ + QStringLiteral(" - ") + sub->widget()->windowTitle());
    else
        frame->setWindowTitle(frameCaption_);
}

}  // namespace ymo::ui
