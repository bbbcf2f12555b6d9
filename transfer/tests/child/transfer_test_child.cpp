// The other program of the cross-process transfer tests. The first argument picks its role; it
// reports on standard output, one line per event, and takes orders on standard input.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel_objects.h"
#include "transfer/command_link.h"
#include "transfer/image_layout.h"
#include "transfer/tests/support/pixel_pattern.h"
#include "transfer/twain_reader.h"
#include "transfer/zeph_shared_memory.h"

using namespace transfer;

namespace {

constexpr int kOrderTimeoutMs = 30'000;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The next order from the test, or "" on time-out or end of input.
std::string order() {
    std::string line;
    for (;;) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, kOrderTimeoutMs) <= 0) return "";
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) return "";
        if (c == '\n') return line;
        line.push_back(c);
    }
}

std::string imageLine(uint8_t command, const ImageLayout& layout, const std::vector<uint8_t>& copy, uint8_t autoLevel) {
    return "image " + std::to_string(command) + " " + std::to_string(layout.header.biWidth) + " " +
           std::to_string(layout.header.biHeight) + " " + std::to_string(layout.header.biBitCount) + " " +
           std::to_string(transfertest::hashBytes(copy.data(), copy.size())) + " " + std::to_string(autoLevel);
}

// Opens the block that the test made; says so when it cannot.
bool openBlock(CZephSharedMemory& memory) {
    if (memory.Open()) return true;
    say("open-failed");
    return false;
}

// Open the block, or create it: what every program does when it attaches.
int attach(char** argv) {
    const uint8_t bit = static_cast<uint8_t>(std::atoi(argv[2]));
    const uint32_t dataSize = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    say("ready");
    if (order() != "go") return 2;
    CZephSharedMemory memory;
    if (!memory.Open() && !memory.Create(dataSize)) {
        say("attach-failed");
        return 1;
    }
    if (!memory.SetFlags(bit)) say("flags-failed");
    say("attached " + std::to_string(memory.CreatedNew()) + " " + std::to_string(memory.DataSize()));
    order();  // stay attached until told
    return 0;
}

// Call Create on a block the test already made, and tell what it found.
int createOnly(char** argv) {
    CZephSharedMemory memory;
    if (!memory.Create(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)))) {
        say("create-failed");
        return 1;
    }
    uint8_t flags = 0;
    memory.GetField(kFieldFlags, &flags);
    say("created " + std::to_string(memory.CreatedNew()) + " " + std::to_string(memory.DataSize()) + " " +
        std::to_string(flags));
    return 0;
}

int reportSize() {
    CZephSharedMemory memory;
    if (!openBlock(memory)) return 1;
    say("size " + std::to_string(memory.DataSize()));
    // A header that claims more than the data area must be refused, not read past its end.
    const auto layout = ReadImageLayout(memory);
    say(layout ? "layout " + std::to_string(layout->byteCount) : std::string("layout-refused"));
    return 0;
}

int toggle(char** argv) {
    const uint8_t bit = static_cast<uint8_t>(std::atoi(argv[2]));
    const int count = std::atoi(argv[3]);
    CZephSharedMemory memory;
    if (!openBlock(memory)) return 1;
    say("ready");
    if (order() != "go") return 2;
    // Between its own set and clear, a process's bit must stay as it left it; a write-back of a
    // stale value by another process would show here.
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t flags = 0;
        if (!memory.SetFlags(bit) || !memory.GetField(kFieldFlags, &flags)) {
            say("flags-failed");
            return 1;
        }
        if (!(flags & bit)) ++lost;
        if (!memory.ClearFlags(bit) || !memory.GetField(kFieldFlags, &flags)) {
            say("flags-failed");
            return 1;
        }
        if (flags & bit) ++lost;
    }
    memory.SetFlags(bit);
    say("done " + std::to_string(lost));
    order();
    return 0;
}

// The image manager's side: each ".Event" is served under the mutex.
int reader(char** argv) {
    const int count = std::atoi(argv[2]);
    CZephSharedMemory memory;
    if (!openBlock(memory)) return 1;
    say("ready");
    for (int served = 0; served < count;) {
        if (!memory.Wait(kOrderTimeoutMs, kEventRequest)) {
            say("no-request");
            return 1;
        }
        const bool ok = ServeReaderRequest(memory, [](const ReaderRequest& request, CZephSharedMemory& block) -> uint8_t {
            if (request.command == kCommandRecordFile) {
                std::string path;
                ReadMoviePath(block, path);
                say("movie " + path);
                return path.empty() ? kStatusMovieOpenFailed : kStatusDone;
            }
            if (request.command < kCommandPreCapture || request.command > kCommandImageNext) {
                say("command " + std::to_string(request.command));
                return kStatusDone;
            }
            const auto layout = ReadImageLayout(block);
            if (!layout) {
                say("bad-image " + std::to_string(request.command));
                return kStatusManagerFailed;
            }
            std::vector<uint8_t> copy(layout->byteCount);
            if (!ReadImagePixels(block, *layout, copy.data())) {
                say("cut-image " + std::to_string(request.command));
                return kStatusManagerFailed;
            }
            say(imageLine(request.command, *layout, copy, request.autoLevel));
            return kStatusDone;
        });
        if (!ok) say("lock-failed");
        ++served;
    }
    say("finished");
    return 0;
}

// A reader that takes requests and never answers.
int deaf() {
    CZephSharedMemory memory;
    if (!openBlock(memory)) return 1;
    say("ready");
    if (memory.Wait(kOrderTimeoutMs, kEventRequest)) say("request");
    order();
    return 0;
}

// Takes the mutex and keeps it until the test kills the process.
int lockAndHold() {
    CZephSharedMemory memory;
    if (!openBlock(memory)) return 1;
    if (!memory.Lock(10'000)) {
        say("lock-failed");
        return 1;
    }
    say("locked");
    order();
    return 0;
}

// The TWAIN source's side: a polling thread and transfers on this thread.
int twain(char** argv) {
    const int count = std::atoi(argv[2]);
    CZephSharedMemory memory;
    if (!openBlock(memory)) return 1;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<TwainCommandPoller::Notice> notices;
    TwainCommandPoller poller(memory, [&](TwainCommandPoller::Notice notice) {
        std::lock_guard guard(lock);
        notices.push_back(notice);
        changed.notify_one();
    });
    if (!poller.start()) return 1;
    say("ready");
    for (int handled = 0; handled < count; ++handled) {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, std::chrono::milliseconds(kOrderTimeoutMs), [&] { return !notices.empty(); })) {
            say("no-notice");
            return 1;
        }
        const auto notice = notices.front();
        notices.pop_front();
        guard.unlock();
        if (notice == TwainCommandPoller::Notice::CloseRequested) {
            say("close");
            continue;
        }
        TwainTransfer transfer = BeginTwainTransfer(memory);
        if (!transfer.locked) {
            say("lock-failed");
            continue;
        }
        if (!transfer.layout || !TwainCanTransferNatively(*transfer.layout)) {
            EndTwainTransfer(memory, kStatusTwainRefused);
            say("refused");
            continue;
        }
        std::vector<uint8_t> copy(transfer.layout->byteCount);
        if (!ReadImagePixels(memory, *transfer.layout, copy.data())) {
            EndTwainTransfer(memory, kStatusTwainRefused);
            say("cut-image");
            continue;
        }
        EndTwainTransfer(memory, kStatusDone);
        say(imageLine(kCommandImageFirst, *transfer.layout, copy, 0));
    }
    say(poller.stop(5000) ? "stopped" : "stop-failed");
    return 0;
}

// Another process of the user that cuts the block's object short and gives it back its size,
// over and over, until told to stop: once down to the block's own header (the data area goes),
// once down to nothing.
int cutBlock(char** argv) {
    const off_t dataSize = static_cast<off_t>(std::strtoull(argv[2], nullptr, 10));
    const std::string name = platform::sharedObjectName(kSharedBlockName);
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        say("open-failed");
        return 1;
    }
    const off_t whole = info.st_size;
    const off_t headerOnly = whole > dataSize ? whole - dataSize : 0;
    const off_t cuts[] = {headerOnly, 0};
    say("ready");
    long count = 0;
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) != 0) break;  // an order or the end of input
        if (ftruncate(fd, cuts[count % 2]) != 0 || ftruncate(fd, whole) != 0) {
            say("cut-failed");
            return 1;
        }
        ++count;
    }
    close(fd);
    say("cuts " + std::to_string(count));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string role = argv[1];
    if (role == "attach" && argc >= 4) return attach(argv);
    if (role == "create" && argc >= 3) return createOnly(argv);
    if (role == "report-size") return reportSize();
    if (role == "toggle" && argc >= 4) return toggle(argv);
    if (role == "reader" && argc >= 3) return reader(argv);
    if (role == "deaf") return deaf();
    if (role == "lock-and-hold") return lockAndHold();
    if (role == "twain" && argc >= 3) return twain(argv);
    if (role == "cut-block" && argc >= 3) return cutBlock(argv);
    return 2;
}
