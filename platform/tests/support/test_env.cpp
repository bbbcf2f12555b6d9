/*
 * Gives a test process a scratch folder and points its environment at subfolders of it. The first
 * prepare() settles the folder, exports the variables and registers the cleanup; later calls
 * return the stored path. A child process that inherits ZEPH_TEST_ENV_READY takes over its
 * parent's path and leaves g_owner false, so it removes nothing at exit. prepare() calls setenv,
 * so it belongs before other threads start.
 */
#include "platform/tests/support/test_env.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace testenv {
namespace {

std::string g_scratch;
bool g_owner = false;

void removeScratch() {
    if (g_owner && !g_scratch.empty()) {
        // An error code instead of an exception: one escaping an exit handler would end in
        // std::terminate.
        std::error_code ec;
        fs::remove_all(g_scratch, ec);
    }
}

}  // namespace

std::string prepare() {
    if (!g_scratch.empty()) return g_scratch;
    if (const char* ready = std::getenv("ZEPH_TEST_ENV_READY"); ready && *ready) {
        g_scratch = ready;
        return g_scratch;
    }
    std::string base = fs::temp_directory_path().string() + "/zeph-test-" + std::to_string(getpid()) + "-XXXXXX";
    if (char* made = mkdtemp(base.data())) {
        g_scratch = made;
    } else {
        g_scratch = fs::temp_directory_path().string();
    }
    g_owner = true;
    std::atexit(removeScratch);

    fs::create_directories(g_scratch + "/run");
    // XDG_RUNTIME_DIR has to be accessible to its owner alone, mode 0700.
    fs::permissions(g_scratch + "/run", fs::perms::owner_all);
    fs::create_directories(g_scratch + "/config");
    fs::create_directories(g_scratch + "/machine");
    const std::string prefix = "t" + std::to_string(getpid()) + "_";
    setenv("ZEPH_OBJECT_PREFIX", prefix.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_scratch + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_scratch + "/config").c_str(), 1);
    setenv("ZEPH_MACHINE_CONFIG", (g_scratch + "/machine").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZEPH_TEST_ENV_READY", g_scratch.c_str(), 1);
    return g_scratch;
}

const std::string& scratchFolder() {
    prepare();
    return g_scratch;
}

std::string makeTempFolder(const std::string& stem) {
    static std::atomic<int> counter{0};
    // With the default stem the first call gives tmp-0 and the second tmp-1.
    std::string path = scratchFolder() + "/" + stem + "-" + std::to_string(counter++);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

std::string binFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace testenv
