#include "platform/ui/Form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace ymo::ui {

Form::Form(FormStyle style, QWidget* parent) : QWidget(parent), style_(style) {}

Form::~Form() {
    // A sub-window without its form is an empty frame: it goes with the form.
    if (sub_)
        sub_->deleteLater();
}

QMdiSubWindow* Form::showInMdi(QMdiArea* area) {
    style_ = FormStyle::MdiChild;
    setAttribute(Qt::WA_DeleteOnClose);
    sub_ = area->addSubWindow(this);
    sub_->setAttribute(Qt::WA_DeleteOnClose);
    // A window larger than the area would be cut off at its lower and right edge
    // with no way to reach what lies there: it starts at the area's size.
    const QSize room = area->viewport()->size();
    if (room.width() > 100 && room.height() > 100 &&
        (sub_->width() > room.width() || sub_->height() > room.height()))
        sub_->resize(sub_->size().boundedTo(room));
    show();
    area->setActiveSubWindow(sub_);
    return sub_;
}

ModalResult Form::showModal(QWidget* owner) {
    style_ = FormStyle::Normal;
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (owner && parentWidget() != owner)
        setParent(owner);
    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    result_ = ModalResult::None;
    modal_ = true;
    QEventLoop loop;
    QMetaObject::Connection c = connect(this, &Form::closed, &loop, &QEventLoop::quit);
    show();
    activateWindow();
    loop.exec(QEventLoop::DialogExec);
    disconnect(c);
    modal_ = false;
    if (result_ == ModalResult::None)
        result_ = ModalResult::Cancel;
    return result_;
}

void Form::closeWithResult(ModalResult result) {
    result_ = result;
    if (!close() && modal_)
        result_ = ModalResult::None;
}

void Form::bringToFront() {
    if (sub_) {
        if (QMdiArea* area = sub_->mdiArea())
            area->setActiveSubWindow(sub_);
        if (sub_->isMinimized())
            sub_->showNormal();
        sub_->raise();
    } else {
        show();
        raise();
        activateWindow();
    }
}

namespace {
bool closingWithoutQuestions = false;
}

void Form::setClosingWithoutQuestions(bool on) {
    closingWithoutQuestions = on;
}

void Form::closeEvent(QCloseEvent* event) {
    if (!closingWithoutQuestions && !canClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (modal_)
        hide();
    emit closed();
}

void Form::keyPressEvent(QKeyEvent* event) {
    if (modal_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeWithResult(ModalResult::Cancel);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace ymo::ui
