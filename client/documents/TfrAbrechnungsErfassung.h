#pragma once
// The club billing run as an MDI child: the runs, their unbilled members and each
// member's entries, and the actions the installation's billing method offers.
// The work is done by Mitgliederabrechnung.

#include <QLabel>
#include <QMdiSubWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/documents/Mitgliederabrechnung.h"
#include "platform/ui/Form.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::belege {

class TfrAbrechnungsErfassung : public ui::Form {
    Q_OBJECT
  public:
    // What "Einfügen" asks: year, member types ("0,3") and text; nothing for Cancel.
    struct NeuerLauf {
        int jahr = 0;
        std::string typen, bezeichnung;
    };
    using Auswahl = std::function<std::optional<NeuerLauf>()>;

    TfrAbrechnungsErfassung(Tdm1& dm, QWidget* parent = nullptr,
                            ui::FormStyle style = ui::FormStyle::MdiChild);
    ~TfrAbrechnungsErfassung() override;

    // The selection dialog by default; tests give their answer.
    void setAuswahl(Auswahl a) { auswahl_ = std::move(a); }

    void acEinfuegen();
    void acAktualisieren();
    void acVorschau();
    void acEchtlauf();
    void acRechnungErstellen();
    void acAbgerechnetMarkieren();
    void acLoeschen();

    // The window's state, for tests and the probe.
    int laufAnzahl() const { return static_cast<int>(laeufe_.size()); }
    std::optional<int> aktuellerLauf() const;
    void laufWaehlen(int index);
    QLabel* zaehler() const { return zaehler_; }
    QTableWidget* mitglieder() const { return mitglieder_; }
    QTableWidget* eintraege() const { return eintraege_; }
    QLineEdit* suche() const { return suche_; }
    QPushButton* knopf(const QString& text) const;
    const std::string& letzteMeldung() const { return meldung_; }

  private:
    void ladeLaeufe(std::optional<int> waehlen = {});
    void ladeMitglieder();
    void ladeEintraege();
    void sichtbarNachMethode();
    void melde(const std::string& text, bool fehler = false);
    void ausfuehren(const std::function<void()>& f);
    bool vorschauDrucken(int lauf, const std::string& job);

    Tdm1& dm_;
    Mitgliederabrechnung abr_;
    Auswahl auswahl_;
    struct Lauf {
        int id = 0, jahr = 0;
        std::string typen, bezeichnung;
        std::optional<int> paket;
    };
    std::vector<Lauf> laeufe_;
    int index_ = -1;
    std::vector<MitgliedZeile> mitgliederZeilen_;
    std::vector<EintragZeile> eintragZeilen_;
    bool fuellt_ = false;
    std::string meldung_;

    QLabel *zaehler_, *typen_, *paket_, *jahr_, *zweck_;
    QTableWidget *mitglieder_, *eintraege_;
    QLineEdit* suche_;
    std::vector<QPushButton*> knoepfe_;
    QWidget *pane2_, *pane3_;
};

}  // namespace ymo::client::belege
