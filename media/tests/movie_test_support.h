#pragma once
// Support for the movie tests: ffprobe, FFmpeg's own reader, to check our files against an
// independent one (run without a shell, with a bound on its run time), and a movie file on a disk
// that fills up.
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "media/movie_file.h"
#include "platform/tests/support/child_process.h"

namespace movietest {

struct RunResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    std::string output;
};

// Runs arguments[0], looked up in PATH, to its end; a run over its time is killed.
inline RunResult run(const std::vector<std::string>& arguments, uint32_t timeoutMs = 60000) {
    RunResult result;
    testenv::ChildProcess::Options options;
    options.pipeStdout = true;
    options.searchPath = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto child = testenv::ChildProcess::start(arguments.at(0), {arguments.begin() + 1, arguments.end()}, options);
    if (!child) return result;
    result.started = true;
    if (!child->readToEnd(result.output, timeoutMs)) {
        result.timedOut = true;
        return result;  // the child dies with its owner
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto status = child->waitStatus(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)));
    result.timedOut = !status;
    if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
    return result;
}

inline bool haveFfprobe() {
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
    return true;
}

// The picture type of every decoded frame ("IIPB..."), empty when ffprobe fails.
inline std::string pictureTypes(const std::string& path) {
    const RunResult result = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "frame=pict_type", "-of", "csv=p=0", path});
    if (!result.started || result.exitCode != 0) return {};
    std::string types;
    for (char c : result.output) {
        if (c >= 'A' && c <= 'Z') types += c;
    }
    return types;
}

// A disk that fills up after `budget` bytes: a write past it stores what fits and fails.
class FullDiskFile : public media::MovieFile {
public:
    static std::unique_ptr<MovieFile> create(const std::string& path, int& error, uint64_t budget) {
        platform::ReplacementFile file;
        if (!openTemporary(path, file, error)) return nullptr;
        return std::unique_ptr<MovieFile>(new FullDiskFile(std::move(file), budget));
    }

    bool write(uint64_t offset, const Part* parts, size_t count) override {
        uint64_t end = offset;
        for (size_t i = 0; i < count; ++i) end += parts[i].bytes;
        if (end <= budget_) return MovieFile::write(offset, parts, count);
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < count; ++i) {
            const auto* data = static_cast<const uint8_t*>(parts[i].data);
            joined.insert(joined.end(), data, data + parts[i].bytes);
        }
        if (offset < budget_) MovieFile::write(offset, joined.data(), static_cast<size_t>(budget_ - offset));
        return fail(ENOSPC);
    }

private:
    FullDiskFile(platform::ReplacementFile file, uint64_t budget) : MovieFile(std::move(file)), budget_(budget) {}
    uint64_t budget_;
};

}  // namespace movietest
