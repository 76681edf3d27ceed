#pragma once
// The message windows in the running client: the main window's "Nachrichtenvorlagen"
// and the entry points of the import pool ("Übersicht", "Vorlage" and the pass
// release dialog).

#include <memory>
#include <optional>
#include <string>

#include "client/exchange/TfrNachrichten.h"
#include "client/exchange/TfrPassFreigabe.h"

class QWidget;

namespace ymo::client {
class Tdm1;
class TfrMain;
}  // namespace ymo::client

namespace ymo::exchange {

void RegisterNachrichtenWindows(ymo::client::TfrMain& main, ymo::client::Tdm1& dm);

// The running client's side of the message window, its boxes over `owner`.
NachrichtenUmgebung ClientNachrichtenUmgebung(ymo::client::Tdm1& dm, QWidget* owner);

// The message window, modal over `owner`.
void NachrichtenUebersicht(ymo::client::Tdm1& dm, QWidget* owner);

// The template picker over the current row of `query` with the record text above it;
// the message as the user left it after "Nachricht speichern", nothing when the picker
// was closed otherwise.
std::optional<std::string> NachrichtAusVorlage(ymo::client::Tdm1& dm, QWidget* owner,
                                               const ymo::db::Dataset* query,
                                               const std::string& recordText);

// The pass release dialog of the import pool, one instance for the life of its
// window.
std::unique_ptr<TfrPassFreigabe> PassFreigabeDialog(ymo::client::Tdm1& dm, QWidget* owner);

}  // namespace ymo::exchange
