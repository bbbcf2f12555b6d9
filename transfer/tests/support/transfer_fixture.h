#pragma once
// Shared pieces of the transfer tests: starting the child program and writing test images.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/tests/support/child_process.h"
#include "transfer/image_layout.h"
#include "transfer/tests/support/pixel_pattern.h"

namespace transfertest {

inline constexpr uint32_t kLineTimeoutMs = 30'000;
inline constexpr uint32_t kExitTimeoutMs = 30'000;

using testenv::ChildProcess;

// The child talks line by line over its standard input and output.
inline std::unique_ptr<ChildProcess> startChild(const std::vector<std::string>& args) {
    ChildProcess::Options options;
    options.pipeStdin = true;
    options.pipeStdout = true;
    return ChildProcess::start("transfer_test_child", args, options);
}

// Starts the child and waits for its "ready"; null (with the failure recorded) otherwise.
inline std::unique_ptr<ChildProcess> startReadyChild(const std::vector<std::string>& args) {
    auto child = startChild(args);
    if (!child) {
        ADD_FAILURE() << "the child program did not start";
        return nullptr;
    }
    const auto line = child->readLine(kLineTimeoutMs);
    if (line != "ready") {
        ADD_FAILURE() << "the child said " << line.value_or("nothing") << " instead of ready";
        return nullptr;
    }
    return child;
}

// Writes a patterned image into the block; the line a reader prints for it.
inline std::string writeTestImage(transfer::CZephSharedMemory& memory, int32_t width, int32_t height,
                                  uint16_t bitCount, uint32_t seed, uint8_t command, uint8_t autoLevel) {
    const auto header = bitmapHeader(width, height, bitCount);
    const auto layout = transfer::ValidateImageLayout(header, memory.DataSize());
    EXPECT_TRUE(layout.has_value());
    if (!layout) return "";
    const auto pixels = makePattern(layout->byteCount, seed);
    EXPECT_EQ(transfer::WriteImage(memory, header, pixels.data()), 1);
    EXPECT_EQ(memory.SetField(transfer::kFieldAutoLevel, &autoLevel), 1);
    return "image " + std::to_string(command) + " " + std::to_string(width) + " " + std::to_string(height) + " " +
           std::to_string(bitCount) + " " + std::to_string(hashBytes(pixels.data(), pixels.size())) + " " +
           std::to_string(autoLevel);
}

inline void expectCleanExit(ChildProcess& child) {
    const auto status = child.waitStatus(kExitTimeoutMs);
    ASSERT_TRUE(status.has_value()) << "child did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "child status " << *status;
}

}  // namespace transfertest
