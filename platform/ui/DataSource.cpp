#include "platform/ui/DataSource.h"

namespace ymo::ui {

using db::DatasetState;

// Runs one operation: the scroll hook stays quiet inside, and afterwards (also after
// an exception, which leaves the dataset as it was) the widgets are brought up to
// date once.
class DataSource::Batch {
  public:
    Batch(DataSource& s, bool rowsReplaced) : s_(s), replaced_(rowsReplaced) { ++s_.depth_; }
    ~Batch() {
        if (--s_.depth_ == 0)
            s_.sync(replaced_);
    }

  private:
    DataSource& s_;
    bool replaced_;
};

DataSource::DataSource(db::Dataset& dataset, QObject* parent) : QObject(parent), ds_(dataset) {
    ds_.setAfterScroll([this](db::Dataset&) { scrolledHook(); });
    lastState_ = ds_.state();
    lastCount_ = ds_.recordCount();
    lastRow_ = ds_.recNo();
}

DataSource::~DataSource() {
    ds_.setAfterScroll({});
}

void DataSource::setReadOnly(bool on) {
    if (readOnly_ == on)
        return;
    readOnly_ = on;
    emit readOnlyChanged(on);
}

void DataSource::setAutoEdit(bool on) {
    autoEdit_ = on;
    emit readOnlyChanged(readOnly_);  // editors re-evaluate whether they accept typing
}

bool DataSource::isEditing() const {
    return ds_.state() == DatasetState::Edit || ds_.state() == DatasetState::Insert;
}

void DataSource::scrolledHook() {
    if (afterScroll_)
        afterScroll_(ds_);
    if (depth_ > 0) {
        scrolledInside_ = true;
        return;
    }
    // The dataset was moved or re-read by code that did not go through us.
    sync(ds_.recordCount() != lastCount_);
}

void DataSource::sync(bool rowsReplaced) {
    const DatasetState state = ds_.state();
    const size_t count = ds_.recordCount();
    const int row = ds_.recNo();
    const bool replaced =
        rowsReplaced || count != lastCount_ ||
        (state == DatasetState::Inactive) != (lastState_ == DatasetState::Inactive);
    const bool moved = row != lastRow_ || scrolledInside_;
    const bool stateChangedNow = state != lastState_;
    lastCount_ = count;
    lastRow_ = row;
    lastState_ = state;
    scrolledInside_ = false;
    if (replaced)
        emit reset();
    if (replaced || moved)
        emit currentChanged(row);
    else
        emit rowChanged(row);
    if (stateChangedNow || replaced)
        emit stateChanged(state);
}

void DataSource::open() {
    Batch b(*this, true);
    ds_.open();
}

void DataSource::close() {
    Batch b(*this, true);
    ds_.close();
}

void DataSource::refresh() {
    Batch b(*this, true);
    ds_.refresh();
}

void DataSource::first() {
    Batch b(*this, false);
    ds_.first();
}

void DataSource::prior() {
    Batch b(*this, false);
    ds_.prior();
}

void DataSource::next() {
    Batch b(*this, false);
    ds_.next();
}

void DataSource::last() {
    Batch b(*this, false);
    ds_.last();
}

void DataSource::moveTo(int row) {
    if (row < 0 || row == ds_.recNo())
        return;
    Batch b(*this, false);
    ds_.moveTo(static_cast<size_t>(row));
}

bool DataSource::locate(const std::vector<std::pair<std::string, db::Value>>& fieldValues,
                        db::LocateOptions options) {
    Batch b(*this, false);
    return ds_.locate(fieldValues, options);
}

void DataSource::edit() {
    Batch b(*this, false);
    ds_.edit();
}

void DataSource::append() {
    Batch b(*this, false);
    ds_.append();
}

void DataSource::insert() {
    Batch b(*this, false);
    ds_.insert();
}

void DataSource::post() {
    const bool inserting = ds_.state() == DatasetState::Insert;
    Batch b(*this, inserting);
    if (isEditing()) {
        auto pending = flushes_;  // a flush may (un)register editors
        for (auto& [editor, flush] : pending)
            if (editor)
                flush();
    }
    ds_.post();
}

void DataSource::addFlush(QObject* editor, std::function<void()> flush) {
    removeFlush(editor);
    flushes_.emplace_back(editor, std::move(flush));
}

void DataSource::removeFlush(QObject* editor) {
    std::erase_if(flushes_,
                  [editor](const auto& f) { return f.first.isNull() || f.first == editor; });
}

void DataSource::cancel() {
    const bool inserting = ds_.state() == DatasetState::Insert;
    Batch b(*this, inserting);
    ds_.cancel();
}

void DataSource::remove() {
    Batch b(*this, true);
    ds_.remove();
}

void DataSource::setFieldValue(std::string_view field, db::Value value) {
    {
        Batch b(*this, false);
        if (!isEditing()) {
            if (ds_.isEmpty())
                ds_.append();
            else
                ds_.edit();
        }
        ds_.setValue(field, std::move(value));
    }
    emit fieldChanged(QString::fromUtf8(field.data(), static_cast<int>(field.size())));
}

}  // namespace ymo::ui
