#pragma once
// The shared data module's form fillers on Qt widgets: the forms hand their town
// combo box and their interest list to Tdm1 through these adapters.

#include <QComboBox>
#include <QListWidget>
#include <QString>

#include "client/core/Tdm1.h"

namespace ymo::client {

// Town combo box of an address: items carry the postcode as their data.
class QtPlzOrtCombo : public Tdm1::PlzOrtTarget {
  public:
    explicit QtPlzOrtCombo(QComboBox& cb) : cb_(cb) {}
    void clearItems() override { cb_.clear(); }
    void addItem(const std::string& ort, int plz) override {
        cb_.addItem(QString::fromStdString(ort), plz);
    }
    void setText(const std::string& ort) override {
        if (cb_.isEditable())
            cb_.setEditText(QString::fromStdString(ort));
        else
            cb_.setCurrentIndex(cb_.findText(QString::fromStdString(ort)));
    }
    void focusAndDropDown() override {
        cb_.setFocus();
        cb_.showPopup();
    }

  private:
    QComboBox& cb_;
};

// A check list of interests: one checkable item per type, its bit as item data.
class QtCheckList : public Tdm1::CheckListTarget {
  public:
    explicit QtCheckList(QListWidget& list) : list_(list) {}
    void addItem(const std::string& text, int bitmaske, bool enabled) override {
        auto* item = new QListWidgetItem(QString::fromStdString(text), &list_);
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        if (enabled)
            flags |= Qt::ItemIsEnabled;
        item->setFlags(flags);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, bitmaske);
    }

  private:
    QListWidget& list_;
};

}  // namespace ymo::client
