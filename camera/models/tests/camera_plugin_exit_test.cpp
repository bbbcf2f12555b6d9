// The plug-in goes as the camera exits: a hook still running on the camera's thread is waited
// for before the library is unloaded, and no hook starts once it is gone.
#include <thread>

#include "camera/models/tests/camera_test_support.h"
#include "platform/kernel_objects.h"
#include "platform/tests/support/test_doubles.h"
#include "sim/plugvault/plugvault_record.h"

namespace {

using namespace camtest;

// A camera whose still record for the plug-in is filled only once the test lets it: the task
// thread is then inside the plug-in call.
class HeldPluginCallCamera : public CCameraXalo {
public:
    explicit HeldPluginCallCamera(CameraZephEnvironment environment)
        : CCameraXalo(kTransferBufferBytes, std::move(environment)) {}
    void PluginGetSIAImageInfo(tagPLUGIN_IMAGE* record) override {
        entered->set();
        if (platform::waitForSingleObject(*release, kWaitMs) != platform::kWaitObject0) {
            ADD_FAILURE() << "the plug-in call was never let go";
        }
        CCameraXalo::PluginGetSIAImageInfo(record);
    }
    std::unique_ptr<platform::Event> entered{platform::Event::create(true, false)};
    std::unique_ptr<platform::Event> release{platform::Event::create(true, false)};
};

// The stand-in plug-in library, opened by the test as well so that its record of calls can be read.
class CameraPluginExit : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        ASSERT_TRUE(m_record.Opened()) << platform::lastLibraryError();
    }

    size_t CountOf(int32_t entry) const {
        const auto calls = m_record.Calls();
        return static_cast<size_t>(
            std::count_if(calls.begin(), calls.end(), [&](const PLUGVAULT_CALL& c) { return c.entry == entry; }));
    }

    // The camera binds the stand-in from the tests' plug-in home, not from its own folder.
    testenv::ScopedEnv m_home{"ZEPH_PLUGIN_HOME", testenv::testDoubleFolder() + "/plugin_home"};
    PlugvaultRecord m_record{testenv::testDoubleFolder() + "/plugin_home/Plugins/Plugvault.so"};
};

TEST_F(CameraPluginExit, APluginCallRunningAsTheCameraExitsEndsBeforeThePluginIsUnloaded) {
    auto camera = std::make_unique<HeldPluginCallCamera>(Environment());
    ASSERT_TRUE(camera->entered && camera->release);
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(CountOf(PLUGVAULT_INIT), 1u) << "the camera bound the stand-in plug-in";

    std::vector<uint8_t> still(size_t(2040) * 1024, 0);
    ASSERT_EQ(camera->SetDestinationCapacity(1, static_cast<uint32_t>(still.size())), 1);
    ASSERT_EQ(camera->CaptureSIA(0, still.data()), 1) << LastError(*camera);
    ASSERT_EQ(platform::waitForSingleObject(*camera->entered, kWaitMs), platform::kWaitObject0)
        << "the finished still reached the plug-in call";

    const auto exited = std::shared_ptr<platform::Event>(platform::Event::create(true, false));
    ASSERT_TRUE(exited);
    std::thread exiter([&] {
        EXPECT_EQ(camera->DeleteCamera(1), 1);
        exited->set();
    });
    // An exit that unloads at once does so well within this; nothing signals an exit that waits.
    EXPECT_EQ(platform::waitForSingleObject(*exited, 500), platform::kWaitTimeout);
    EXPECT_EQ(CountOf(PLUGVAULT_EXIT), 0u) << "the plug-in was unloaded while the camera's thread was inside it";

    camera->release->set();
    EXPECT_EQ(platform::waitForSingleObject(*exited, kWaitMs), platform::kWaitObject0)
        << "the exit goes on once the plug-in call has returned";
    exiter.join();

    const auto calls = m_record.Calls();
    const auto exit = std::find_if(calls.begin(), calls.end(), [](const PLUGVAULT_CALL& c) { return c.entry == PLUGVAULT_EXIT; });
    ASSERT_NE(exit, calls.end()) << "the exit unloaded the plug-in";
    const auto stillHook = std::find_if(calls.begin(), exit, [](const PLUGVAULT_CALL& c) {
        return c.entry == PLUGVAULT_HOOK && c.args[0] == PLUGIN_HOOK_STILL;
    });
    EXPECT_NE(stillHook, exit) << "the held still reached the plug-in before it went";
    EXPECT_EQ(std::count_if(exit, calls.end(), [](const PLUGVAULT_CALL& c) { return c.entry != PLUGVAULT_EXIT; }), 0)
        << "a call reached the plug-in after it was unloaded";
    EXPECT_EQ(CountOf(PLUGVAULT_EXIT), 1u);
    camera.reset();
}

}  // namespace
