#pragma once
// The shooter's pass card as it will look when produced: holder, first club, pass
// number, birth date, production month and up to eight second-club entries.

#include <QFrame>
#include <optional>

#include "platform/db/Value.h"

class QLabel;

namespace ymo::db {
class Dataset;
}

namespace ymo::client::members {

class TfraSchuetzenausweis : public QFrame {
    Q_OBJECT
  public:
    explicit TfraSchuetzenausweis(QWidget* owner = nullptr);

    // `zve` may be null: both entry blocks are emptied then.
    void setData(const QString& Namen, const QString& Verein, const QString& Passnummer,
                 const std::optional<db::Date>& Geburtsdatum,
                 const std::optional<db::Date>& Produktionsdatum, db::Dataset* zve);
    // Entries from the fields DISZIPLINNR and VEREINNR; null empties both blocks, a
    // closed data set changes nothing. The data set is left on its first row.
    void setZVE(db::Dataset* zve);

    QLabel* lbNamen() const { return lbNamen_; }
    QLabel* lbVerein() const { return lbVerein_; }
    QLabel* lbPassnummer() const { return lbPassnummer_; }
    QLabel* lbGeburtsdatum() const { return lbGeburtsdatum_; }
    QLabel* lbProduktion() const { return lbProduktion_; }
    QLabel* lbZVE1() const { return lbZVE1_; }
    QLabel* lbZVE2() const { return lbZVE2_; }

  private:
    QLabel *lbNamen_, *lbVerein_, *lbPassnummer_, *lbGeburtsdatum_, *lbProduktion_, *lbZVE1_,
        *lbZVE2_;
};

}  // namespace ymo::client::members
