#pragma once
// One QApplication for the widget tests of this program (offscreen platform).
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace programtest {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "controller_program_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done` holds or the bound passes; the result of `done`.
inline bool processEventsUntil(const std::function<bool()>& done, int boundMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace programtest
