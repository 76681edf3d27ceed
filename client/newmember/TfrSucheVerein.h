#pragma once
// "Suchen nach Name oder Nr.:" - finds a club by number or name and hands it back.

#include <QDialog>
#include <optional>

#include "client/newmember/VereinSuche.h"

class QLineEdit;
class QTableWidget;
class QPushButton;

namespace ymo::client::neumitglied {

class TfrSucheVerein : public QDialog {
    Q_OBJECT
  public:
    TfrSucheVerein(db::Connection& conn, QWidget* owner = nullptr);

    // Puts the text into the search field and runs the search.
    void suche(const QString& text);
    // The current row; VereinID -1 and empty texts on an empty list.
    int VereinID() const;
    QString VereinNr() const;
    QString Vereinname() const;

    QLineEdit* teSuche() const { return teSuche_; }
    QTableWidget* grid() const { return grid_; }
    QPushButton* btUebernehmen() const { return btUebernehmen_; }
    const std::vector<TVereinTreffer>& treffer() const { return treffer_; }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    db::Connection& conn_;
    QLineEdit* teSuche_;
    QTableWidget* grid_;
    QPushButton *btUebernehmen_, *btAbbrechen_;
    std::vector<TVereinTreffer> treffer_;
};

// The search for a text as the wizard runs it: exactly one hit is taken without a
// dialog; otherwise the dialog is shown (`zeigen`: modal by default) and its current
// row is the result when it ends with OK. No result when cancelled.
using TDialogZeigen = std::function<bool(QDialog&)>;
std::optional<TVereinTreffer> VereinSuchen(db::Connection& conn, const QString& text,
                                           QWidget* owner, const TDialogZeigen& zeigen = {});

}  // namespace ymo::client::neumitglied
