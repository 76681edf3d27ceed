#pragma once
// One QApplication for this test program: its windows need widgets, its prints fonts.

#include <QApplication>

namespace ymo::client::belege {

inline QApplication& widgetApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: its destruction at exit would run after Qt's plugins are gone.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

}  // namespace ymo::client::belege
