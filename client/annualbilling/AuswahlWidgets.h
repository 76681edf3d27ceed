#pragma once
// The two parts the district, federation and pass billing windows share: the
// selection list of clubs or districts (the check column lives only here) and the
// grid of the extra articles every invoice of a billing kind receives.

#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "client/annualbilling/Abrechnungshilfen.h"
#include "client/annualbilling/PassAbrechnung.h"

class QAction;
class QLabel;
class QTableWidget;
class QToolBar;

namespace ymo::db {
class Connection;
}

namespace ymo::client::hauptmeldung {

// A tool bar fixed in place with these actions (object name, caption).
QToolBar* werkzeugLeiste(QWidget* parent,
                         std::initializer_list<std::pair<const char*, QString>> aktionen);

class AuswahlListe : public QWidget {
    Q_OBJECT
  public:
    // `leer`: the text shown when there are no rows.
    AuswahlListe(const QString& leer, const QStringList& spalten, QWidget* parent = nullptr);

    // New rows, every one selected.
    void setZeilen(std::vector<AuswahlZeile> zeilen);
    const std::vector<AuswahlZeile>& zeilen() const { return zeilen_; }
    bool leer() const { return zeilen_.empty(); }
    bool ausgewaehlt(int row) const;
    // The selected ids in list order, comma-separated.
    std::string getAuswahlListe() const;
    std::vector<int> auswahlIds() const;

    QTableWidget* tabelle() const { return tab_; }
    QAction* acAlle() const { return acAlle_; }
    QAction* acKeine() const { return acKeine_; }
    QAction* acUmkehren() const { return acUmkehren_; }

  private:
    void setzeAlle(int wie);  // 1 all, 0 none, -1 flip
    std::vector<AuswahlZeile> zeilen_;
    QTableWidget* tab_;
    QLabel* leerText_;
    QAction *acAlle_, *acKeine_, *acUmkehren_;
};

class ZusatzArtikelListe : public QWidget {
    Q_OBJECT
  public:
    // Billing kind 0 (members: per club, per first, per second member) or 1 (passes:
    // per club, per pass).
    ZusatzArtikelListe(db::Connection& c, int abrechnungsTyp, QWidget* parent = nullptr);

    void laden();
    // Stores an edit still open; true when nothing is left unstored.
    bool speichernFallsGeaendert();
    bool bearbeitet() const { return bearbeiten_; }
    const std::vector<ZusatzArtikel>& zeilen() const { return zeilen_; }

    // Picks an article; 0 when nothing was chosen. The window sets the article picker.
    std::function<int()> artikelWaehlen;
    std::function<bool(const QString&)> frage;

    QTableWidget* tabelle() const { return tab_; }
    QAction* aktion(const char* name) const;

  private:
    void zeigen();
    void einfuegen();
    void loeschen();
    db::Connection& c_;
    int typ_;
    std::vector<ZusatzArtikel> zeilen_;
    bool bearbeiten_ = false;
    QTableWidget* tab_;
    QLabel* leerText_;
    QToolBar* leiste_;
};

}  // namespace ymo::client::hauptmeldung
