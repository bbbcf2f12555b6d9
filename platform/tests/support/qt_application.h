#pragma once
// One QApplication for a test program's widget tests (offscreen platform), and a bounded wait on
// its event loop. Header only: the programs with widgets bring Qt.
#include <QApplication>
#include <QElapsedTimer>

#include <functional>

namespace testenv {

// Never destroyed: Qt makes some of its process-wide objects only after the application (input
// devices, when a dialog first runs), and those go before a static application would at exit.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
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

}  // namespace testenv
