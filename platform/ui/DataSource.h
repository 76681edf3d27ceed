#pragma once
// The link between one dataset and the widgets that show it (grids, editors,
// navigators). Widgets never call the dataset behind each other's back: they go
// through its DataSource, which tells all of them what changed.
//
// The DataSource owns the dataset's after-scroll hook; form code that wants to hear
// about row changes connects to currentChanged() (or sets its hook through
// setAfterScroll here). The other hooks (before/after post and delete) stay the
// form's and the data module's own. Code that works on the dataset directly calls
// sync() afterwards so the widgets catch up.
//
// The dataset must outlive its DataSource (declare it first in the owning form).

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Dataset.h"

namespace ymo::ui {

class DataSource : public QObject {
    Q_OBJECT
  public:
    explicit DataSource(db::Dataset& dataset, QObject* parent = nullptr);
    ~DataSource() override;

    db::Dataset& dataset() const { return ds_; }

    // Read-only sources never edit: editors stay read-only, navigators offer no edit.
    void setReadOnly(bool on);
    bool isReadOnly() const { return readOnly_; }
    // With auto-edit (the default) typing into an editor starts editing; without it
    // the form's Edit action has to be used first.
    void setAutoEdit(bool on);
    bool autoEdit() const { return autoEdit_; }
    bool isEditing() const;

    // ---- the dataset's operations, followed by the matching signals ----------------
    void open();
    void close();
    void refresh();
    void first();
    void prior();
    void next();
    void last();
    void moveTo(int row);
    bool locate(const std::vector<std::pair<std::string, db::Value>>& fieldValues,
                db::LocateOptions options = {});
    void edit();
    void append();
    void insert();
    void post();
    void cancel();
    void remove();

    // Writes one field of the current row, starting edit (or insert on an empty
    // dataset) first when browsing.
    void setFieldValue(std::string_view field, db::Value value);

    // Compares what the widgets last saw with the dataset and emits what differs;
    // `rowsReplaced` forces a full reset.
    void sync(bool rowsReplaced = false);

    void setAfterScroll(std::function<void(db::Dataset&)> hook) { afterScroll_ = std::move(hook); }

    // Editors register what they still have to write before a post (text that is
    // not written while typed); a flush that throws refuses the post.
    void addFlush(QObject* editor, std::function<void()> flush);
    void removeFlush(QObject* editor);

  signals:
    // The set of rows changed (open, close, refresh, insert, delete): views reload.
    void reset();
    // Another row became current.
    void currentChanged(int row);
    // Values of the current row changed (typing, post, cancel).
    void rowChanged(int row);
    // One field of the current row was written through setFieldValue.
    void fieldChanged(const QString& field);
    void stateChanged(ymo::db::DatasetState state);
    void readOnlyChanged(bool readOnly);

  private:
    class Batch;
    void scrolledHook();

    db::Dataset& ds_;
    bool readOnly_ = false;
    bool autoEdit_ = true;
    int depth_ = 0;  // inside one of our own operations
    bool scrolledInside_ = false;
    db::DatasetState lastState_ = db::DatasetState::Inactive;
    size_t lastCount_ = 0;
    int lastRow_ = -1;
    std::function<void(db::Dataset&)> afterScroll_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> flushes_;
};

}  // namespace ymo::ui
