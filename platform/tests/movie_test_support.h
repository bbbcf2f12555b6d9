/*
 * Runs ffprobe as a child process and turns its printed text into values that tests can compare,
 * and separately makes a movie file whose writes fail past a byte budget. probeVideo and
 * pictureTypes both build a command line for run, which collects the output until it ends or the
 * deadline passes, and then reaps the child. Tests should ask haveFfprobe first, since both fail
 * without the program.
 */
#pragma once
// Support for the movie tests: ffprobe, FFmpeg's own reader, to check our files against an
// independent one (run without a shell, with a bound on its run time), and a movie file on a disk
// that fills up.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/movie_file.h"

extern char** environ;

namespace movietest {

// exitCode stays -1 when the program did not start, ran out of time or was ended by a signal, so 0
// always means a normal, successful exit.
struct RunResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    std::string output;
};

// The list must not be empty: its first entry is the program, looked up in PATH.
inline RunResult run(const std::vector<std::string>& arguments, int timeoutMs = 60000) {
    RunResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    // The pointers lead into the caller's strings, which outlive the call. posix_spawnp takes
    // non-const pointers but does not change the text.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end. While it stayed open, read would never
    // report the end of the output, and each run would last until the deadline.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return result;
    }
    result.started = true;
    // One deadline covers the whole run, so a child that keeps printing cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd pending{pipeEnds[0], POLLIN, 0};
        // Zero (time ran out) and -1 (for example a signal) both go back to the deadline check. A
        // closed pipe also counts as ready, and the read then returns 0 and ends the loop.
        if (poll(&pending, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    // Also needed after the kill, or the child would remain as a zombie.
    waitpid(child, &status, 0);
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

inline bool haveFfprobe() {
    // Tried once per process; later calls reuse the answer.
    static const bool have = run({"ffprobe", "-version"}).exitCode == 0;
    return have;
}

struct VideoStream {
    std::string codec;
    int width = 0;
    int height = 0;
    std::string rate;  // as "30/1"
    long frames = -1;  // frames decoded
};

// The first video stream of the file, with every frame decoded and counted.
inline bool probeVideo(const std::string& path, VideoStream& stream, std::string& error) {
    const RunResult result = run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                  "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                                  "default=noprint_wrappers=1", path});
    if (!result.started || result.exitCode != 0) {
        error = "ffprobe failed (exit " + std::to_string(result.exitCode) + "): " + result.output;
        return false;
    }
    // Each line is a pair such as "width=640", split at the first "=". A last line without a
    // newline is taken too: end becomes the size, begin moves past it and the loop stops.
    size_t begin = 0;
    while (begin < result.output.size()) {
        size_t end = result.output.find('\n', begin);
        if (end == std::string::npos) end = result.output.size();
        const std::string line = result.output.substr(begin, end - begin);
        begin = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_name") stream.codec = value;
        else if (key == "width") stream.width = std::atoi(value.c_str());
        else if (key == "height") stream.height = std::atoi(value.c_str());
        else if (key == "r_frame_rate") stream.rate = value;
        else if (key == "nb_read_frames") stream.frames = std::atol(value.c_str());
    }
    // True says only that ffprobe exited with 0. A key it did not print leaves that field as the
    // caller passed it.
    return true;
}

// The picture type of every decoded frame ("IIPB..."), empty when ffprobe fails.
inline std::string pictureTypes(const std::string& path) {
    const RunResult result = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "frame=pict_type", "-of", "csv=p=0", path});
    if (!result.started || result.exitCode != 0) return {};
    std::string types;
    // One letter comes per line, so "I\nP\nB\n" becomes "IPB"; separators are dropped.
    for (char c : result.output) {
        if (c >= 'A' && c <= 'Z') types += c;
    }
    return types;
}

// A disk that fills up after `budget` bytes: a write past it stores what fits and fails.
class FullDiskFile : public platform::MovieFile {
public:
    static std::unique_ptr<MovieFile> create(const std::string& path, int& error, uint64_t budget) {
        int fd = -1;
        std::string native;
        std::string temporary;
        if (!openTemporary(path, fd, native, temporary, error)) return nullptr;
        return std::unique_ptr<MovieFile>(new FullDiskFile(fd, native, temporary, budget));
    }

    // With a budget of 100, a write at offset 90 with parts of 6 and 8 bytes would end at 104, so
    // the first 10 of the joined 14 bytes are stored and the call fails with ENOSPC. A write that
    // ends at exactly 100 still fits.
    bool write(uint64_t offset, const Part* parts, size_t count) override {
        uint64_t end = offset;
        for (size_t i = 0; i < count; ++i) end += parts[i].bytes;
        if (end <= budget_) return MovieFile::write(offset, parts, count);
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < count; ++i) {
            const auto* data = static_cast<const uint8_t*>(parts[i].data);
            joined.insert(joined.end(), data, data + parts[i].bytes);
        }
        // The test also guards the unsigned subtraction, which would wrap for an offset past the
        // budget.
        if (offset < budget_) MovieFile::write(offset, joined.data(), static_cast<size_t>(budget_ - offset));
        return fail(ENOSPC);
    }

private:
    FullDiskFile(int fd, std::string native, std::string temporary, uint64_t budget)
        : MovieFile(fd, std::move(native), std::move(temporary)), budget_(budget) {}
    // A limit on the file offset, not a sum of bytes written, so rewriting earlier parts uses up
    // nothing.
    uint64_t budget_;
};

}  // namespace movietest
