// The sleep inhibitor against an inhibit portal of the test's own on a private session bus: the
// inhibit is asked for once while held, its request closed when let go or when the inhibitor
// goes; without a portal or a bus, holding does nothing.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controller/program/sleep_inhibitor.h"
#include "controller/program/tests/program_test_support.h"
#include "platform/tests/support/test_env.h"

extern char** environ;

namespace controller::program {
namespace {

// A dbus-daemon of the test's own, listening in a test folder; ended with the test.
class PrivateBus {
public:
    PrivateBus() {
        const std::string folder = testenv::makeTempFolder("bus");
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Its complaints about limits it may not raise are not the test's.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string listen = "--address=unix:dir=" + folder;
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                              listen.c_str(), nullptr};
        const int spawned =
            posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            pid_ = 0;
            close(out[0]);
            return;
        }
        // The daemon prints its address once it listens.
        pollfd ready{out[0], POLLIN, 0};
        char text[512] = {};
        if (poll(&ready, 1, 10000) == 1) {
            const ssize_t got = read(out[0], text, sizeof text - 1);
            if (got > 0) address_.assign(text, size_t(got));
        }
        close(out[0]);
        while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' ')) address_.pop_back();
    }
    ~PrivateBus() {
        if (pid_ == 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& Address() const { return address_; }

private:
    pid_t pid_ = 0;
    std::string address_;
};

// One inhibit request of the portal: closing it ends the inhibit.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit FakeRequest(std::atomic<int>& closed) : closed_(closed) {}
public slots:
    void Close() { ++closed_; }

private:
    std::atomic<int>& closed_;
};

// The portal's inhibit interface: records what it was asked and makes a request object for each.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    std::atomic<int> inhibits{0};
    std::atomic<int> closed{0};
    std::atomic<uint> flags{0};
    std::mutex mutex;
    QString reason;
public slots:
    QDBusObjectPath Inhibit(const QString&, uint requested, const QVariantMap& options) {
        flags = requested;
        {
            std::lock_guard lock(mutex);
            reason = options.value("reason").toString();
        }
        const QString path = QString("/org/freedesktop/portal/desktop/request/test/t%1").arg(++inhibits);
        auto* request = new FakeRequest(closed);
        request->setParent(this);
        bus_.registerObject(path, request, QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection bus_;
};

class SleepInhibitorTest : public testing::Test {
protected:
    void SetUp() override {
        programtest::application();
        if (bus_.Address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        static int connections = 0;
        const QString id = QString("sleep-test-%1").arg(++connections);
        portalBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(bus_.Address()), id + "-portal"));
        clientBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(bus_.Address()), id + "-client"));
        ASSERT_TRUE(portalBus_->isConnected() && clientBus_->isConnected());
    }
    void TearDown() override {
        if (portal_) {
            portalBus_->unregisterObject("/org/freedesktop/portal/desktop", QDBusConnection::UnregisterTree);
            portalBus_->unregisterService("org.freedesktop.portal.Desktop");
        }
        // The portal goes once its thread has ended.
        serving_.quit();
        serving_.wait();
        portal_.reset();
        for (const auto& bus : {portalBus_.get(), clientBus_.get()}) {
            if (bus) QDBusConnection::disconnectFromBus(bus->name());
        }
    }
    // The portal answers on a thread of its own, as the desktop's would in its own process.
    void ServePortal() {
        portal_ = std::make_unique<FakePortal>(*portalBus_);
        ASSERT_TRUE(portalBus_->registerService("org.freedesktop.portal.Desktop"));
        ASSERT_TRUE(portalBus_->registerObject("/org/freedesktop/portal/desktop", portal_.get(),
                                               QDBusConnection::ExportAllSlots));
        serving_.start();
        portal_->moveToThread(&serving_);
    }

    PrivateBus bus_;
    std::unique_ptr<QDBusConnection> portalBus_, clientBus_;
    QThread serving_;
    std::unique_ptr<FakePortal> portal_;
};

TEST_F(SleepInhibitorTest, TheInhibitIsHeldOnceAndClosedWhenLetGo) {
    ServePortal();
    SleepInhibitor inhibitor(*clientBus_);
    EXPECT_FALSE(inhibitor.Held());
    inhibitor.Hold(true);
    EXPECT_TRUE(inhibitor.Held());
    inhibitor.Hold(true);
    EXPECT_EQ(portal_->inhibits.load(), 1);
    EXPECT_EQ(portal_->flags.load(), 4u) << "suspend, not the screen";
    {
        std::lock_guard lock(portal_->mutex);
        EXPECT_FALSE(portal_->reason.isEmpty());
    }
    inhibitor.Hold(false);
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_EQ(portal_->closed.load(), 1);
    inhibitor.Hold(false);
    EXPECT_EQ(portal_->closed.load(), 1);
    inhibitor.Hold(true);
    EXPECT_EQ(portal_->inhibits.load(), 2);
}

TEST_F(SleepInhibitorTest, AnInhibitorThatGoesLetsTheComputerSleep) {
    ServePortal();
    {
        SleepInhibitor inhibitor(*clientBus_);
        inhibitor.Hold(true);
        ASSERT_TRUE(inhibitor.Held());
    }
    EXPECT_EQ(portal_->closed.load(), 1);
}

TEST_F(SleepInhibitorTest, WithoutAPortalOrABusHoldingDoesNothing) {
    SleepInhibitor withoutPortal(*clientBus_);
    withoutPortal.Hold(true);
    EXPECT_FALSE(withoutPortal.Held());
    withoutPortal.Hold(false);
    SleepInhibitor withoutBus(QDBusConnection("no-such-connection"));
    withoutBus.Hold(true);
    EXPECT_FALSE(withoutBus.Held());
}

}  // namespace
}  // namespace controller::program

#include "sleep_inhibitor_test.moc"
