#include "platform/ui/Navigator.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QToolBar>
#include <exception>

#include "platform/db/Dataset.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::ui {

Navigator::Navigator(QObject* parent) : QObject(parent) {
    first_ =
        make(QStringLiteral("Erster"), QStringLiteral("Erster Datensatz"), &Navigator::doFirst);
    prior_ = make(QStringLiteral("Vorheriger"), QStringLiteral("Vorheriger Datensatz"),
                  &Navigator::doPrior);
    next_ =
        make(QStringLiteral("Nächster"), QStringLiteral("Nächster Datensatz"), &Navigator::doNext);
    last_ =
        make(QStringLiteral("Letzter"), QStringLiteral("Letzter Datensatz"), &Navigator::doLast);
    insert_ = make(QStringLiteral("Einfügen"), QStringLiteral("Datensatz einfügen"),
                   &Navigator::doInsert);
    remove_ =
        make(QStringLiteral("Löschen"), QStringLiteral("Datensatz löschen"), &Navigator::doRemove);
    edit_ = make(QStringLiteral("Bearbeiten"), QStringLiteral("Datensatz bearbeiten"),
                 &Navigator::doEdit);
    post_ = make(QStringLiteral("Speichern"), QStringLiteral("Änderungen speichern"),
                 &Navigator::doPost);
    cancel_ = make(QStringLiteral("Abbrechen"), QStringLiteral("Änderungen verwerfen"),
                   &Navigator::doCancel);
    refresh_ = make(QStringLiteral("Aktualisieren"), QStringLiteral("Daten neu lesen"),
                    &Navigator::doRefresh);
    QStyle* style = QApplication::style();
    first_->setIcon(style->standardIcon(QStyle::SP_MediaSkipBackward));
    prior_->setIcon(style->standardIcon(QStyle::SP_MediaSeekBackward));
    next_->setIcon(style->standardIcon(QStyle::SP_MediaSeekForward));
    last_->setIcon(style->standardIcon(QStyle::SP_MediaSkipForward));
    insert_->setIcon(style->standardIcon(QStyle::SP_FileIcon));
    remove_->setIcon(style->standardIcon(QStyle::SP_TrashIcon));
    edit_->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
    post_->setIcon(style->standardIcon(QStyle::SP_DialogSaveButton));
    cancel_->setIcon(style->standardIcon(QStyle::SP_DialogCancelButton));
    refresh_->setIcon(style->standardIcon(QStyle::SP_BrowserReload));
    updateStates();
}

QAction* Navigator::make(const QString& text, const QString& tip, void (Navigator::*run)()) {
    auto* a = new QAction(text, this);
    a->setToolTip(tip);
    connect(a, &QAction::triggered, this, run);
    return a;
}

QList<QAction*> Navigator::actions() const {
    return {first_, prior_, next_, last_, insert_, remove_, edit_, post_, cancel_, refresh_};
}

QToolBar* Navigator::createToolBar(QWidget* parent) const {
    auto* bar = new QToolBar(parent);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->addActions(actions());
    return bar;
}

void Navigator::setDataSource(DataSource* source) {
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &DataSource::reset, this, &Navigator::updateStates);
        connect(source_, &DataSource::currentChanged, this, &Navigator::updateStates);
        connect(source_, &DataSource::rowChanged, this, &Navigator::updateStates);
        connect(source_, &DataSource::stateChanged, this, &Navigator::updateStates);
        connect(source_, &DataSource::readOnlyChanged, this, &Navigator::updateStates);
    }
    updateStates();
}

void Navigator::updateStates() {
    const bool open = source_ && source_->dataset().isOpen();
    const db::Dataset* ds = source_ ? &source_->dataset() : nullptr;
    const bool editing = open && source_->isEditing();
    const bool inserting = open && ds->state() == db::DatasetState::Insert;
    const bool modify = open && !source_->isReadOnly();
    const int count = open ? static_cast<int>(ds->recordCount()) : 0;
    const int row = open ? ds->recNo() : -1;
    first_->setEnabled(open && row > 0);
    prior_->setEnabled(open && row > 0);
    next_->setEnabled(open && row >= 0 && row < count - 1);
    last_->setEnabled(open && row >= 0 && row < count - 1);
    insert_->setEnabled(modify && !editing);
    remove_->setEnabled(modify && count > 0 && !inserting);
    edit_->setEnabled(modify && count > 0 && !editing);
    post_->setEnabled(modify && editing);
    cancel_->setEnabled(modify && editing);
    refresh_->setEnabled(open && !editing);
}

void Navigator::run(void (DataSource::*op)()) {
    if (!source_)
        return;
    try {
        (source_->*op)();
    } catch (const std::exception& e) {
        QWidget* parent = QApplication::activeWindow();
        showError(QString::fromUtf8(e.what()), parent);
    }
    updateStates();
}

void Navigator::doFirst() {
    run(&DataSource::first);
}
void Navigator::doPrior() {
    run(&DataSource::prior);
}
void Navigator::doNext() {
    run(&DataSource::next);
}
void Navigator::doLast() {
    run(&DataSource::last);
}
void Navigator::doInsert() {
    run(&DataSource::append);
}
void Navigator::doEdit() {
    run(&DataSource::edit);
}
void Navigator::doPost() {
    run(&DataSource::post);
}
void Navigator::doCancel() {
    run(&DataSource::cancel);
}
void Navigator::doRefresh() {
    run(&DataSource::refresh);
}

void Navigator::doRemove() {
    if (confirmDelete_ &&
        !confirm(QStringLiteral("Datensatz löschen?"), Answer::No, QApplication::activeWindow()))
        return;
    run(&DataSource::remove);
}

}  // namespace ymo::ui
