#include "camera/recorder/plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/library.h"
#include "platform/tests/support/test_doubles.h"
#include "platform/tests/support/test_env.h"
#include "sim/plugvault/plugvault_record.h"

namespace fs = std::filesystem;

namespace {

// The tests' plug-in home: the stand-in library in its Plugins folder, an incomplete one in
// PluginsIncomplete.
std::string PluginHome() { return testenv::testDoubleFolder() + "/plugin_home"; }

// The stand-in library, opened by the test as well so that its record outlives the binding; the
// camera's relative names point into the tests' plug-in home.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(record_.Opened()) << platform::lastLibraryError(); }

    std::vector<PLUGVAULT_CALL> Calls() const { return record_.Calls(); }

    testenv::ScopedEnv home_{"ZEPH_PLUGIN_HOME", PluginHome()};
    PlugvaultRecord record_{PluginHome() + "/Plugins/Plugvault.so"};
};

uint64_t Checksum(const uint8_t* bytes, size_t size) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// The camera's call sequence: init on loading, a hook per frame with the image record, exit on
// unloading; the record and its pixel address arrive whole on a 64-bit build.
TEST_F(PluginTest, CameraNameFindsTheLibraryBesideTheCameraLibrary) {
    std::vector<uint8_t> pixels(16 * 4 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 5);
    PLUGIN_IMAGE image{pixels.data(), 16, 3, 4, 1, 16 * 4, 8};
    // Whatever the current folder is: the tests run in the library's folder by default.
    const std::string elsewhere = testenv::makeTempFolder("cwd");
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(elsewhere);
    {
        CPlugin plugin(".\\Plugins\\Plugvault.dll");
        std::filesystem::current_path(previous);
        ASSERT_TRUE(plugin.IsLoaded()) << plugin.GetFailure();
        EXPECT_EQ(plugin.GetFailure(), CPlugin::FailureNone);
        EXPECT_EQ(plugin.GetPath(), fs::canonical(PluginHome() + "/Plugins/Plugvault.so").string());
        EXPECT_TRUE(plugin.Hook(PLUGIN_HOOK_LIVE, reinterpret_cast<PLUGIN_ARG>(&image), 0, 0));
        EXPECT_TRUE(plugin.Set(1, 2, 3, INTPTR_MAX));
    }
    const std::vector<PLUGVAULT_CALL> calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].entry, PLUGVAULT_INIT);
    EXPECT_EQ(calls[1].entry, PLUGVAULT_HOOK);
    EXPECT_EQ(calls[1].args[0], PLUGIN_HOOK_LIVE);
    EXPECT_EQ(calls[1].args[1], reinterpret_cast<PLUGIN_ARG>(&image));
    ASSERT_EQ(calls[1].hasImage, 1);
    EXPECT_EQ(calls[1].image.pixels, pixels.data());
    EXPECT_EQ(calls[1].image.width, 16);
    EXPECT_EQ(calls[1].image.height, 3);
    EXPECT_EQ(calls[1].image.channels, 4);
    EXPECT_EQ(calls[1].image.bytesPerChannel, 1);
    EXPECT_EQ(calls[1].image.stride, 64);
    EXPECT_EQ(calls[1].image.bitsPerSample, 8);
    EXPECT_EQ(calls[1].pixelChecksum, Checksum(pixels.data(), pixels.size()));
    EXPECT_EQ(calls[2].entry, PLUGVAULT_SET);
    EXPECT_EQ(calls[2].args[3], INTPTR_MAX);
    EXPECT_EQ(calls[3].entry, PLUGVAULT_EXIT);
    for (PLUGIN_ARG arg : calls[3].args) EXPECT_EQ(arg, 0);
    for (PLUGIN_ARG arg : calls[0].args) EXPECT_EQ(arg, 0);
}

TEST_F(PluginTest, MissingOrBadLibrariesLeaveTheCallsInactive) {
    const std::string longName(CPlugin::kMaxPath + 1, 'p');
    struct Case {
        const char* name;
        const char* file;
        uint32_t failure;
    };
    const Case cases[] = {
        {"null name", nullptr, CPlugin::FailureName},
        {"empty name", "", CPlugin::FailureName},
        {"name too long", longName.c_str(), CPlugin::FailureName},
        {"no such file", ".\\Plugins\\Absent.dll", CPlugin::FailureLoad},
        {"entry point missing", ".\\PluginsIncomplete\\Plugvault.dll", CPlugin::FailureEntryPoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPlugin plugin(c.file);
        EXPECT_FALSE(plugin.IsLoaded());
        EXPECT_EQ(plugin.GetFailure(), c.failure);
        PLUGIN_IMAGE image{};
        EXPECT_FALSE(plugin.Hook(PLUGIN_HOOK_STILL, reinterpret_cast<PLUGIN_ARG>(&image), 0, 0));
        EXPECT_FALSE(plugin.Init(0, 0, 0, 0));
        EXPECT_FALSE(plugin.Exit(0, 0, 0, 0));
    }
    // None of these reached the complete library.
    EXPECT_TRUE(Calls().empty());
}

// An incomplete library is not initialised, but told to exit when it has that entry point.
TEST_F(PluginTest, IncompleteLibraryGetsExitButNoInit) {
    PlugvaultRecord incomplete(PluginHome() + "/PluginsIncomplete/Plugvault.so");
    ASSERT_TRUE(incomplete.Opened());
    {
        CPlugin plugin(".\\PluginsIncomplete\\Plugvault.dll");
        EXPECT_EQ(plugin.GetFailure(), CPlugin::FailureEntryPoint);
    }
    const std::vector<PLUGVAULT_CALL> calls = incomplete.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, PLUGVAULT_EXIT);
}

// The programs and the benchmarks load what lies in their own folder and its Plugins folder:
// no test double may be there, or every frame would pass through it.
TEST(PluginFolders, ProgramFoldersHoldNoTestDouble) {
    const std::string bin = testenv::binFolder();
    for (const std::string& folder : {bin, bin + "/Plugins", bin + "/PluginsIncomplete"}) {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
            if (!entry.is_regular_file()) continue;
            EXPECT_FALSE(testenv::isTestDouble(entry.path().string())) << entry.path() << " is a test double";
        }
    }
    // The check itself tells the stand-in apart.
    EXPECT_TRUE(testenv::isTestDouble(PluginHome() + "/Plugins/Plugvault.so"));
    EXPECT_FALSE(testenv::isTestDouble(bin + "/libZephPlatform.so"));
}

}  // namespace
