// Named objects between processes and the mapping of names to shared memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_mapping.h"
#include "platform/kernel_objects.h"
#include "platform/tests/test_child.h"

namespace {

using namespace platform;
using testenv::ChildProcess;

// Milliseconds, for waits that should succeed; the limit keeps a failure from hanging the test.
constexpr uint32_t kBound = 10000;

// Linux shows POSIX shared memory objects as files under /dev/shm. The object name brings its own
// leading slash, so the two parts are simply joined.
std::string shmPath(const char* name) { return "/dev/shm" + sharedObjectName(name); }

// Looks at the file without opening the object, so the check itself does not add a handle that
// would keep it alive.
bool shmExists(const char* name) {
    struct stat info {};
    return stat(shmPath(name).c_str(), &info) == 0;
}

TEST(ObjectNames, PrefixedPerUserAndPerTestWithSafeCharacters) {
    // The variable has to be set for these tests, because a string cannot be built from a null
    // pointer.
    const std::string prefix = std::getenv("ZEPH_OBJECT_PREFIX");
    const std::string expectedStart = "/zeph-" + std::to_string(geteuid()) + "-" + prefix;
    const std::string name = sharedObjectName("Local\\Cam/Event");
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the name.
    EXPECT_EQ(name.rfind(expectedStart, 0), 0u) << name;
    // The search begins at 1, since the leading slash belongs there and no other may follow.
    EXPECT_EQ(name.find('/', 1), std::string::npos) << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;

    // Names that a plain replacement would merge stay apart.
    const std::set<std::string> distinct{sharedObjectName("a/b"), sharedObjectName("a\\b"), sharedObjectName("a_b"),
                                         sharedObjectName("a%2Fb"), sharedObjectName("A/b")};
    // A set drops duplicates, so five entries mean that no two names met. Among them are a name
    // that already looks escaped and one that differs only in case.
    EXPECT_EQ(distinct.size(), 5u);
}

TEST(ObjectNames, NoTwoPairsOfPrefixAndNameMeet) {
    // The test's own prefix comes back whatever happens below.
    struct PrefixRestore {
        std::string saved = std::getenv("ZEPH_OBJECT_PREFIX");
        // Runs on each way out of the test, so later tests in this process do not see the changed
        // variable.
        ~PrefixRestore() { setenv("ZEPH_OBJECT_PREFIX", saved.c_str(), 1); }
    } restore;
    const auto nameWith = [](const char* prefix, const char* name) {
        setenv("ZEPH_OBJECT_PREFIX", prefix, 1);
        return sharedObjectName(name);
    };
    // Joined without a boundary, the first two pairs would both give "run12.Event" and the next
    // three would all give "run1%-x". The list is evaluated from left to right, so the last name
    // is made with an empty prefix.
    const std::vector<std::string> names{
        nameWith("run1", "2.Event"), nameWith("run12", ".Event"), nameWith("run1%-", "x"),
        nameWith("run1", "%-x"),     nameWith("run1%", "-x"),     nameWith("", "run1x"),
    };
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    unsetenv("ZEPH_OBJECT_PREFIX");
    EXPECT_NE(sharedObjectName("run1x"), names.back()) << "an empty prefix is still a prefix";
}

TEST(ObjectNames, LongNamesFitAndStayDistinct) {
    // 400 characters are more than a file name may have, and the two names differ only after them,
    // so cutting off the end would turn both into one.
    const std::string head(400, 'x');
    const std::string first = sharedObjectName((head + "one").c_str());
    const std::string second = sharedObjectName((head + "two").c_str());
    // The leading slash is not part of the file name and does not count towards the limit.
    EXPECT_LE(first.size() - 1, static_cast<size_t>(NAME_MAX));
    EXPECT_NE(first, second);
    // The same name must give the same result each time, or two processes could not meet on it.
    EXPECT_EQ(sharedObjectName((head + "one").c_str()), first);

    auto event = Event::create(false, false, (head + "one").c_str());
    ASSERT_TRUE(event) << lastError();
    EXPECT_FALSE(Event::open((head + "two").c_str()));
    EXPECT_TRUE(Event::open((head + "one").c_str()));
}

TEST(ObjectNames, SegmentsAreOwnerOnlyWhateverTheUmask) {
    // With a umask of 0 no permission bits are removed, so the modes seen below are the ones the
    // platform asked for itself.
    const mode_t previous = umask(0);
    auto event = Event::create(false, false, "private-event");
    auto mapping = FileMapping::create(4096, "private-mapping");
    // Put back before the first assertion, because a failed ASSERT leaves the function at once.
    umask(previous);
    ASSERT_TRUE(event && mapping);
    for (const char* name : {"private-event", "private-mapping"}) {
        struct stat info {};
        ASSERT_EQ(stat(shmPath(name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

TEST(NamedObjects, ANameBelongsToOneKindOfObject) {
    auto event = Event::create(false, false, "taken-name");
    ASSERT_TRUE(event);
    setLastError(0);
    EXPECT_FALSE(Mutex::open("taken-name"));
    EXPECT_EQ(lastError(), kErrorInvalidHandle);
    EXPECT_FALSE(Mutex::create(false, "taken-name"));
    EXPECT_EQ(lastError(), kErrorInvalidHandle);
    EXPECT_FALSE(FileMapping::create(4096, "taken-name"));
    EXPECT_EQ(lastError(), kErrorInvalidHandle);
    EXPECT_FALSE(FileMapping::open("taken-name"));
    EXPECT_EQ(lastError(), kErrorInvalidHandle);
    EXPECT_TRUE(event->set()) << "the failed attempts left the event alone";
    // The state set through the first handle is visible through a second one. That handle is a
    // temporary and closes at the end of the statement.
    EXPECT_TRUE(Event::open("taken-name")->isSet());
}

TEST(NamedObjects, LivesWhileAnyHandleIsOpen) {
    auto first = Event::create(true, true, "lifetime");
    auto second = Event::open("lifetime");
    ASSERT_TRUE(first && second);
    // Closes the handle that created the object; the opened one must be enough to keep it.
    first.reset();
    EXPECT_TRUE(shmExists("lifetime"));
    EXPECT_TRUE(Event::open("lifetime")->isSet()) << "state survives while a handle remains";
    second.reset();
    EXPECT_FALSE(shmExists("lifetime")) << "the last close removes the object";
    setLastError(0);
    EXPECT_FALSE(Event::open("lifetime"));
    EXPECT_EQ(lastError(), kErrorFileNotFound);

    auto again = Event::create(true, false, "lifetime");
    ASSERT_TRUE(again);
    // Success instead of kErrorAlreadyExists shows that this create made a new object.
    EXPECT_EQ(lastError(), kErrorSuccess);
    EXPECT_FALSE(again->isSet()) << "a new create starts afresh";
}

TEST(CrossProcess, EventSetByAnotherProcessWakesSingleAndMultipleWaits) {
    auto event = Event::create(false, false, "from-child");
    ASSERT_TRUE(event);
    auto child = testchild::start({"set-event", "from-child"});
    ASSERT_TRUE(child);
    // This wait also resets the event. If it stayed set, the wait on two objects below could end
    // without the second child having done anything.
    EXPECT_EQ(waitForSingleObject(*event, kBound), kWaitObject0);
    EXPECT_EQ(child->wait(), testchild::kOk);

    auto local = Event::create(false, false);
    Waitable* objects[] = {local.get(), event.get()};
    auto second = testchild::start({"set-event", "from-child"});
    ASSERT_TRUE(second);
    // The event is at index 1, so the result is kWaitObject0 + 1, and this wait resets it as well.
    EXPECT_EQ(waitForMultipleObjects(objects, kBound), kWaitObject0 + 1);
    EXPECT_EQ(second->wait(), testchild::kOk);
    EXPECT_FALSE(event->isSet());
}

TEST(CrossProcess, MutexOfAKilledProcessIsAbandonedToTheNextWaiter) {
    auto mutex = Mutex::create(false, "held-by-child");
    auto ready = Event::create(false, false, "child-owns");
    ASSERT_TRUE(mutex && ready);
    auto child = testchild::start({"hold-mutex", "held-by-child", "child-owns"});
    ASSERT_TRUE(child);
    // The child reports through this event that it owns the mutex. Without waiting for it, the
    // check below could find the mutex still free.
    ASSERT_EQ(waitForSingleObject(*ready, kBound), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(*mutex, 0), kWaitTimeout);

    child->kill(SIGKILL);
    // A death by signal is reported as 128 plus the signal number, here 137.
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
    EXPECT_EQ(waitForSingleObject(*mutex, kBound), kWaitAbandoned0);
    // The abandoned take was the first hold and this is the second, so two releases succeed and
    // the third fails.
    EXPECT_EQ(waitForSingleObject(*mutex, 0), kWaitObject0) << "the waiter owns it now (recursively)";
    EXPECT_TRUE(mutex->release());
    EXPECT_TRUE(mutex->release());
    EXPECT_FALSE(mutex->release());
}

TEST(CrossProcess, MutexOfAKilledProcessReachesAWaitOnSeveralObjects) {
    auto mutex = Mutex::create(false, "held-for-multi");
    auto ready = Event::create(false, false, "child-owns-multi");
    auto child = testchild::start({"hold-mutex", "held-for-multi", "child-owns-multi"});
    ASSERT_TRUE(child);
    ASSERT_EQ(waitForSingleObject(*ready, kBound), kWaitObject0);
    // The child's end is not awaited here, so it may die before or during the wait below; both
    // must report the mutex as abandoned.
    child->kill(SIGKILL);
    auto never = Event::create(false, false);
    Waitable* objects[] = {never.get(), mutex.get()};
    EXPECT_EQ(waitForMultipleObjects(objects, kBound), kWaitAbandoned0 + 1);
    EXPECT_TRUE(mutex->release());
}

TEST(CrossProcess, MappingWrittenByOneProcessIsReadByTheOther) {
    auto mapping = FileMapping::create(65536, "exchange");
    ASSERT_TRUE(mapping);
    std::strcpy(static_cast<char*>(mapping->data()), "from the parent");
    auto reader = testchild::start({"read-mapping", "exchange", "from the parent"});
    EXPECT_EQ(reader->wait(), testchild::kOk);

    auto writer = testchild::start({"write-mapping", "exchange", "from the child"});
    EXPECT_EQ(writer->wait(), testchild::kOk);
    // The parent reads through the view it already had, so the child's write reaches it without
    // opening the mapping again.
    EXPECT_STREQ(static_cast<const char*>(mapping->data()), "from the child");
}

TEST(CrossProcess, DeadHoldersLeaveNothingBehind) {
    auto ready = Event::create(false, false, "mapping-made");
    auto child = testchild::start({"hold-mapping", "orphan", "8192", "left by a dead process", "mapping-made"});
    ASSERT_TRUE(child);
    ASSERT_EQ(waitForSingleObject(*ready, kBound), kWaitObject0);
    {
        // The handle closes with this block, which leaves the child as the only holder. If it
        // stayed open, the object would rightly outlive the child and the checks after the kill
        // would fail.
        auto seen = FileMapping::open("orphan");
        ASSERT_TRUE(seen);
        EXPECT_STREQ(static_cast<const char*>(seen->data()), "left by a dead process");
    }
    EXPECT_TRUE(shmExists("orphan")) << "the child still holds it";
    child->kill(SIGKILL);
    // Waits until the process is really gone, since the kill only sends the signal.
    EXPECT_EQ(child->wait(), 128 + SIGKILL);

    setLastError(0);
    EXPECT_FALSE(FileMapping::open("orphan"));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
    auto fresh = FileMapping::create(4096, "orphan");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(lastError(), kErrorSuccess);
    // The dead process had asked for 8192 bytes, so a size of 4096 and a zero first byte show that
    // nothing of its segment was taken over.
    EXPECT_EQ(fresh->size(), 4096u);
    EXPECT_EQ(static_cast<const char*>(fresh->data())[0], '\0');
}

TEST(CrossProcess, RacingCreatorsShareOneInitialisation) {
    constexpr size_t kRacers = 6;
    for (int round = 0; round < 3; ++round) {
        const std::string mapping = "raced-" + std::to_string(round);
        // Both of these are manual-reset events, so one set lets all six racers through; an
        // auto-reset event would release just one. The names are used again in each round, which
        // works because the handles close when the round ends.
        auto go = Event::create(true, false, "race-go");
        auto finish = Event::create(true, false, "race-finish");
        std::vector<std::unique_ptr<Event>> ready;
        std::vector<std::unique_ptr<Event>> done;
        std::vector<std::unique_ptr<ChildProcess>> racers;
        for (size_t i = 0; i < kRacers; ++i) {
            const std::string readyName = "race-ready-" + std::to_string(i);
            const std::string doneName = "race-done-" + std::to_string(i);
            ready.push_back(Event::create(false, false, readyName.c_str()));
            done.push_back(Event::create(false, false, doneName.c_str()));
            racers.push_back(testchild::start({"race-mapping", mapping, "4096", std::to_string(i), readyName,
                                               "race-go", doneName, "race-finish"}));
            ASSERT_TRUE(racers.back());
        }
        // All racers have to be at the start before go is set, so that their creates fall as close
        // together as possible.
        for (auto& event : ready) ASSERT_EQ(waitForSingleObject(*event, kBound), kWaitObject0);
        go->set();
        for (auto& event : done) ASSERT_EQ(waitForSingleObject(*event, kBound), kWaitObject0);

        // The racers wait for finish and still hold the mapping, so it exists here and keeps what
        // they wrote.
        auto view = FileMapping::open(mapping.c_str());
        ASSERT_TRUE(view);
        const auto* slots = static_cast<const uint32_t*>(view->data());
        // Slot i is expected to hold i + 1, never zero, so a slot cleared by a late initialisation
        // reads 0 and cannot pass as written.
        for (size_t i = 0; i < kRacers; ++i) EXPECT_EQ(slots[i], i + 1) << "a racer's write was wiped, slot " << i;

        // Set only after the slots were checked, because the racers end on it and close their
        // handles.
        finish->set();
        int createdNew = 0;
        for (auto& racer : racers) {
            const auto code = racer->wait();
            ASSERT_TRUE(code == testchild::kCreatedNew || code == testchild::kOpenedExisting) << code.value_or(-1);
            // The comparison adds 1 for a racer that made the mapping and 0 for one that found it.
            // The sum must be exactly 1, however the creates overlapped.
            createdNew += code == testchild::kCreatedNew;
        }
        EXPECT_EQ(createdNew, 1) << "round " << round;
    }
}

TEST(CrossProcess, ObjectPrefixKeepsProcessesApart) {
    auto event = Event::create(false, false, "isolated");
    ASSERT_TRUE(event);
    auto same = testchild::start({"open-event", "isolated"});
    EXPECT_EQ(same->wait(), testchild::kOk);
    // Extends the current prefix instead of replacing it: with a prefix of "t1_" the child would
    // run under "t1_other_".
    const std::string otherPrefix = "ZEPH_OBJECT_PREFIX=" + std::string(std::getenv("ZEPH_OBJECT_PREFIX")) + "other_";
    auto other = testchild::start({"open-event", "isolated"}, {otherPrefix});
    // The event is still open here, as the child with the same prefix has just shown, so only the
    // different prefix can hide it.
    EXPECT_EQ(other->wait(), testchild::kNotFound);
}

}  // namespace
