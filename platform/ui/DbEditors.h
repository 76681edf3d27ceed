#pragma once
// Editors bound to one field of a dataset (through its DataSource): text, nullable
// date, lookup combo with a list, check box and memo. They show the current row's
// value, follow row changes, and on a change by the user put the dataset into edit
// state (insert on an empty dataset) and write the field. They are read-only while
// the source is read-only, the dataset closed, or (without auto-edit) not editing.
//
// Values typed that do not fit the field (letters in a number, an impossible date)
// are not written; leaving the editor then shows the field's value again, and a post
// while such text stands in an editor is refused with an error naming it.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/db/Value.h"

#include "platform/ui/DataSource.h"

namespace ymo::db {
class Dataset;
struct FieldDef;
}  // namespace ymo::db

namespace ymo::ui {

// What the editors share: the binding, reading and writing the value.
class FieldLink : public QObject {
    Q_OBJECT
  public:
    explicit FieldLink(QWidget* editor);

    void bind(DataSource* source, const QString& field);
    DataSource* source() const { return source_; }
    const QString& field() const { return field_; }
    // The field's definition; null while the dataset is closed or lacks the field.
    const db::FieldDef* fieldDef() const;
    db::Value value() const;
    // The value before the current edit (NULL for an inserted row).
    db::Value oldValue() const;
    // Whether the user may change the value now.
    bool canModify() const;
    void setReadOnly(bool on);
    bool isReadOnly() const { return readOnly_; }
    // Writes the value; on a refusal the error is shown and false returned.
    bool write(db::Value value);
    // True while the editor is being filled from the data (its change signals then
    // are not the user's).
    bool filling() const { return filling_ > 0; }
    // Run before the dataset is posted: writes what the editor still holds, or throws
    // (German text) when that is no valid value.
    void setFlush(std::function<void()> flush) { flush_ = std::move(flush); }

  signals:
    // The editor should show value() again and update its read-only state.
    void refreshNeeded();

  private:
    friend class FillGuard;
    QWidget* editor_;
    QPointer<DataSource> source_;
    QString field_;
    bool readOnly_ = false;
    int filling_ = 0;
    bool writing_ = false;
    std::function<void()> flush_;
};

class DbEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit DbEdit(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& field);
    void setFieldReadOnly(bool on);
    FieldLink* link() const { return link_; }

  protected:
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void refresh();
    FieldLink* link_;
};

class DbDateEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit DbDateEdit(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& field);
    void setFieldReadOnly(bool on);
    FieldLink* link() const { return link_; }

  protected:
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void refresh();
    FieldLink* link_;
};

class DbLookupCombo : public QComboBox {
    Q_OBJECT
  public:
    explicit DbLookupCombo(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& field);
    void setFieldReadOnly(bool on);
    FieldLink* link() const { return link_; }

    // A fixed list of (key, text).
    void setItems(std::vector<std::pair<db::Value, QString>> items);
    // The list from another dataset's rows: `keyField` is written, `displayField`
    // shown. The list is read again whenever that source's rows change.
    void setListSource(DataSource* list, const QString& keyField, const QString& displayField);
    // Reads the list dataset again (for a list dataset that changed behind its back).
    void reloadList();
    // With a leading empty entry that writes NULL.
    void setAllowNull(bool on);
    // The key of the chosen entry (NULL when none).
    db::Value currentKey() const;

  private:
    void refresh();
    void fillItems();
    FieldLink* link_;
    std::vector<std::pair<db::Value, QString>> items_;
    QPointer<DataSource> list_;
    QString keyField_, displayField_;
    bool allowNull_ = false;
};

class DbCheckBox : public QCheckBox {
    Q_OBJECT
  public:
    explicit DbCheckBox(const QString& text = {}, QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& field);
    void setFieldReadOnly(bool on);
    FieldLink* link() const { return link_; }
    // The values written for checked and unchecked; by default true/false for a
    // BOOLEAN field and 1/0 for any other.
    void setValues(db::Value checked, db::Value unchecked);

  private:
    void refresh();
    db::Value checkedValue() const;
    db::Value uncheckedValue() const;
    FieldLink* link_;
    std::optional<std::pair<db::Value, db::Value>> values_;
};

class DbMemo : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit DbMemo(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& field);
    void setFieldReadOnly(bool on);
    FieldLink* link() const { return link_; }

  private:
    void refresh();
    FieldLink* link_;
};

// Converts typed text into a value of the field's type; nothing when it does not
// fit. Empty text is NULL, except for text fields whose value before the edit was
// not NULL (an emptied name stays an empty text).
std::optional<db::Value> valueFromText(const db::FieldDef& field, const QString& text,
                                       const db::Value& before);

}  // namespace ymo::ui
