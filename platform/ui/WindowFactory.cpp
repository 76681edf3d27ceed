#include "platform/ui/WindowFactory.h"

#include <QGuiApplication>
#include <algorithm>

namespace ymo::ui {

WindowFactory::WindowFactory(MdiArea* area, QObject* parent)
    : QObject(parent), area_(area), ctrl_([] {
          return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
      }) {}

void WindowFactory::setRecordId(QWidget* form, qint64 recordId) {
    for (Entry& e : entries_)
        if (e.widget == form) {
            e.recordId = recordId;
            e.hasRecord = true;
        }
}

void WindowFactory::bringToFront(QWidget* form) {
    if (auto* f = qobject_cast<Form*>(form)) {
        f->bringToFront();
        return;
    }
    if (area_)
        area_->activateForm(form);
    form->raise();
    form->activateWindow();
}

void WindowFactory::present(QWidget* form, std::type_index type, qint64 recordId, bool hasRecord) {
    // Drop entries of windows that are gone before adding the new one.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.widget.isNull(); }),
                   entries_.end());
    entries_.push_back(Entry{form, type, recordId, hasRecord});
    auto* f = qobject_cast<Form*>(form);
    if (f && f->formStyle() == FormStyle::Normal) {
        f->setAttribute(Qt::WA_DeleteOnClose);
        f->show();
        f->raise();
        f->activateWindow();
    } else if (area_) {
        area_->addForm(form);
    } else {
        form->show();
    }
}

}  // namespace ymo::ui
