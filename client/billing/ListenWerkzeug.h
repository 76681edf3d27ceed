#pragma once
// What the billing list windows share: the record tool bar whose delete asks the
// billing question (and can be refused before asking), and the way a refusal or an
// error reaches the user.

#include <QString>
#include <functional>

class QToolBar;
class QWidget;

namespace ymo::ui {
class Navigator;
}

namespace ymo::client::billing {

// Runs `f`; a TAblehnung is shown as a warning, any other error as an error box.
// False when something was refused or failed.
bool Melde(QWidget* parent, const std::function<void()>& f);

struct LoeschRegeln {
    // False: the delete is refused silently (seed rows), nothing asked.
    std::function<bool()> darf;
    // Deletes the current row (may throw TAblehnung).
    std::function<void()> loesche;
    // Called after a delete so the widgets catch up.
    std::function<void()> danach;
};

// A window's fixed tool bar that starts with "Beenden", which closes the window;
// the window adds its own actions behind it and places the bar.
QToolBar* BeendenLeiste(QWidget* fenster);

// "Einfügen", "Löschen", "Bearbeiten", "Übernehmen", "Abbrechen", "Aktualisieren" (and
// first/previous/next/last with `navigation`), fixed in place. `bearbeiten`, when set,
// decides whether an edit may start (a refusal cancels it silently).
QToolBar* DatensatzLeiste(ui::Navigator* nav, const LoeschRegeln& loeschen, QWidget* parent,
                          bool navigation = false, std::function<bool()> bearbeiten = {});

// The help box on the right of a window: a short text, and the long one after
// "Kurz-/Langform".
QWidget* HilfeBox(const QString& kurz, const QString& lang, QWidget* parent);

}  // namespace ymo::client::billing
