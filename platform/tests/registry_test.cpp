/*
 * Runs the registry's set, get, list and delete calls against real storage and reads the results
 * back through the same interface, in two places also through the files on disk. The fixture
 * points two environment variables at new temporary folders before a test body starts, so the
 * paths the registry uses follow from the fixture. The parameterized tests state rules that hold
 * for both roots alike; the plain ones cover what separates the roots, a machine folder that does
 * not exist, and concurrent writers. Calls that should fail are checked by their result, often
 * together with the last error they leave.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/tests/settings_test_support.h"
#include "platform/tests/support/test_env.h"

namespace {

using platform::RegistryRoot;

const char* const kZephKey = "Software\\ArventoMicro\\Zeph";

// Every test starts from empty registries of its own: the keys one test leaves must not meet the
// next when the whole program runs in one process.
class FreshRegistry : public ::testing::Test {
protected:
    // Both variables are set while the fixture is constructed, so they are in place before the
    // first registry call of a test body.
    settings_test::ScopedEnv user_{"XDG_CONFIG_HOME", testenv::makeTempFolder("user")};
    settings_test::ScopedEnv machine_{"ZEPH_MACHINE_CONFIG", testenv::makeTempFolder("machine")};
};

// Deriving from the fixture gives each root its own pair of folders: the run for one root cannot
// see what the other run stored.
class RegistryRoots : public FreshRegistry, public ::testing::WithParamInterface<RegistryRoot> {};

TEST_P(RegistryRoots, ValuesRoundTripWithoutRegardToCase) {
    const RegistryRoot root = GetParam();
    // Reading under a key that was never created is an ordinary empty result.
    EXPECT_FALSE(platform::registryGetString(root, kZephKey, "ZephCameraName"));
    ASSERT_TRUE(platform::registrySetString(root, kZephKey, "ZephCameraName", "Vorn:1"));
    // The top bit of this number is set, so storing or parsing it as a signed 32-bit value would
    // not bring it back intact.
    ASSERT_TRUE(platform::registrySetDword(root, kZephKey, "Count", 0xDEADBEEF));

    EXPECT_EQ(platform::registryGetString(root, "software\\ARVENTOMICRO\\zeph", "zephcameraname"), "Vorn:1");
    // A backslash before or after the path makes no difference to the key that is found.
    EXPECT_EQ(platform::registryGetDword(root, "\\Software\\ArventoMicro\\Zeph\\", "COUNT"), 0xDEADBEEFu);
    // A value of the other type is not returned.
    EXPECT_FALSE(platform::registryGetDword(root, kZephKey, "ZephCameraName"));
    EXPECT_FALSE(platform::registryGetString(root, kZephKey, "Count"));

    // Writing through another spelling keeps the first one.
    ASSERT_TRUE(platform::registrySetString(root, "SOFTWARE\\arventomicro\\ZEPH", "ZEPHCAMERANAME", "Xalo:2"));
    EXPECT_EQ(platform::registryGetString(root, kZephKey, "ZephCameraName"), "Xalo:2");
    // The order is part of the check: names come in order of creation, not sorted, and overwriting
    // the camera name neither moved it behind "Count" nor added a second entry.
    EXPECT_EQ(platform::registryValueNames(root, kZephKey), (std::vector<std::string>{"ZephCameraName", "Count"}));
    ASSERT_TRUE(platform::registrySetString(root, "software\\arventomicro\\Other", "v", "1"));
    // The lower-case path of the write above joined the existing key, so one child is listed, in
    // its first spelling. Only direct children appear, not "Zeph" or "Other".
    EXPECT_EQ(platform::registrySubkeys(root, "Software"), (std::vector<std::string>{"ArventoMicro"}));
    EXPECT_EQ(platform::registrySubkeys(root, "software\\arventomicro"), (std::vector<std::string>{"Zeph", "Other"}));
}

TEST_P(RegistryRoots, DeletesValuesAndWholeKeys) {
    const RegistryRoot root = GetParam();
    ASSERT_TRUE(platform::registrySetString(root, kZephKey, "a", "1"));
    ASSERT_TRUE(platform::registrySetString(root, kZephKey, "b", "2"));
    // This creates "Sub" only as a step on the way to "Deeper"; it never holds a value itself, yet
    // it must count as an existing key below.
    ASSERT_TRUE(platform::registrySetDword(root, std::string(kZephKey) + "\\Sub\\Deeper", "c", 3));
    // A neighbour outside the deleted tree, to show that the deletion stops at its own branch.
    ASSERT_TRUE(platform::registrySetDword(root, "Software\\Kept", "d", 4));

    EXPECT_TRUE(platform::registryDeleteValue(root, kZephKey, "A"));
    EXPECT_FALSE(platform::registryGetString(root, kZephKey, "a"));
    EXPECT_EQ(platform::registryGetString(root, kZephKey, "b"), "2");
    // Clearing the error first proves that the code read below comes from the failed delete and
    // not from an earlier call.
    platform::setLastError(platform::kErrorSuccess);
    EXPECT_FALSE(platform::registryDeleteValue(root, kZephKey, "a"));
    EXPECT_EQ(platform::lastError(), platform::kErrorFileNotFound);

    EXPECT_TRUE(platform::registryKeyExists(root, "software\\arventomicro\\zeph\\sub"));
    // One call on the parent removes everything beneath it: "Zeph" with its values, and the nested
    // keys two levels further down.
    EXPECT_TRUE(platform::registryDeleteKey(root, "Software\\ArventoMicro"));
    EXPECT_FALSE(platform::registryKeyExists(root, kZephKey));
    EXPECT_FALSE(platform::registryKeyExists(root, std::string(kZephKey) + "\\Sub\\Deeper"));
    EXPECT_FALSE(platform::registryGetString(root, kZephKey, "b"));
    EXPECT_EQ(platform::registryGetDword(root, "Software\\Kept", "d"), 4u);
    EXPECT_FALSE(platform::registryDeleteKey(root, "Software\\ArventoMicro"));
    EXPECT_EQ(platform::lastError(), platform::kErrorFileNotFound);
}

TEST_P(RegistryRoots, AwkwardNamesAndTextsReadBackExactly) {
    const RegistryRoot root = GetParam();
    // These texts collide with the syntax of a line-based "name=type:value" file: separators,
    // comment and section marks, quotes, escapes, line ends, and blanks at the edges that trimming
    // would lose. The empty text also serves as a value name.
    const std::vector<std::string> texts = {
        "",          " leading",         "trailing ", "\ttab\t",  "a=b",        "back\\slash", "\\x41 not an escape",
        "line\nbreak\r\nend", "sz:nested", "\"quoted\"", "; semi", "[bracket]", "日本語のカメラ",  "@",
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        // Each text once as data, once as a value name.
        std::string name = "v";
        name += std::to_string(i);
        ASSERT_TRUE(platform::registrySetString(root, kZephKey, name, text)) << text;
        EXPECT_EQ(platform::registryGetString(root, kZephKey, name), text);
        // The index is the data, so each odd name has its own number: "a=b" must give 4. No text
        // equals another or one of the "v0" to "v13" names, so 28 separate values end up under the
        // key.
        ASSERT_TRUE(platform::registrySetDword(root, kZephKey, text, static_cast<uint32_t>(i))) << text;
    }
    // Reading in a second pass, after all the writes, catches a name that a later one has
    // overwritten or damaged.
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(platform::registryGetDword(root, kZephKey, texts[i]), static_cast<uint32_t>(i)) << texts[i];
    }
    const std::vector<std::string> names = platform::registryValueNames(root, kZephKey);
    // Listing has to return the names in their plain form, not as they may be escaped in storage.
    // Order is left open here.
    for (const std::string& text : texts) {
        EXPECT_NE(std::find(names.begin(), names.end(), text), names.end()) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoots, RegistryRoots,
                         ::testing::Values(RegistryRoot::CurrentUser, RegistryRoot::LocalMachine),
                         [](const auto& info) {
                             // The returned text becomes the end of the test name, as in
                             // "BothRoots/RegistryRoots.DeletesValuesAndWholeKeys/CurrentUser";
                             // googletest accepts only letters, digits and underscores in it.
                             return info.param == RegistryRoot::CurrentUser ? "CurrentUser" : "LocalMachine";
                         });

TEST_F(FreshRegistry, EachRootLivesInItsOwnFolder) {
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, kZephKey, "Who", "user"));
    // The machine root does not fall back to the user's value.
    EXPECT_FALSE(platform::registryGetString(RegistryRoot::LocalMachine, kZephKey, "Who"));
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::LocalMachine, kZephKey, "Who", "machine"));
    EXPECT_EQ(platform::registryGetString(RegistryRoot::CurrentUser, kZephKey, "Who"), "user");

    const std::string scratch = testenv::scratchFolder();
    // The files are read directly, so a value must be on disk by the time the set call returns.
    // The user root adds a subfolder of its own to the configured folder; the machine root uses
    // its folder as it stands.
    const std::string user = settings_test::readFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/ArventoMicro/registry.ini");
    const std::string machine = settings_test::readFile(std::string(std::getenv("ZEPH_MACHINE_CONFIG")) + "/registry.ini");
    EXPECT_NE(user.find("Who=sz:user"), std::string::npos) << user;
    EXPECT_NE(machine.find("Who=sz:machine"), std::string::npos) << machine;
    // Searching backwards from position 0 can match only at the start, which makes this a "begins
    // with" test.
    EXPECT_EQ(std::string(std::getenv("ZEPH_MACHINE_CONFIG")).rfind(scratch, 0), 0u) << "tests must not touch /etc";
}

TEST_F(FreshRegistry, MissingMachineFolderMeansNoValuesAndNoWrites) {
    // Only the parent folder is created; the last part of the path stays absent.
    const std::string missing = testenv::makeTempFolder("machine") + "/absent";
    settings_test::ScopedEnv machine("ZEPH_MACHINE_CONFIG", missing);
    EXPECT_FALSE(platform::registryGetString(RegistryRoot::LocalMachine, kZephKey, "Any"));
    EXPECT_FALSE(platform::registryKeyExists(RegistryRoot::LocalMachine, kZephKey));
    EXPECT_TRUE(platform::registrySubkeys(RegistryRoot::LocalMachine, "Software").empty());
    platform::setLastError(platform::kErrorSuccess);
    EXPECT_FALSE(platform::registrySetDword(RegistryRoot::LocalMachine, kZephKey, "Any", 1));
    EXPECT_EQ(platform::lastError(), platform::kErrorPathNotFound);
    // The refused write must not have created the folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(FreshRegistry, WritersInSeveralThreadsLoseNoValue) {
    constexpr int kThreads = 6;
    constexpr int kValues = 15;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop variable changes, and then ends,
    // while the threads still run.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int v = 0; v < kValues; ++v) {
                const std::string name = settings_test::numberedName('T', t, 'V', v);
                // All 90 values go under one key, so writers that read, change and store the same
                // data without excluding each other would drop some. The number tells both thread
                // and value: thread 3, value 7 stores 307, and with values below 15 no two are
                // equal.
                platform::registrySetDword(RegistryRoot::CurrentUser, kZephKey, name, static_cast<uint32_t>(t * 100 + v));
            }
        });
    }
    // The values are read only after every writer has finished; destroying a thread that was not
    // joined would also end the program.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int v = 0; v < kValues; ++v) {
            const std::string name = settings_test::numberedName('T', t, 'V', v);
            EXPECT_EQ(platform::registryGetDword(RegistryRoot::CurrentUser, kZephKey, name),
                      static_cast<uint32_t>(t * 100 + v));
        }
    }
}

}  // namespace
