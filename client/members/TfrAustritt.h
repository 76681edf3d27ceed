#pragma once
// The modal dialog of "Austritt": exit date (preset with today), date of death and
// the reason for leaving, checked before the editor writes them.

#include <QDialog>
#include <cstdint>
#include <optional>

#include "client/members/Austritt.h"
#include "platform/db/Connection.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ymo::client::members {

class TfrAustritt : public QDialog {
    Q_OBJECT
  public:
    TfrAustritt(db::Connection& c, const db::Date& heute, QWidget* owner = nullptr);

    void setMitgliedschaftID(std::int64_t id) { fMitgliedschaftID = id; }
    // After OK; an empty date field gives no date.
    const std::optional<db::Date>& Austritt() const { return eingabe_.Austritt; }
    const std::optional<db::Date>& Verstorben() const { return eingabe_.Verstorben; }
    const std::string& Grund() const { return eingabe_.Grund; }
    const TAustrittsEingabe& Eingabe() const { return eingabe_; }

    // The question of the checks; default a Yes/No message box.
    void setFrage(TFrage f) { frage_ = std::move(f); }

    QLineEdit* edAustritt() const { return edAustritt_; }
    QLineEdit* edVerstorben() const { return edVerstorben_; }
    QPlainTextEdit* meGrund() const { return meGrund_; }
    QPushButton* btnUebernehmen() const { return btnUebernehmen_; }

  private:
    void uebernehmen();

    db::Connection& c_;
    db::Date heute_;
    std::int64_t fMitgliedschaftID = -1;
    TAustrittsEingabe eingabe_;
    TFrage frage_;
    QLineEdit *edAustritt_, *edVerstorben_;
    QPlainTextEdit* meGrund_;
    QPushButton* btnUebernehmen_;
};

}  // namespace ymo::client::members
