// The tests' child-process launcher: pipes, exit codes, and children that overstay their bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "platform/tests/support/child_process.h"

namespace {

using testenv::ChildProcess;

// Used where the child is expected to answer; the cases about overstaying pass 50 instead.
constexpr uint32_t kBound = 10000;

ChildProcess::Options pipes() {
    ChildProcess::Options options;
    options.pipeStdin = true;
    options.pipeStdout = true;
    return options;
}

TEST(ChildProcess, TalksOverItsPipesAndReportsItsExitCode) {
    ChildProcess::Options options = pipes();
    options.environment = {"ZEPH_CHILD_GREETING=hello"};
    // The child blocks in read until writeLine sends a line, so "hello there" needs both the added
    // environment variable and the stdin pipe to work.
    auto child = ChildProcess::start("/bin/sh", {"-c", "read line; echo \"$ZEPH_CHILD_GREETING $line\"; exit 3"},
                                     options);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->writeLine("there"));
    EXPECT_EQ(child->readLine(kBound), "hello there");
    EXPECT_EQ(child->readLine(kBound), std::nullopt) << "end of output";
    EXPECT_EQ(child->wait(kBound), 3);
    EXPECT_EQ(child->wait(kBound), 3) << "the same answer once reaped";
}

TEST(ChildProcess, ReadsTheRestOfTheOutputToItsEnd) {
    // A bare "sh" is found only because searchPath is set. "third" has no newline after it, so it
    // can only be delivered as the remainder at end of output.
    auto child = ChildProcess::start("sh", {"-c", "printf 'first\\nsecond\\nthird'"}, [] {
        ChildProcess::Options options;
        options.pipeStdout = true;
        options.searchPath = true;
        return options;
    }());
    ASSERT_TRUE(child);
    // Lines without the prefix are consumed and dropped: "first" is gone afterwards, and only
    // "third" is left for readToEnd.
    EXPECT_EQ(child->readLineStartingWith("sec", kBound), "second");
    std::string rest;
    EXPECT_TRUE(child->readToEnd(rest, kBound));
    EXPECT_EQ(rest, "third");
    EXPECT_EQ(child->wait(kBound), 0);
}

TEST(ChildProcess, KilledSignalsShowAsExitCodesAndWaitStatuses) {
    auto child = ChildProcess::start("/bin/sh", {"-c", "read line"}, pipes());
    ASSERT_TRUE(child);
    child->kill(SIGTERM);
    // waitStatus gives the raw status that the W macros need, while wait folds a signal into one
    // number as shells do: SIGTERM is 15, so 143.
    const auto status = child->waitStatus(kBound);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(child->wait(kBound), 128 + SIGTERM);
}

TEST(ChildProcess, ChildOverItsBoundIsKilledAndReaped) {
    // Blocks on its standard input, which the test never writes.
    auto child = ChildProcess::start("/bin/sh", {"-c", "read line"}, pipes());
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait(50), std::nullopt);
    // Cleared so that ECHILD can only come from this waitpid. With WNOHANG a child still running
    // would give 0, and an uncollected one its pid.
    errno = 0;
    EXPECT_EQ(waitpid(child->pid(), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "already reaped";
    EXPECT_EQ(child->waitStatus(kBound), std::nullopt) << "a child over its bound stays a failure";

    std::string output;
    auto silent = ChildProcess::start("/bin/sh", {"-c", "read line"}, pipes());
    ASSERT_TRUE(silent);
    // The child neither writes nor closes its output, so no end of output arrives within the
    // bound.
    EXPECT_FALSE(silent->readToEnd(output, 50));
}

TEST(ChildProcess, MissingProgramDoesNotStart) {
    struct Case {
        const char* program;
        bool searchPath;
    };
    // The last case names a program that does exist on the search path, yet must fail because
    // searchPath is off. The failure shows in start itself, not as a child with an exit code.
    for (const Case& c : {Case{"zeph-no-such-program", false}, Case{"zeph-no-such-program", true},
                          Case{"/nonexistent/zeph-no-such-program", false}, Case{"sh", false}}) {
        ChildProcess::Options options;
        options.searchPath = c.searchPath;
        EXPECT_FALSE(ChildProcess::start(c.program, {}, options)) << c.program << " " << c.searchPath;
    }
}

}  // namespace
