// ZephManager: the image manager program.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "manager/image/image.h"
#include "manager/image/tiff_memory.h"
#include "manager/program/core/instance_link.h"
#include "manager/program/core/manager_log.h"
#include "manager/program/core/manager_strings.h"
#include "manager/program/main_frame.h"
#include "platform/profile.h"

using namespace manager;

namespace {

// Read end, then write end. Global because a signal handler receives no context of its own.
int g_signalPipe[2] = {-1, -1};
// Null before the main frame exists and again after the event loop ends, so users must test it.
program::MainFrame* g_frame = nullptr;

// Runs in signal context, where write() is allowed but Qt calls are not. The result can be
// ignored: if the pipe is full, unread bytes are already there to wake the notifier.
void onSignal(int) {
    const char byte = 1;
    // Only the pipe is touched here; the window closes on its own thread.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the program as its close command does.
void closeOnSignals(QObject* owner) {
    // O_NONBLOCK keeps the handler from hanging on a full pipe and lets the draining loop below
    // end once the pipe is empty. If no pipe can be made, both signals keep their default action.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char drained[16];
        // Emptied completely, so several signals in a row lead to one close and the notifier does
        // not fire again for old bytes.
        while (::read(g_signalPipe[0], drained, sizeof drained) > 0) {
        }
        app::WriteLog(app::kLogInfo, "closing on a signal");
        if (g_frame) g_frame->close();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The socket name of the one manager per user; the object prefix keeps parallel tests apart.
QString instanceName() {
    const char* prefix = std::getenv("ZEPH_OBJECT_PREFIX");
    return QString::fromUtf8(prefix != nullptr ? prefix : "") + "ZephManager.exe";
}

// The command line without the program's name; a path is made whole here, since the running
// manager has another current folder.
QString commandLineArguments(const QStringList& arguments) {
    // A single argument that names an existing file is made absolute; anything else is passed on
    // as typed, joined by spaces.
    QStringList rest = arguments.mid(1);
    if (rest.size() == 1 && QFileInfo::exists(app::CommandLinePath(rest.first())))
        rest.first() = QFileInfo(app::CommandLinePath(rest.first())).absoluteFilePath();
    return rest.join(' ');
}

// Logs at once but shows the message from the event loop, so no box opens in the middle of the
// image operation that failed. The text is captured by value because the timer outlives this call.
void reportOutOfMemory(uint32_t stringId) {
    const std::string message = app::LoadManagerString(stringId);
    app::WriteLog(app::kLogError, message);
    if (g_frame) QTimer::singleShot(0, g_frame, [message] { g_frame->ShowMessage(message, false); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName("ZephManager");
    // The log opens before the instance check, which may have a failure to write.
    const app::ManagerFolders folders = app::ResolveManagerFolders();
    app::managerLog().Open(folders.LogFile(), folders.SettingsFile());

    const QString arguments = commandLineArguments(application.arguments());
    app::InstanceLink instance(instanceName());
    // Decided before any window is made, so a start that hands its arguments over ends without
    // showing one.
    switch (instance.claim(arguments)) {
    case app::InstanceLink::Result::HandedOver: return 0;
    case app::InstanceLink::Result::Failed:
        // A later start never shows a window: it says why in the log and ends.
        app::WriteLog(app::kLogError, "a second start could not hand over its command line: " +
                                          instance.errorText().toStdString());
        return 1;
    case app::InstanceLink::Result::First: break;
    }

    // The OSLanguage setting is read on Japanese systems alone. There "English" in any letter case
    // selects English and every other value Japanese.
    if (QLocale::system().territory() == QLocale::Japan) {
        const std::string language = platform::profileString("Debug", "OSLanguage", "Japan", folders.SettingsFile());
        app::SetManagerLanguage(QString::fromStdString(language).compare("English", Qt::CaseInsensitive) == 0
                                    ? app::kLanguageEnglish
                                    : app::kLanguageJapanese);
    }
    SilenceTiffMessages();
    CImage::SetMessageReporter(reportOutOfMemory);

    program::MainFrame frame(folders);
    g_frame = &frame;
    QObject::connect(&instance, &app::InstanceLink::openRequested, &frame, &program::MainFrame::OpenFromOtherStart);
    QObject::connect(&instance, &app::InstanceLink::raiseRequested, &frame, &program::MainFrame::RaiseFromOtherStart);
    closeOnSignals(&frame);

    if (platform::profileInt("MainFrameState", "isMaximized", 0, folders.SettingsFile()) != 0) frame.showMaximized();
    else frame.show();
    // The first start opens its own arguments through the same slot that serves later starts.
    if (!arguments.isEmpty()) frame.OpenFromOtherStart(arguments);
    frame.StartUp();

    const int result = application.exec();
    // Cleared first, so that an out-of-memory report during the shutdown steps is just logged. The
    // frame itself lives until main returns, which lets the calls below still use it.
    g_frame = nullptr;
    frame.Application().ShutdownTwain();
    frame.Application().SaveSettings();
    frame.Application().DeleteTemporaryFiles();
    return result;
}
