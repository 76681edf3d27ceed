#pragma once
// The billing windows of districts and the federation: the district's member billing
// of its clubs (TfrGauMeldung), the federation's of its districts
// (TfrDORVBeitragsAbrechnung) and the pass billing (TfrPassAbrechnung).

#include <QString>
#include <functional>

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type

#include "platform/ui/Form.h"

class QDateEdit;
class QLineEdit;
class QPushButton;

namespace ymo::client {
class Tdm1;
class TdmFRPrint;
}  // namespace ymo::client

namespace ymo::client::hauptmeldung {

class AuswahlListe;
class ZusatzArtikelListe;

// What the billing windows tell the user and ask; tests replace them.
struct Dialoge {
    std::function<void(const QString&)> meldung;
    std::function<void(const QString&)> fehler;
    std::function<bool(const QString&)> frage;
    std::function<int()> artikelWaehlen;
};

class TfrGauMeldung : public ui::Form {
    Q_OBJECT
  public:
    TfrGauMeldung(Tdm1& dm, TdmFRPrint* druck, QWidget* parent = nullptr);

    Dialoge dialoge;
    QLineEdit* teJahr() const { return teJahr_; }
    AuswahlListe* vereine() const { return vereine_; }
    ZusatzArtikelListe* artikel() const { return artikel_; }
    QPushButton* btVorschau() const { return btVorschau_; }
    QPushButton* btRechnungen() const { return btRechnungen_; }
    // The year the club list shows.
    int listenJahr() const { return listenJahr_; }

  private:
    void jahrGeaendert();
    void laden();
    void starten(bool rechnungen);
    Tdm1& dm_;
    TdmFRPrint* druck_;
    QLineEdit* teJahr_;
    AuswahlListe* vereine_;
    ZusatzArtikelListe* artikel_;
    QPushButton *btVorschau_, *btRechnungen_;
    int listenJahr_ = 0;
};

class TfrDORVBeitragsAbrechnung : public ui::Form {
    Q_OBJECT
  public:
    TfrDORVBeitragsAbrechnung(Tdm1& dm, TdmFRPrint* druck, QWidget* parent = nullptr);

    Dialoge dialoge;
    QDateEdit* deDatum() const { return deDatum_; }
    AuswahlListe* gaue() const { return gaue_; }
    QPushButton* btVorschau() const { return btVorschau_; }
    QPushButton* btUebernehmen() const { return btUebernehmen_; }
    int listenJahr() const { return listenJahr_; }

  private:
    void laden(int jahr);
    void starten(bool abrechnen);
    Tdm1& dm_;
    TdmFRPrint* druck_;
    QDateEdit* deDatum_;
    AuswahlListe* gaue_;
    QPushButton *btVorschau_, *btUebernehmen_;
    int listenJahr_ = 0;
};

class TfrPassAbrechnung : public ui::Form {
    Q_OBJECT
  public:
    TfrPassAbrechnung(Tdm1& dm, QWidget* parent = nullptr);

    Dialoge dialoge;
    AuswahlListe* auswahl() const { return auswahl_; }
    ZusatzArtikelListe* artikel() const { return artikel_; }
    QPushButton* btUebernehmen() const { return btUebernehmen_; }

  private:
    void uebernehmen();
    Tdm1& dm_;
    AuswahlListe* auswahl_;
    ZusatzArtikelListe* artikel_;
    QPushButton* btUebernehmen_;
};

}  // namespace ymo::client::hauptmeldung
