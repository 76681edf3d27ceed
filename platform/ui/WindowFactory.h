#pragma once
// Opening document windows the way the main window does it: an open window of the
// class (or of the class for one record) is brought to the front; with Ctrl held a
// new one opens beside it. The Ctrl state comes from a function, so tests can set
// it; the program asks the keyboard.
//
// Windows opened for a record are kept in a registry keyed by form class and record
// id; a form that switches to another record tells the factory (setRecordId). Closed
// windows leave the registry by themselves.

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <typeindex>
#include <vector>

#include "platform/ui/Form.h"
#include "platform/ui/MdiArea.h"

namespace ymo::ui {

class WindowFactory : public QObject {
    Q_OBJECT
  public:
    using CtrlState = std::function<bool()>;

    explicit WindowFactory(MdiArea* area, QObject* parent = nullptr);

    void setCtrlState(CtrlState state) { ctrl_ = std::move(state); }
    bool ctrlHeld() const { return ctrl_ && ctrl_(); }
    MdiArea* area() const { return area_; }

    // The first open window of class F is brought to the front unless Ctrl is held;
    // otherwise `create()` builds a new one, which is shown (MDI child or plain
    // window, as its form style says).
    template <class F, class Create>
    F* showSingle(Create&& create) {
        if (!ctrlHeld())
            if (F* open = firstOpen<F>()) {
                bringToFront(open);
                return open;
            }
        F* f = create();
        present(f, std::type_index(typeid(F)), 0, false);
        return f;
    }

    // The window of class F for `recordId` is brought to the front unless Ctrl is
    // held; otherwise a new one is created, registered for the record and shown.
    template <class F, class Create>
    F* showForRecord(qint64 recordId, Create&& create) {
        if (!ctrlHeld())
            if (F* open = find<F>(recordId)) {
                bringToFront(open);
                return open;
            }
        F* f = create();
        present(f, std::type_index(typeid(F)), recordId, true);
        return f;
    }

    // A new window of class F each time, whatever is open already.
    template <class F, class Create>
    F* showNew(Create&& create) {
        F* f = create();
        present(f, std::type_index(typeid(F)), 0, false);
        return f;
    }

    // The first registered, still open window of class F for the record.
    template <class F>
    F* find(qint64 recordId) const {
        for (const Entry& e : entries_)
            if (e.widget && e.type == std::type_index(typeid(F)) && e.hasRecord &&
                e.recordId == recordId)
                return static_cast<F*>(e.widget.data());
        return nullptr;
    }

    // A registered window now shows another record.
    void setRecordId(QWidget* form, qint64 recordId);

    void bringToFront(QWidget* form);

  private:
    struct Entry {
        QPointer<QWidget> widget;
        std::type_index type;
        qint64 recordId;
        bool hasRecord;
    };
    template <class F>
    F* firstOpen() const {
        if (area_)
            if (F* f = area_->firstForm<F>())
                return f;
        for (const Entry& e : entries_)
            if (e.widget && e.type == std::type_index(typeid(F)))
                return static_cast<F*>(e.widget.data());
        return nullptr;
    }
    void present(QWidget* form, std::type_index type, qint64 recordId, bool hasRecord);

    QPointer<MdiArea> area_;
    CtrlState ctrl_;
    std::vector<Entry> entries_;
};

}  // namespace ymo::ui
