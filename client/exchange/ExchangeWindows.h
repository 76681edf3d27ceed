#pragma once
// Connects the transfer dialogs to the main window's actions "Daten senden" and
// "Daten abholen" (and the closing question's send), and the message templates to
// "Nachrichtenvorlagen".

#include <filesystem>
#include <functional>
#include <memory>

#include "client/exchange/TransferLauf.h"

class QWidget;

namespace ymo::report {
class Report;
}

namespace ymo::client {
class Tdm1;
class TfrMain;
}  // namespace ymo::client

namespace ymo::exchange {

// The running client's side of a transfer: its shared connection, level, district,
// anonymised flag, exchange controller, update test and message boxes over `owner`.
TransferUmgebung ClientTransferUmgebung(ymo::client::Tdm1& dm, QWidget* owner);

// The design mode of the send and receive protocols: with Ctrl and Alt held the user
// is asked "DesignMode"; on Yes the template workbench shows the report (a changed
// template is kept as `variante`) and true says that no PDF is to be written.
bool ProtokollImEntwurf(ymo::report::Report& report, const std::filesystem::path& variante);

// What the upload dialog's "Abrechnungsvorschau" runs, with the dialog as owner; set
// by the module that builds the club's billing preview.
void SetAbrechnungsvorschau(std::function<void(QWidget* dialog)> vorschau);

// `autoImport` is what "Daten abholen" runs when packages arrived (the import pool's).
void RegisterExchangeWindows(ymo::client::TfrMain& main, ymo::client::Tdm1& dm,
                             std::function<void()> autoImport = {});

}  // namespace ymo::exchange
