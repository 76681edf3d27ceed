#pragma once
// The user-interface services of the running client on Qt: German message boxes,
// the system beep, key states and event pumping.
//
// With YMO_UNATTENDED=1 in the environment (automated runs without anybody at the
// screen) message boxes are not shown; every message also goes to stderr so that
// logs of such runs keep it.

#include <filesystem>
#include <functional>
#include <string>

#include "client/core/VitLibXE.h"

namespace ymo::client {

class QtUiServices : public UiServices {
  public:
    QtUiServices();
    void beep(int kind) override;
    void message(const std::string& text) override;
    bool ctrlDown() override;
    bool altDown() override;
    void processEvents() override;
    // A Yes/No question ("Ja"/"Nein"); unattended runs answer No.
    bool askYesNo(const std::string& question);

    bool unattended() const { return unattended_; }

  private:
    bool unattended_;
};

// The message when no program of the desktop can show a folder: where it lies.
std::string OrdnerNichtAnzeigbar(const std::filesystem::path& dir);

// Shows a folder in the desktop's file manager (xdg-open) without waiting for it.
// When no program can show it (none installed, or the one found fails), `fehlt`
// receives OrdnerNichtAnzeigbar's text, later, from the event loop.
void ZeigeOrdner(const std::filesystem::path& dir,
                 std::function<void(const std::string& text)> fehlt);

}  // namespace ymo::client
