#pragma once
// One QGuiApplication per test program, for tests that lay out text or write PDFs
// (fonts are needed, a display is not: the test main selects the offscreen platform).

#include <QGuiApplication>

namespace ymo::test {

inline QGuiApplication& guiApp() {
    static int argc = 1;
    static char name[] = "ymo_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: its destruction at exit would run after Qt's plugins are gone.
    static QGuiApplication* a = new QGuiApplication(argc, argv);
    return *a;
}

}  // namespace ymo::test
