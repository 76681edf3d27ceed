#pragma once
// The navigator of a dataset: actions first, prior, next, last, insert, delete,
// edit, post, cancel and refresh, enabled as the dataset's state allows. Refusals
// (a before-post hook that throws, a database error) are shown as error messages;
// the dataset stays where it was. Deleting asks first ("Datensatz löschen?").

#include <QObject>
#include <QPointer>

#include "platform/ui/DataSource.h"

class QAction;
class QToolBar;
class QWidget;

namespace ymo::ui {

class Navigator : public QObject {
    Q_OBJECT
  public:
    explicit Navigator(QObject* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return source_; }
    void setConfirmDelete(bool on) { confirmDelete_ = on; }

    QAction* first() const { return first_; }
    QAction* prior() const { return prior_; }
    QAction* next() const { return next_; }
    QAction* last() const { return last_; }
    QAction* insert() const { return insert_; }
    QAction* remove() const { return remove_; }
    QAction* edit() const { return edit_; }
    QAction* post() const { return post_; }
    QAction* cancel() const { return cancel_; }
    QAction* refresh() const { return refresh_; }
    QList<QAction*> actions() const;

    // A tool bar with all actions, fixed in place.
    QToolBar* createToolBar(QWidget* parent = nullptr) const;

    void updateStates();

  private:
    QAction* make(const QString& text, const QString& tip, void (Navigator::*run)());
    void run(void (DataSource::*op)());
    void doFirst();
    void doPrior();
    void doNext();
    void doLast();
    void doInsert();
    void doRemove();
    void doEdit();
    void doPost();
    void doCancel();
    void doRefresh();

    QPointer<DataSource> source_;
    bool confirmDelete_ = true;
    QAction *first_, *prior_, *next_, *last_, *insert_, *remove_, *edit_, *post_, *cancel_,
        *refresh_;
};

}  // namespace ymo::ui
