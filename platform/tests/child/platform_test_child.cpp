// Second process of the cross-process tests. It inherits the test's environment, so it meets
// the test's named objects under the same prefix. Exit codes tell the test what happened.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/file_mapping.h"
#include "platform/kernel_objects.h"
#include "platform/tests/test_child.h"

using namespace platform;
using namespace testchild;

namespace {

// Every wait of the child has a bound, so a broken test never leaves it behind.
constexpr uint32_t kBoundMs = 10000;
// Longer than kBoundMs, so a process that holds something outlasts a single bounded wait.
constexpr uint32_t kHoldMs = 60000;

// Call it straight after the failed step, as both the message and the exit code use the last
// error. An object that does not exist gets its own code, so the test can tell it from other
// failures.
int fail(const char* what) {
    std::fprintf(stderr, "platform_test_child: %s (last error %u)\n", what, lastError());
    return lastError() == kErrorFileNotFound ? kNotFound : kFailed;
}

bool setNamedEvent(const char* name) {
    auto event = Event::open(name);
    return event && event->set();
}

// Stays until killed, within a bound.
void hold() {
    // The event has no name and nothing here sets it, so the wait ends only at the time limit.
    auto never = Event::create(true, false);
    waitForSingleObject(*never, kHoldMs);
}

int setEvent(const char* name) { return setNamedEvent(name) ? kOk : fail("cannot set the event"); }

int openEvent(const char* name) { return Event::open(name) ? kOk : fail("cannot open the event"); }

// Reports ready only once it owns the mutex, so a test that sees the event knows the mutex is
// taken. It never releases the mutex explicitly, which lets the test kill it as the owner.
int holdMutex(const char* mutexName, const char* readyName) {
    auto mutex = Mutex::open(mutexName);
    if (!mutex) return fail("cannot open the mutex");
    if (waitForSingleObject(*mutex, kBoundMs) != kWaitObject0) return fail("cannot own the mutex");
    if (!setNamedEvent(readyName)) return fail("cannot report");
    hold();
    return kOk;
}

int holdMapping(const char* name, size_t size, const char* text, const char* readyName) {
    auto mapping = FileMapping::create(size, name);
    if (!mapping) return fail("cannot create the mapping");
    // Copies at most size - 1 bytes and fills the rest of that range with zeros; the last byte is
    // not touched.
    std::strncpy(static_cast<char*>(mapping->data()), text, mapping->size() - 1);
    if (!setNamedEvent(readyName)) return fail("cannot report");
    hold();
    return kOk;
}

int writeMapping(const char* name, const char* text) {
    auto mapping = FileMapping::open(name);
    if (!mapping) return fail("cannot open the mapping");
    std::strncpy(static_cast<char*>(mapping->data()), text, mapping->size() - 1);
    return kOk;
}

// Different text gives kMismatch, apart from the codes for a mapping that could not be opened.
int readMapping(const char* name, const char* expected) {
    auto mapping = FileMapping::open(name);
    if (!mapping) return fail("cannot open the mapping");
    return std::strcmp(static_cast<const char*>(mapping->data()), expected) == 0 ? kOk : kMismatch;
}

// One racer: waits for the start, creates the mapping, fills its slot, reports, and keeps its
// handle until told to finish.
int raceMapping(const char* name, size_t size, size_t slot, const char* readyName, const char* goName,
                const char* doneName, const char* finishName) {
    // Both events are opened before reporting ready, so a missing one shows up before the race and
    // not in the middle of it.
    auto go = Event::open(goName);
    auto finish = Event::open(finishName);
    if (!go || !finish) return fail("cannot open the race events");
    if (!setNamedEvent(readyName)) return fail("cannot report ready");
    if (waitForSingleObject(*go, kBoundMs) != kWaitObject0) return fail("no start signal");
    auto mapping = FileMapping::create(size, name);
    if (!mapping) return fail("cannot create the mapping");
    // Creating succeeds for the first racer and for later ones alike; only the last error tells
    // them apart. It must be read before the next call can change it.
    const bool createdNew = lastError() != kErrorAlreadyExists;
    // Slots are 32-bit numbers: slot 2 needs 12 bytes and receives the value 3. Adding one keeps
    // slot 0 from storing a zero, which would look like an unwritten slot.
    if ((slot + 1) * sizeof(uint32_t) > mapping->size()) return fail("mapping too small");
    // volatile makes the store really happen, although this process never reads it back.
    static_cast<volatile uint32_t*>(mapping->data())[slot] = static_cast<uint32_t>(slot + 1);
    if (!setNamedEvent(doneName)) return fail("cannot report done");
    // `mapping` stays in scope during this wait, so the handle is still open while the others
    // finish.
    if (waitForSingleObject(*finish, kBoundMs) != kWaitObject0) return fail("no finish signal");
    return createdNew ? kCreatedNew : kOpenedExisting;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // Gives an empty string past the end, so no index can read beyond argv.
    auto arg = [&](int i) { return i < argc ? argv[i] : ""; };
    // argc counts the program name and the command too, so one argument means 3. A known command
    // with the wrong number of arguments falls through to the usage error at the end.
    if (command == "set-event" && argc == 3) return setEvent(arg(2));
    if (command == "open-event" && argc == 3) return openEvent(arg(2));
    if (command == "hold-mutex" && argc == 4) return holdMutex(arg(2), arg(3));
    if (command == "hold-mapping" && argc == 6) return holdMapping(arg(2), std::strtoull(arg(3), nullptr, 10), arg(4), arg(5));
    if (command == "write-mapping" && argc == 4) return writeMapping(arg(2), arg(3));
    if (command == "read-mapping" && argc == 4) return readMapping(arg(2), arg(3));
    if (command == "race-mapping" && argc == 9) {
        return raceMapping(arg(2), std::strtoull(arg(3), nullptr, 10), std::strtoull(arg(4), nullptr, 10), arg(5),
                           arg(6), arg(7), arg(8));
    }
    std::fprintf(stderr, "platform_test_child: unknown command\n");
    return kUsage;
}
