// Writes that fail half-way, and writers that race each other in threads and processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/file_replace.h"
#include "platform/profile.h"
#include "platform/profile_file.h"
#include "platform/tests/settings_test_support.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/test_env.h"

namespace {

using settings_test::readFile;
using settings_test::writeBytes;

// Directory iteration has no defined order, so the names are sorted to compare with fixed lists.
// Names with a leading dot are included and sort before letters.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Clears the hook on every way out of a test, including the early return of a failed ASSERT. A
// hook left in place would act on writes of later tests and could refer to locals that are gone.
struct HookReset {
    ~HookReset() { platform::profile_detail::setPartialWriteHook(nullptr); }
};

// The hook runs in the middle of a write, and returning false makes that write fail there. The
// settings file must keep its old bytes, the caller must get an error, and the same write must
// succeed once the hook is gone, even though the lock file still exists.
TEST(ProfileAtomicity, AWriteFailingHalfWayLeavesTheOldFileWhole) {
    const std::string folder = testenv::makeTempFolder("atomic");
    const std::string file = folder + "/Settings.ini";
    const std::string original = "; keep me\r\n[S]\r\nk=old\r\n";
    writeBytes(file, original);

    HookReset reset;
    int calls = 0;
    platform::profile_detail::setPartialWriteHook([&] {
        ++calls;
        return false;
    });
    // The error is cleared first, so a nonzero value afterwards can only come from the failed
    // write.
    platform::setLastError(platform::kErrorSuccess);
    EXPECT_FALSE(platform::writeProfileString("S", "k", "new", file));
    EXPECT_EQ(calls, 1);
    EXPECT_NE(platform::lastError(), platform::kErrorSuccess);
    EXPECT_EQ(readFile(file), original);
    // No half-written temporary file is left behind; only the lock file joins the settings file.
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{".Settings.ini.lock", "Settings.ini"}));

    platform::profile_detail::setPartialWriteHook(nullptr);
    EXPECT_TRUE(platform::writeProfileString("S", "k", "new", file));
    EXPECT_EQ(readFile(file), "; keep me\r\n[S]\r\nk=new\r\n");
}

// Temporary files carry the process id of their writer, which lets a later write tell leftovers of
// dead processes from files still in use. The test makes both kinds and checks that only the dead
// ones go.
TEST(ProfileAtomicity, TheNextWriteRemovesWhatAKilledWriterLeftBehind) {
    const std::string folder = testenv::makeTempFolder("killed");
    const std::string file = folder + "/Settings.ini";
    writeBytes(file, "[S]\r\nk=old\r\n");

    // Three writers die half-way through their writes; each one's write first removed what the one
    // before it left, so one leftover remains.
    for (int i = 0; i < 3; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // SIGKILL can't be caught, so the child gets no chance to clean up its temporary file.
            // The hook is set after the fork and so exists in the child alone.
            platform::profile_detail::setPartialWriteHook([] {
                ::kill(::getpid(), SIGKILL);
                return true;
            });
            platform::writeProfileString("S", "k", "lost", file);
            // Reached only if the write returned without the hook killing the process; WIFSIGNALED
            // in the parent then fails. _exit keeps the child from running the parent's exit
            // handlers and flushing its copied buffers.
            _exit(1);
        }
        int status = 0;
        // The child must be reaped before the next write, because an unreaped process still
        // occupies its id.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // A writer that still runs may own a temporary file too: a live process's name stays.
    const pid_t live = fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        ::pause();
        _exit(0);
    }
    // Built to match the writer's naming pattern: dot, settings file name, process id, a number
    // and .tmp. The paused child gives it an id that is alive.
    const std::string liveFile = ".Settings.ini." + std::to_string(live) + "-0.tmp";
    std::ofstream(folder + "/" + liveFile) << "[S]\r\n";
    EXPECT_EQ(folderEntries(folder).size(), 4u) << "lock, settings, one leftover and the live writer's file";

    EXPECT_TRUE(platform::writeProfileString("S", "k", "new", file));
    EXPECT_EQ(readFile(file), "[S]\r\nk=new\r\n");
    // The live file sorts first because the digits of its process id come before the l of lock.
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{liveFile, ".Settings.ini.lock", "Settings.ini"}));

    ::kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    // This process has already written the file once, yet the file that was spared then must go
    // now. A scan that met a live writer's file therefore can't be the last one for this settings
    // file.
    EXPECT_TRUE(platform::writeProfileString("S", "k", "newer", file));
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{".Settings.ini.lock", "Settings.ini"}));
}

// The counter covers the whole process and other tests add to it, so only differences from the
// starting value are compared.
TEST(ProfileAtomicity, TheFolderIsScannedForLeftoversOncePerFileAndProcess) {
    const std::string folder = testenv::makeTempFolder("scans");
    const std::string file = folder + "/Settings.ini";
    const std::string other = folder + "/Other.ini";
    const size_t before = platform::deadWriterScans();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(platform::writeProfileString("S", ("k" + std::to_string(i)).c_str(), "v", file));
    }
    EXPECT_EQ(platform::deadWriterScans() - before, 1u) << "one scan for twenty writes";
    ASSERT_TRUE(platform::writeProfileString("S", "k", "v", other));
    EXPECT_EQ(platform::deadWriterScans() - before, 2u) << "another file has its own leftovers";
}

// About 100 KB of filler separates the changing value from the last key. A reader that met a file
// cut short would miss the End section and get "missing" instead of "here".
TEST(ProfileAtomicity, ReadersSeeTheOldFileOrTheNewOneNeverAPart) {
    const std::string file = testenv::makeTempFolder("readers") + "/Shared.ini";
    std::string text = "[S]\r\nValue=start\r\n";
    for (int i = 0; i < 2000; ++i) text += "Filler" + std::to_string(i) + "=" + std::string(40, 'f') + "\r\n";
    text += "[End]\r\nLast=here\r\n";
    writeBytes(file, text);

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int round = 0; round < 40; ++round) {
            platform::writeProfileString("S", "Value", (round % 2) ? "odd" : "even", file);
        }
        writing = false;
    });
    int reads = 0;
    // The second condition guarantees one read even if the writer finishes before the loop starts.
    while (writing || reads == 0) {
        EXPECT_EQ(platform::profileString("End", "Last", "missing", file), "here");
        ++reads;
    }
    writer.join();
    // Rounds run from 0 to 39, so the last value written is "odd".
    EXPECT_EQ(platform::profileString("S", "Value", "", file), "odd");
}

// Each write reads the file, changes one key and replaces the whole file. Without a lock around
// all of that, two writers could start from the same text and the later one would drop the other's
// key. All 160 keys must survive.
TEST(ProfileConcurrency, WritersInSeveralThreadsLoseNoKey) {
    const std::string file = testenv::makeTempFolder("threads") + "/Race.ini";
    constexpr int kThreads = 8;
    constexpr int kKeys = 20;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = settings_test::numberedName('T', t, 'K', k);
                // Values are unique per thread and key: thread 3 with key 7 stores 3007. A key
                // that ended up with another writer's value would show below, and a lost one would
                // read as -1.
                if (!platform::writeProfileString("Race", key.c_str(), std::to_string(t * 1000 + k).c_str(), file)) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(platform::profileKeyNames("Race", file).size(), static_cast<size_t>(kThreads * kKeys));
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = settings_test::numberedName('T', t, 'K', k);
            EXPECT_EQ(platform::profileInt("Race", key, -1, file), t * 1000 + k) << key;
        }
    }
}

// Threads could be kept apart by a mutex in memory, but separate processes need a lock that they
// all see. Four children and the parent write at the same time, 25 keys each, for 125 in total.
TEST(ProfileConcurrency, WritersInSeveralProcessesLoseNoKey) {
    const std::string file = testenv::makeTempFolder("processes") + "/Race.ini";
    constexpr int kChildren = 4;
    constexpr int kKeys = 25;
    auto writeKeys = [&](int writer) {
        bool ok = true;
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = settings_test::numberedName('P', writer, 'K', k);
            // The write stands before the && so that it still runs after an earlier one has
            // failed.
            ok = platform::writeProfileString("Race", key.c_str(), "1", file) && ok;
        }
        return ok;
    };
    std::vector<std::unique_ptr<testenv::ChildProcess>> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child reports its outcome as its exit code, which wait returns to the parent below.
        if (child == 0) _exit(writeKeys(c) ? 0 : 1);
        children.push_back(testenv::ChildProcess::adopt(child));
    }
    // The parent writes before it waits, so that it competes with the children; its number, 4,
    // keeps its key names apart from theirs.
    EXPECT_TRUE(writeKeys(kChildren));
    for (const auto& child : children) EXPECT_EQ(child->wait(60000), 0);

    EXPECT_EQ(platform::profileKeyNames("Race", file).size(), static_cast<size_t>((kChildren + 1) * kKeys));
}

}  // namespace
