/*
 * Checks how stored Windows-style paths become native ones, and which folders the platform layer
 * hands out for code, settings and runtime files. The path tests run tables of stored and expected
 * strings through nativePath, partly against files they create first. The folder tests steer the
 * results through environment variables held by ScopedEnv objects, so a call under test has to
 * come while its object is in scope. A runtime folder is either usable by its owner alone or
 * refused with an empty string.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/errors.h"
#include "platform/tests/settings_test_support.h"
#include "platform/tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using settings_test::ScopedEnv;
using settings_test::writeBytes;

// Backslashes become slashes and a drive letter goes together with its colon, so a rooted path
// stays rooted while d:relative.ini becomes the relative name relative.ini. Native and empty input
// comes back unchanged.
TEST(NativePath, ConvertsStoredPaths) {
    struct Case {
        const char* stored;
        const char* native;
    };
    const Case cases[] = {
        {"Plugins\\Plugvault.dll", "Plugins/Plugvault.dll"},
        {".\\_CommandLog.log", "./_CommandLog.log"},
        {"C:\\Program Files\\Zeph\\Camstack.ini", "/Program Files/Zeph/Camstack.ini"},
        {"d:relative.ini", "relative.ini"},
        {"/already/native", "/already/native"},
        {"", ""},
    };
    // Relative results must not depend on what happens to lie in the current folder.
    const fs::path old = fs::current_path();
    // nativePath also looks at the disk: a file called Relative.ini in the current folder would
    // change the fourth result.
    fs::current_path(testenv::makeTempFolder("native"));
    for (const Case& c : cases) EXPECT_EQ(platform::nativePath(c.stored), c.native) << c.stored;
    fs::current_path(old);
}

// An exact name wins, then a name that differs only in case, and with no match the converted
// string is returned. exact.ini and EXACT.ini must exist side by side here, so the test needs a
// case-sensitive file system.
TEST(NativePath, FindsTheFileWhateverTheCaseOfItsName) {
    const std::string folder = testenv::makeTempFolder("case");
    writeBytes(folder + "/Camstack.INI", "");
    writeBytes(folder + "/exact.ini", "");
    writeBytes(folder + "/EXACT.ini", "");
    fs::create_directory(folder + "/Sub");
    writeBytes(folder + "/Sub/file.txt", "");
    struct Case {
        std::string stored;
        std::string native;
    };
    // Exact.INI fits two files, and the expected one, EXACT.ini, comes first in byte order. In
    // sub/file.txt the folder on disk is Sub, yet the stored spelling stays; as the last part, SUB
    // does become Sub, so folders are matched as well as files.
    const Case cases[] = {
        {folder + "\\camstack.ini", folder + "/Camstack.INI"},
        {folder + "/CAMSTACK.ini", folder + "/Camstack.INI"},
        {folder + "/exact.ini", folder + "/exact.ini"},         // an exact match wins
        {folder + "/EXACT.ini", folder + "/EXACT.ini"},
        {folder + "/Exact.INI", folder + "/EXACT.ini"},         // of several, the same one every time
        {folder + "/missing.ini", folder + "/missing.ini"},     // nothing to find: converted only
        {folder + "/sub/file.txt", folder + "/sub/file.txt"},   // only the last part is looked up
        {folder + "/SUB", folder + "/Sub"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::nativePath(c.stored), c.native) << c.stored;
}

TEST(Folders, ProgramFolderFollowsZephHome) {
    const std::string bin = testenv::binFolder();
    // The address of a static object lies inside the test binary, so the module functions can tell
    // from it which folder the code was loaded from.
    static const int anchor = 0;
    {
        ScopedEnv home("ZEPH_HOME", std::nullopt);
        EXPECT_EQ(platform::programFolder(), bin);
        EXPECT_EQ(platform::moduleSettingsFolder(&anchor), bin);
    }
    {
        // The trailing slash is dropped from the result, so that a caller can append a slash and a
        // name.
        ScopedEnv home("ZEPH_HOME", "/srv/zeph/");
        EXPECT_EQ(platform::programFolder(), "/srv/zeph");
        EXPECT_EQ(platform::moduleSettingsFolder(&anchor), "/srv/zeph") << "settings follow ZEPH_HOME";
        EXPECT_EQ(platform::moduleFolder(&anchor), bin) << "code does not";
        EXPECT_EQ(platform::executableFolder(), bin);
    }
}

TEST(Folders, ConfigFolders) {
    const std::string config = testenv::makeTempFolder("xdg");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", config);
        EXPECT_EQ(platform::userConfigFolder(), config + "/ArventoMicro");
        EXPECT_TRUE(fs::is_directory(config + "/ArventoMicro"));
    }
    {
        // A fresh home has no .config yet, so both levels below it have to be created by the call.
        const std::string home = testenv::makeTempFolder("home");
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv homeVariable("HOME", home);
        EXPECT_EQ(platform::userConfigFolder(), home + "/.config/ArventoMicro");
        EXPECT_TRUE(fs::is_directory(home + "/.config/ArventoMicro"));
    }
    {
        ScopedEnv machine("ZEPH_MACHINE_CONFIG", std::nullopt);
        EXPECT_EQ(platform::machineConfigFolder(), "/etc/ArventoMicro");
    }
    {
        // The override is the whole path: no subfolder is appended, unlike with XDG_CONFIG_HOME.
        ScopedEnv machine("ZEPH_MACHINE_CONFIG", "/opt/zeph/machine");
        EXPECT_EQ(platform::machineConfigFolder(), "/opt/zeph/machine");
    }
}

TEST(Folders, RuntimeFolderIsCreatedPrivate) {
    // The last part is left uncreated, so the mode checked below is the one runtimeFolder chose.
    const std::string runtime = testenv::makeTempFolder("runtime") + "/run";
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(platform::runtimeFolder(), runtime);
    struct stat info {};
    ASSERT_EQ(stat(runtime.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Each case builds its folder only when the loop calls make, and points XDG_RUNTIME_DIR at it.
TEST(Folders, RuntimeFolderOthersCouldPlantFilesInIsRefused) {
    const std::string base = testenv::makeTempFolder("unsafe");
    struct Case {
        const char* name;
        std::function<std::string()> make;
    };
    const Case cases[] = {
        {"writable by others",
         [&] {
             const std::string folder = base + "/open";
             fs::create_directory(folder);
             // The mode is set separately because the umask would take bits from the one given at
             // creation.
             chmod(folder.c_str(), 0777);
             return folder;
         }},
        {"writable by the group",
         [&] {
             const std::string folder = base + "/group";
             fs::create_directory(folder);
             chmod(folder.c_str(), 0770);
             return folder;
         }},
        {"a link to a folder",
         [&] {
             fs::create_directory(base + "/target");
             // The target is private, which leaves the link itself as the only ground for refusal.
             chmod((base + "/target").c_str(), 0700);
             fs::create_directory_symlink(base + "/target", base + "/link");
             return base + "/link";
         }},
        {"a file", [&] {
             writeBytes(base + "/file", "");
             return base + "/file";
         }},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.make());
        platform::setLastError(platform::kErrorSuccess);
        EXPECT_EQ(platform::runtimeFolder(), "") << c.name;
        EXPECT_EQ(platform::lastError(), platform::kErrorAccessDenied) << c.name;
    }
}

TEST(Folders, RuntimeFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    const std::string folder = testenv::makeTempFolder("foreign") + "/run";
    fs::create_directory(folder);
    // With a private mode, ownership alone decides the result.
    chmod(folder.c_str(), 0700);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    ScopedEnv xdg("XDG_RUNTIME_DIR", folder);
    EXPECT_EQ(platform::runtimeFolder(), "");
}

}  // namespace
