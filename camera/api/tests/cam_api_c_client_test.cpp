// The C client (camstack_c_client.c, compiled as C) against the library: the error paths that
// need no camera, and a whole session on the simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "camera/api/tests/camstack_c_client.h"
#include "camera/include/camstack.h"
#include "platform/tests/support/test_env.h"

namespace {

TEST(CamApiCClientTest, ErrorPathsWithoutACamera) {
    CamClientReport report;
    EXPECT_EQ(camstack_c_client_without_camera(&report), 1) << report.failure;
}

// Settings that make board 1 the simulator with the successor colour head.
std::string SimulatorSettingsFolder() {
    const std::string folder = testenv::makeTempFolder("camstack");
    std::ofstream ini(folder + "/Camstack.ini");
    ini << "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardZephSimulator:Xalo\n"
           "Name1=CCameraBoardZephSimulator:Kelomo\n";
    return folder;
}

TEST(CamApiCClientTest, DrivesTheSimulatorFromC) {
    const std::string folder = SimulatorSettingsFolder();
    setenv("ZEPH_HOME", folder.c_str(), 1);
    CamClientReport report;
    const std::string movie = folder + "/movie.avi";
    const int result = camstack_c_client_drive("Xalo:1", 30, movie.c_str(), &report);
    unsetenv("ZEPH_HOME");
    ASSERT_EQ(result, 1) << report.failure;
    // Enumeration probes every board with the pixel-shift colour model and names each by its head;
    // boards the settings do not name are simulated successor heads.
    EXPECT_EQ(report.enumerated, 1) << "error " << report.enumError << " detail " << report.enumDetail;
    const char* const expected[] = {"Xalo:1", "Kelomo:2", "Xalo:3", "Xalo:4", "Xalo:5", ""};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(report.names[i], expected[i]) << i;
    EXPECT_EQ(report.liveFrames, 30);
    EXPECT_EQ(report.stillReports, 1);
    EXPECT_EQ(report.imageInfoResult, 0) << "only the newest model keeps image information";
    EXPECT_STREQ(report.serial, "1A12345");
    EXPECT_STREQ(report.version, "1.0.0.1");
    EXPECT_GT(std::strlen(report.headVersion), 0u);

    // The movie's progress as the controller reads it: recorded time, duration limit, no buffer of
    // the caller's; the reserved pointer is refused; the reset empties the counts.
    EXPECT_GE(report.recordedFrames, 1);
    EXPECT_EQ(report.recordStopped, 1);
    EXPECT_GT(report.progressElapsed, 0u);
    EXPECT_EQ(report.progressDuration, 1000u);
    EXPECT_EQ(report.progressBuffer, 0u);
    EXPECT_GE(report.finalElapsed, report.progressElapsed);
    EXPECT_GE(report.finalElapsed, 1000u) << "the recording ran for its duration";
    EXPECT_EQ(report.reservedError, CAM_ERROR_REFUSED);
    EXPECT_EQ(report.queuedAfterReset, 0u);
    std::ifstream file(movie, std::ios::binary);
    char riff[4] = {};
    file.read(riff, 4);
    EXPECT_EQ(std::string(riff, 4), "RIFF") << movie;
}

}  // namespace
