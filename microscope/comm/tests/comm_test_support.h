#pragma once
// Helpers of the transport tests: a recorder for the transport's callback, and a pseudo-terminal
// whose far end stands in for the instrument.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "board/core/yul_core.h"
#include "platform/registry.h"

namespace commtest {

struct Report {
    uint32_t message;
    YUL_PARAM wparam;
    YUL_PARAM lparam;
    std::string text;  // the delivered line of 1197
};

// Collects every report of the object it is registered on.
class Recorder {
public:
    void Attach(CYulCore& object) { object.RegisterCallback(&Recorder::Callback, this); }

    // The first report of `message` not taken yet, waiting up to `ms`.
    std::optional<Report> Take(uint32_t message, int ms = 5000) {
        std::unique_lock lock(m_mutex);
        std::optional<Report> found;
        m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (auto it = m_reports.begin(); it != m_reports.end(); ++it) {
                if (it->message != message) continue;
                found = *it;
                m_reports.erase(it);
                return true;
            }
            return false;
        });
        return found;
    }
    size_t Count(uint32_t message) {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const Report& r : m_reports) n += r.message == message;
        return n;
    }

    static tagYULRESULT Callback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void*, void*, void* user) {
        auto* self = static_cast<Recorder*>(user);
        Report report{message, wparam, lparam, {}};
        if (message == 1197 && lparam) report.text = reinterpret_cast<const char*>(lparam);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_reports.push_back(report);
        }
        self->m_changed.notify_all();
        return YUL_SUCCESS;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Report> m_reports;
};

// A pseudo-terminal pair; port `port` is mapped to its far end for the serial transport.
class Pty {
public:
    explicit Pty(int port) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        m_slavePath = ::ptsname(m_master);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        platform::registrySetString(platform::RegistryRoot::CurrentUser, "Software\\ArventoMicro\\Zeph\\SerialPorts",
                                    "COM" + std::to_string(port), m_slavePath);
    }
    ~Pty() { Close(); }
    bool ok() const { return m_master >= 0 && !m_slavePath.empty(); }
    void Close() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }
    void Write(const std::string& bytes) {
        [[maybe_unused]] ssize_t n = ::write(m_master, bytes.data(), bytes.size());
    }
    // Reads until `count` bytes came or `ms` passed.
    std::string Read(size_t count, int ms = 3000) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[512];
            const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - out.size()));
            if (n > 0) out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int m_master = -1;
    std::string m_slavePath;
};

}  // namespace commtest
