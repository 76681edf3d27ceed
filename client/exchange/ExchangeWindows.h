#pragma once
// Connects the transfer dialogs to the main window's actions "Daten senden" and
// "Daten abholen" (and the closing question's send), and the message templates to
// "Nachrichtenvorlagen".

#include <functional>
#include <memory>

#include "client/exchange/TransferLauf.h"

class QWidget;

namespace ymo::client {
class Tdm1;
class TfrMain;
}  // namespace ymo::client

namespace ymo::exchange {

// The running client's side of a transfer: its shared connection, level, district,
// anonymised flag, exchange controller, update test and message boxes over `owner`.
TransferUmgebung ClientTransferUmgebung(ymo::client::Tdm1& dm, QWidget* owner);

// What the upload dialog's "Abrechnungsvorschau" runs, with the dialog as owner; set
// by the module that builds the club's billing preview.
void SetAbrechnungsvorschau(std::function<void(QWidget* dialog)> vorschau);

// `autoImport` is what "Daten abholen" runs when packages arrived (the import pool's).
void RegisterExchangeWindows(ymo::client::TfrMain& main, ymo::client::Tdm1& dm,
                             std::function<void()> autoImport = {});

}  // namespace ymo::exchange
