/*
 * Asks the desktop portal over D-Bus to prevent suspend, and withdraws that request when it is no
 * longer wanted. Hold compares the wish with the last one, makes a blocking call on a change and
 * keeps the returned request path, which is later the address for closing it. Failures go through
 * one function that logs only the first.
 */
#include "controller/program/sleep_inhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include "controller/support/controller_log.h"

namespace controller::program {

namespace {

const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kInhibitInterface = "org.freedesktop.portal.Inhibit";
const char* const kRequestInterface = "org.freedesktop.portal.Request";
// The portal's flag for "keep the computer from suspending"; the screen may still blank.
constexpr uint32_t kInhibitSuspend = 4;

}  // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}

// Destroying the object releases an inhibit that is still held.
SleepInhibitor::~SleepInhibitor() { Hold(false); }

void SleepInhibitor::unavailable(const QString& why) {
    if (told_) return;
    told_ = true;
    WriteLog(1, "The computer may sleep while live view runs: " + why.toStdString());
}

void SleepInhibitor::Hold(bool keepAwake) {
    if (keepAwake == wanted_) return;
    // The wish is stored before the outcome is known. After a failed attempt a repeated Hold(true)
    // returns early; Hold(false) followed by Hold(true) asks the portal again.
    wanted_ = keepAwake;
    if (!keepAwake) {
        if (request_.isEmpty()) return;
        QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, request_, kRequestInterface, "Close");
        bus_.call(close, QDBus::Block, kCallBoundMs);
        request_.clear();
        return;
    }
    if (!bus_.isConnected()) {
        unavailable("there is no session bus");
        return;
    }
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kInhibitInterface, "Inhibit");
    QVariantMap options;
    options.insert("reason", QString("Live view or a series is running"));
    // The flag's type matters: D-Bus checks signatures, and uint32_t is sent as the unsigned
    // integer the portal expects.
    inhibit << QString() << kInhibitSuspend << options;
    const QDBusMessage reply = bus_.call(inhibit, QDBus::Block, kCallBoundMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        unavailable(reply.errorMessage().isEmpty() ? QString("the desktop's inhibit portal did not answer")
                                                   : reply.errorMessage());
        return;
    }
    request_ = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
    if (request_.isEmpty()) unavailable("the desktop's inhibit portal gave no request");
}

}  // namespace controller::program
