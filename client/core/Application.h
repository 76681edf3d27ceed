#pragma once
// What the client's modules share of the running application: the request to
// terminate and the way messages reach the user. Non-GUI code never opens a
// window itself; the program installs the real dialogs, tests install recorders.

#include <functional>
#include <string>

namespace ymo::client {

enum class ModalResult { None, Ok, Cancel };

class Application {
public:
    // Start-up failures request termination; modules created later look at it
    // before they touch the database.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // A plain message box with the information beep.
    std::function<void(const std::string&)> showMessage = [](const std::string&) {};

private:
    bool terminated_ = false;
};

}  // namespace ymo::client
