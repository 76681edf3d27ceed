#pragma once
// The user-interface services of the running client on Qt: German message boxes,
// the system beep, key states and event pumping.
//
// With YMO_UNATTENDED=1 in the environment (automated runs without anybody at the
// screen) message boxes are not shown; every message also goes to stderr so that
// logs of such runs keep it.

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

}  // namespace ymo::client
