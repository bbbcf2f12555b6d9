#pragma once
// Keeps the computer from going to sleep while live view or a series runs. The desktop's inhibit
// portal (org.freedesktop.portal.Inhibit on the session bus) holds the inhibit: asked to keep
// the computer from suspending, it answers with a request object whose closing ends it. Where
// there is no session bus or no portal, holding does nothing and the log says so once.
#include <QDBusConnection>
#include <QString>

namespace controller::program {

class SleepInhibitor {
public:
    // How long a call to the portal may take.
    static constexpr int kCallBoundMs = 2000;

    explicit SleepInhibitor(QDBusConnection bus = QDBusConnection::sessionBus());
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Holds the inhibit (`keepAwake`) or lets it go; nothing when it already is so.
    void Hold(bool keepAwake);
    // Whether the portal holds an inhibit for this program now.
    bool Held() const { return !request_.isEmpty(); }

private:
    void unavailable(const QString& why);

    QDBusConnection bus_;
    QString request_;  // the portal's request object while the inhibit is held
    bool wanted_ = false;
    bool told_ = false;
};

}  // namespace controller::program
