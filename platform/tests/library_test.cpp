/*
 * Checks how library names turn into loaded modules, how failures are reported, and how a code
 * address leads back to its module. The tests need PlatformTestLib and PlatformTestPlugin in
 * testenv::binFolder(), and callEntry tells the two apart by the number their exported function
 * returns. The current folder is shared by the whole process, so tests change it through a scope
 * object that puts it back.
 */
#include "platform/library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

using IdFunction = int (*)();

// Restores the current folder when a test leaves.
class ScopedCurrentFolder {
public:
    // The old folder is read in the initialiser, before the body changes it. If the change throws,
    // the destructor does not run, and nothing needs restoring.
    explicit ScopedCurrentFolder(const std::string& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedCurrentFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

// A missing entry gives -1, which matches neither 4711 nor 815, so it shows up as a failed
// comparison instead of a call through a null pointer.
int callEntry(platform::LibraryHandle library, const char* entry) {
    auto function = reinterpret_cast<IdFunction>(platform::libraryEntry(library, entry));
    return function ? function() : -1;
}

TEST(Library, LoadsByTheNamesTheOriginalUsed) {
    struct Case {
        std::string name;
        const char* entry;
        int id;
    };
    const std::string bin = testenv::binFolder();
    const Case cases[] = {
        {"PlatformTestLib.dll", "platform_test_library_id", 4711},        // "X.dll" as "libX.so"
        {"PlatformTestLib", "platform_test_library_id", 4711},            // no extension
        {"libPlatformTestLib.so", "platform_test_library_id", 4711},      // the real name
        {"PlatformTestPlugin.dll", "platform_test_plugin_id", 815},       // "X.dll" as "X.so"
        {"PLATFORMTESTPLUGIN.DLL", "platform_test_plugin_id", 815},       // case-blind like the original
        {bin + "/PlatformTestPlugin.so", "platform_test_plugin_id", 815}, // a path
        {bin + "\\PlatformTestPlugin.dll", "platform_test_plugin_id", 815},
    };
    // Bare names are found in the executable's folder whatever the current folder is.
    ScopedCurrentFolder elsewhere(testenv::makeTempFolder("cwd"));
    for (const Case& c : cases) {
        platform::LibraryHandle library = platform::loadLibrary(c.name);
        ASSERT_NE(library, nullptr) << c.name << ": " << platform::lastLibraryError();
        EXPECT_EQ(callEntry(library, c.entry), c.id) << c.name;
        EXPECT_TRUE(platform::freeLibrary(library));
    }
}

TEST(Library, BareNamesFallBackToTheSystemLibraryPath) {
    // This is the C maths library of glibc, which the loader finds by its own search. Only the
    // presence of "cos" is checked, since its signature does not fit IdFunction.
    platform::LibraryHandle library = platform::loadLibrary("libm.so.6");
    ASSERT_NE(library, nullptr) << platform::lastLibraryError();
    EXPECT_NE(platform::libraryEntry(library, "cos"), nullptr);
    EXPECT_TRUE(platform::freeLibrary(library));
}

TEST(Library, NeverLoadsABareNameFromTheCurrentFolder) {
    const std::string folder = testenv::makeTempFolder("current");
    // The copy gets a name that no test module has, so a bare-name load that succeeded would have
    // taken it from the current folder.
    fs::copy_file(testenv::binFolder() + "/PlatformTestPlugin.so", folder + "/CurrentOnlyPlugin.so");
    ScopedCurrentFolder inside(folder);

    // Cleared first, so the error checked below must come from this load.
    platform::setLastError(platform::kErrorSuccess);
    EXPECT_EQ(platform::loadLibrary("CurrentOnlyPlugin.dll"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorModNotFound);
    EXPECT_EQ(platform::loadLibrary("CurrentOnlyPlugin.so"), nullptr);

    // Naming the folder is asking for it.
    platform::LibraryHandle library = platform::loadLibrary(".\\CurrentOnlyPlugin.dll");
    ASSERT_NE(library, nullptr) << platform::lastLibraryError();
    EXPECT_EQ(callEntry(library, "platform_test_plugin_id"), 815);
    EXPECT_TRUE(platform::freeLibrary(library));
}

TEST(Library, FailuresSetTheErrorAndTheLoaderText) {
    platform::setLastError(platform::kErrorSuccess);
    // The text is searched for the stem without an ending, so the check holds whichever spelling
    // of the file name the loader reports.
    EXPECT_EQ(platform::loadLibrary("NoSuchZephLibrary.dll"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorModNotFound);
    EXPECT_NE(platform::lastLibraryError().find("NoSuchZephLibrary"), std::string::npos) << platform::lastLibraryError();

    // A file that is there but is no library says so, rather than "not found".
    const std::string folder = testenv::makeTempFolder("broken");
    { std::ofstream(folder + "/Broken.so") << "not a library"; }
    // The stream above was a temporary, so its text is already written and the file closed. The
    // error code is the same as for a missing file; only the text, which names Broken.so although
    // Broken.dll was asked for, tells the two apart.
    EXPECT_EQ(platform::loadLibrary(folder + "/Broken.dll"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorModNotFound);
    EXPECT_NE(platform::lastLibraryError().find("Broken.so"), std::string::npos) << platform::lastLibraryError();

    platform::LibraryHandle library = platform::loadLibrary("PlatformTestLib.dll");
    ASSERT_NE(library, nullptr);
    platform::setLastError(platform::kErrorSuccess);
    EXPECT_EQ(platform::libraryEntry(library, "no_such_entry"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorProcNotFound);
    EXPECT_NE(platform::lastLibraryError().find("no_such_entry"), std::string::npos) << platform::lastLibraryError();
    EXPECT_TRUE(platform::freeLibrary(library));
    EXPECT_FALSE(platform::freeLibrary(nullptr));

    // The loader text belongs to the thread that failed.
    std::string otherThreadText = "unset";
    // This thread has just had a failed lookup, but the new one has had no failure, so its text
    // must be empty. The join comes before the string is read.
    std::thread([&] { otherThreadText = platform::lastLibraryError(); }).join();
    EXPECT_EQ(otherThreadText, "");
}

TEST(Library, FilePathIsWhereLoadingLooks) {
    const std::string bin = testenv::binFolder();
    EXPECT_EQ(platform::libraryFilePath("PlatformTestLib.dll"), bin + "/libPlatformTestLib.so");
    EXPECT_EQ(platform::libraryFilePath("PlatformTestPlugin.dll"), bin + "/PlatformTestPlugin.so");
    // A name that leads to no file gives an empty path.
    EXPECT_EQ(platform::libraryFilePath("NoSuchZephLibrary.dll"), "");
}

TEST(Modules, FolderAndPathOfCodeAddresses) {
    const std::string bin = testenv::binFolder();
    const int marker = 0;
    // A static object lies in the executable's own image, while marker above lies on the stack, so
    // the two addresses must give different answers.
    static const int staticMarker = 0;
    EXPECT_EQ(platform::moduleFolder(&staticMarker), bin);
    EXPECT_EQ(platform::modulePath(reinterpret_cast<const void*>(&callEntry)), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(platform::modulePath(&marker), "") << "a stack address belongs to no module";

    platform::LibraryHandle library = platform::loadLibrary("PlatformTestLib.dll");
    ASSERT_NE(library, nullptr);
    // The entry's module is looked up before freeLibrary, because after unloading the address may
    // belong to no module.
    const void* entry = platform::libraryEntry(library, "platform_test_library_id");
    EXPECT_EQ(platform::modulePath(entry), bin + "/libPlatformTestLib.so");
    EXPECT_EQ(platform::moduleFolder(entry), bin);
    EXPECT_TRUE(platform::freeLibrary(library));
}

}  // namespace
