#include "platform/ui/DbEditors.h"

#include <QFocusEvent>
#include <QStringList>
#include <exception>
#include <stdexcept>

#include "platform/db/Dataset.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DisplayFormat.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::ui {

using db::FieldType;

class FillGuard {
  public:
    explicit FillGuard(FieldLink& l) : l_(l) { ++l_.filling_; }
    ~FillGuard() { --l_.filling_; }

  private:
    FieldLink& l_;
};

namespace {

bool isTextField(FieldType t) {
    return t == FieldType::Char || t == FieldType::VarChar || t == FieldType::TextBlob ||
           t == FieldType::Unknown;
}

[[noreturn]] void invalidText(const QString& text, const QString& field) {
    throw std::runtime_error(QStringLiteral("\"%1\" ist kein gültiger Wert für das Feld %2.")
                                 .arg(text, field)
                                 .toStdString());
}

}  // namespace

std::optional<db::Value> valueFromText(const db::FieldDef& field, const QString& typed,
                                       const db::Value& before) {
    if (isTextField(field.type)) {
        if (typed.isEmpty() && before.isNull())
            return db::Value();
        return db::Value(typed.toStdString());
    }
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return db::Value();
    switch (field.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::BigInt: {
            bool ok = false;
            const qlonglong v = text.toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            return db::Value(static_cast<long long>(v));
        }
        case FieldType::Numeric: {
            auto d = db::Decimal::tryParseGerman(text.toStdString());
            if (!d)
                return std::nullopt;
            try {
                return db::Value(d->rescaled(field.scale));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        case FieldType::Float:
        case FieldType::Double: {
            QString t = text;
            t.remove(QLatin1Char('.'));
            t.replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            const double v = t.toDouble(&ok);
            if (!ok)
                return std::nullopt;
            return db::Value(v);
        }
        case FieldType::Date:
        case FieldType::Timestamp: {
            db::Date d;
            if (!parseGermanDate(text, d))
                return std::nullopt;
            if (field.type == FieldType::Date)
                return db::Value(d);
            return db::Value(db::Timestamp{d, {}});
        }
        case FieldType::Boolean:
            if (text.compare(QStringLiteral("Ja"), Qt::CaseInsensitive) == 0 || text == "1")
                return db::Value(true);
            if (text.compare(QStringLiteral("Nein"), Qt::CaseInsensitive) == 0 || text == "0")
                return db::Value(false);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// ---- FieldLink ----------------------------------------------------------------------

FieldLink::FieldLink(QWidget* editor) : QObject(editor), editor_(editor) {}

void FieldLink::bind(DataSource* source, const QString& field) {
    if (source_) {
        disconnect(source_, nullptr, this, nullptr);
        source_->removeFlush(this);
    }
    source_ = source;
    field_ = field;
    if (source_) {
        source_->addFlush(this, [this] {
            if (flush_ && canModify())
                flush_();
        });
        auto again = [this] {
            // The editor's own write comes back as a row change: its text is already
            // what the user typed (and the cursor must stay where it is).
            if (!writing_)
                emit refreshNeeded();
        };
        connect(source_, &DataSource::reset, this, again);
        connect(source_, &DataSource::currentChanged, this, again);
        connect(source_, &DataSource::rowChanged, this, again);
        connect(source_, &DataSource::readOnlyChanged, this, [this] { emit refreshNeeded(); });
        connect(source_, &DataSource::stateChanged, this, again);
    }
    emit refreshNeeded();
}

const db::FieldDef* FieldLink::fieldDef() const {
    if (!source_)
        return nullptr;
    const db::Dataset& ds = source_->dataset();
    if (!ds.isOpen())
        return nullptr;
    const int i = ds.fieldIndex(field_.toStdString());
    return i < 0 ? nullptr : &ds.fields()[static_cast<size_t>(i)];
}

db::Value FieldLink::value() const {
    if (!fieldDef())
        return {};
    return source_->dataset().value(field_.toStdString());
}

db::Value FieldLink::oldValue() const {
    if (!fieldDef())
        return {};
    return source_->dataset().oldValue(field_.toStdString());
}

bool FieldLink::canModify() const {
    if (readOnly_ || !fieldDef() || source_->isReadOnly())
        return false;
    return source_->autoEdit() || source_->isEditing();
}

void FieldLink::setReadOnly(bool on) {
    readOnly_ = on;
    emit refreshNeeded();
}

bool FieldLink::write(db::Value value) {
    if (!canModify())
        return false;
    writing_ = true;
    try {
        source_->setFieldValue(field_.toStdString(), std::move(value));
    } catch (const std::exception& e) {
        writing_ = false;
        showError(QString::fromUtf8(e.what()), editor_);
        emit refreshNeeded();
        return false;
    }
    writing_ = false;
    return true;
}

// ---- DbEdit ---------------------------------------------------------------------------

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent), link_(new FieldLink(this)) {
    connect(link_, &FieldLink::refreshNeeded, this, &DbEdit::refresh);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (link_->filling())
            return;
        const db::FieldDef* f = link_->fieldDef();
        if (!f)
            return;
        if (auto v = valueFromText(*f, text, link_->oldValue()))
            link_->write(std::move(*v));
    });
    link_->setFlush([this] {
        const db::FieldDef* f = link_->fieldDef();
        if (!f || ui::displayText(link_->value()) == text())
            return;
        auto v = valueFromText(*f, text(), link_->oldValue());
        if (!v)
            invalidText(text(), link_->field());
        if (!(*v == link_->value()))
            link_->write(std::move(*v));
    });
    refresh();
}

void DbEdit::bind(DataSource* source, const QString& field) {
    link_->bind(source, field);
}

void DbEdit::setFieldReadOnly(bool on) {
    link_->setReadOnly(on);
}

void DbEdit::refresh() {
    FillGuard g(*link_);
    setReadOnly(!link_->canModify());
    const db::FieldDef* f = link_->fieldDef();
    setMaxLength(f && (f->type == FieldType::VarChar || f->type == FieldType::Char) && f->length > 0
                     ? f->length
                     : 32767);
    const QString shown = ui::displayText(link_->value());
    if (text() != shown)
        setText(shown);
}

void DbEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    refresh();  // text that was no valid value gives way to the field's value
}

// ---- DbDateEdit -------------------------------------------------------------------------

DbDateEdit::DbDateEdit(QWidget* parent) : QLineEdit(parent), link_(new FieldLink(this)) {
    setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    setMaxLength(10);
    connect(link_, &FieldLink::refreshNeeded, this, &DbDateEdit::refresh);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (link_->filling())
            return;
        const db::FieldDef* f = link_->fieldDef();
        if (!f)
            return;
        if (text.trimmed().isEmpty()) {
            link_->write(db::Value());
            return;
        }
        // Only a date with its full year is written while typing: "1.2.19" may be on
        // its way to "1.2.1953". Short years are completed when the field is left.
        const QStringList parts = text.trimmed().split(QLatin1Char('.'));
        if (parts.size() == 3 && parts[2].size() == 4)
            if (auto v = valueFromText(*f, text, link_->oldValue()))
                link_->write(std::move(*v));
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (link_->filling() || !link_->canModify())
            return;
        const db::FieldDef* f = link_->fieldDef();
        if (!f || text().trimmed().isEmpty())
            return;
        // "1.2.24" completes to 01.02.2024 when the field is left.
        if (auto v = valueFromText(*f, text(), link_->oldValue()))
            if (!(*v == link_->value()))
                link_->write(std::move(*v));
    });
    link_->setFlush([this] {
        const db::FieldDef* f = link_->fieldDef();
        if (!f)
            return;
        auto v = valueFromText(*f, text(), link_->oldValue());
        if (!v)
            throw std::runtime_error(
                QStringLiteral("\"%1\" ist kein gültiges Datum.").arg(text()).toStdString());
        if (!(*v == link_->value()))
            link_->write(std::move(*v));
    });
    refresh();
}

void DbDateEdit::bind(DataSource* source, const QString& field) {
    link_->bind(source, field);
}

void DbDateEdit::setFieldReadOnly(bool on) {
    link_->setReadOnly(on);
}

void DbDateEdit::refresh() {
    FillGuard g(*link_);
    setReadOnly(!link_->canModify());
    const db::Value v = link_->value();
    QString shown;
    if (v.isDate())
        shown = QString::fromStdString(v.asDate().toGerman());
    else if (v.isTimestamp())
        shown = QString::fromStdString(v.asTimestamp().date.toGerman());
    if (text() != shown)
        setText(shown);
}

void DbDateEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    refresh();
}

// ---- DbLookupCombo ----------------------------------------------------------------------

DbLookupCombo::DbLookupCombo(QWidget* parent) : QComboBox(parent), link_(new FieldLink(this)) {
    setEditable(false);
    connect(link_, &FieldLink::refreshNeeded, this, &DbLookupCombo::refresh);
    // activated: only the user's choices, not the filling.
    connect(this, &QComboBox::activated, this, [this](int) {
        if (link_->filling())
            return;
        const db::Value key = currentKey();
        if (!(key == link_->value()) && !link_->write(key))
            refresh();
    });
    refresh();
}

void DbLookupCombo::bind(DataSource* source, const QString& field) {
    link_->bind(source, field);
}

void DbLookupCombo::setFieldReadOnly(bool on) {
    link_->setReadOnly(on);
}

void DbLookupCombo::setItems(std::vector<std::pair<db::Value, QString>> items) {
    if (list_)
        disconnect(list_, nullptr, this, nullptr);
    list_ = nullptr;
    items_ = std::move(items);
    fillItems();
}

void DbLookupCombo::setListSource(DataSource* list, const QString& keyField,
                                  const QString& displayField) {
    if (list_)
        disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    keyField_ = keyField;
    displayField_ = displayField;
    if (list_) {
        connect(list_, &DataSource::reset, this, &DbLookupCombo::reloadList);
        connect(list_, &DataSource::rowChanged, this, &DbLookupCombo::reloadList);
    }
    reloadList();
}

void DbLookupCombo::reloadList() {
    items_.clear();
    if (list_) {
        const db::Dataset& ds = list_->dataset();
        const int k = ds.isOpen() ? ds.fieldIndex(keyField_.toStdString()) : -1;
        const int d = ds.isOpen() ? ds.fieldIndex(displayField_.toStdString()) : -1;
        if (k >= 0 && d >= 0)
            for (const auto& row : ds.rows())
                items_.emplace_back(row[static_cast<size_t>(k)],
                                    ui::displayText(row[static_cast<size_t>(d)]));
    }
    fillItems();
}

void DbLookupCombo::setAllowNull(bool on) {
    allowNull_ = on;
    fillItems();
}

void DbLookupCombo::fillItems() {
    FillGuard g(*link_);
    clear();
    if (allowNull_)
        addItem(QString());
    for (const auto& [key, text] : items_)
        addItem(text);
    refresh();
}

db::Value DbLookupCombo::currentKey() const {
    int i = currentIndex() - (allowNull_ ? 1 : 0);
    if (i < 0 || i >= static_cast<int>(items_.size()))
        return {};
    return items_[static_cast<size_t>(i)].first;
}

void DbLookupCombo::refresh() {
    FillGuard g(*link_);
    setEnabled(link_->canModify());
    const db::Value v = link_->value();
    int index = -1;
    if (v.isNull()) {
        index = allowNull_ ? 0 : -1;
    } else {
        for (size_t i = 0; i < items_.size(); ++i)
            if (!items_[i].first.isNull() && items_[i].first == v) {
                index = static_cast<int>(i) + (allowNull_ ? 1 : 0);
                break;
            }
    }
    setCurrentIndex(index);
}

// ---- DbCheckBox ---------------------------------------------------------------------------

DbCheckBox::DbCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent), link_(new FieldLink(this)) {
    connect(link_, &FieldLink::refreshNeeded, this, &DbCheckBox::refresh);
    // clicked: the user's toggles only.
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        if (link_->filling())
            return;
        if (!link_->write(checked ? checkedValue() : uncheckedValue()))
            refresh();
    });
    refresh();
}

void DbCheckBox::bind(DataSource* source, const QString& field) {
    link_->bind(source, field);
}

void DbCheckBox::setFieldReadOnly(bool on) {
    link_->setReadOnly(on);
}

void DbCheckBox::setValues(db::Value checked, db::Value unchecked) {
    values_ = std::make_pair(std::move(checked), std::move(unchecked));
    refresh();
}

db::Value DbCheckBox::checkedValue() const {
    if (values_)
        return values_->first;
    const db::FieldDef* f = link_->fieldDef();
    return f && f->type == FieldType::Boolean ? db::Value(true) : db::Value(1);
}

db::Value DbCheckBox::uncheckedValue() const {
    if (values_)
        return values_->second;
    const db::FieldDef* f = link_->fieldDef();
    return f && f->type == FieldType::Boolean ? db::Value(false) : db::Value(0);
}

void DbCheckBox::refresh() {
    FillGuard g(*link_);
    setEnabled(link_->canModify());
    const db::Value v = link_->value();
    setChecked(!v.isNull() && v == checkedValue());
}

// ---- DbMemo -----------------------------------------------------------------------------

DbMemo::DbMemo(QWidget* parent) : QPlainTextEdit(parent), link_(new FieldLink(this)) {
    connect(link_, &FieldLink::refreshNeeded, this, &DbMemo::refresh);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (link_->filling() || !link_->canModify())
            return;
        const db::FieldDef* f = link_->fieldDef();
        if (!f)
            return;
        if (auto v = valueFromText(*f, toPlainText(), link_->oldValue()))
            link_->write(std::move(*v));
    });
    refresh();
}

void DbMemo::bind(DataSource* source, const QString& field) {
    link_->bind(source, field);
}

void DbMemo::setFieldReadOnly(bool on) {
    link_->setReadOnly(on);
}

void DbMemo::refresh() {
    FillGuard g(*link_);
    setReadOnly(!link_->canModify());
    const QString shown = ui::displayText(link_->value());
    if (toPlainText() != shown)
        setPlainText(shown);
}

}  // namespace ymo::ui
