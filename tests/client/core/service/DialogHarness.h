#pragma once
// What the offscreen tests of the first-start and service dialogs share: one
// application object, the message boxes recorded instead of shown, and a way to act
// on the modal dialog that a click opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/VitLibXE.h"

namespace ymo::client::test {

class QtEnvironment : public ::testing::Environment {
  public:
    QApplication& app() {
        static int argc = 1;
        static char name[] = "test_client_service";
        static char* argv[] = {name, nullptr};
        if (!app_)
            app_ = std::make_unique<QApplication>(argc, argv);
        return *app_;
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};

// Registered before the tests run, so the application goes before the program's
// own statics are torn down.
inline QtEnvironment* const qtEnvironment =
    static_cast<QtEnvironment*>(::testing::AddGlobalTestEnvironment(new QtEnvironment));

inline QApplication& qtApp() {
    return qtEnvironment->app();
}

// Message boxes of the helpers, recorded instead of shown.
struct RecordingUi : UiServices {
    std::vector<std::string> messages;
    void beep(int) override {}
    void message(const std::string& text) override { messages.push_back(text); }
    void processEvents() override { QApplication::processEvents(); }
    RecordingUi() { setUiServices(this); }
    ~RecordingUi() override { setUiServices(nullptr); }
};

// Runs `act` on the modal dialog of type T as soon as one is open (the caller then
// starts what opens it); a dialog that never comes fails the test.
template <class T>
void whenModal(std::function<void(T&)> act) {
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, tries, poll] {
        if (auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(*dlg);
            return;
        }
        if (++*tries > 600) {
            ADD_FAILURE() << "the expected dialog did not open";
            return;
        }
        QTimer::singleShot(50, *poll);
    };
    QTimer::singleShot(0, *poll);
}

}  // namespace ymo::client::test
