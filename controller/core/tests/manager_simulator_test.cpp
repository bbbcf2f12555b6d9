// The camera manager on the board simulator through the real camera interface: opening the
// camera, live frames through the three-buffer hand-over, still captures handed to a stand-in
// reader process, recording hand-over, the image information record, and the reader's faults.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "controller/core/camera_manager.h"
#include "controller/core/tests/manager_test_support.h"
#include "controller/support/string_ids.h"
#include "platform/profile.h"
#include "platform/tests/support/bitmap_file.h"
#include "platform/tests/support/test_env.h"
#include "platform/ticks.h"
#include "platform/user_message.h"
#include "transfer/twain_reader.h"

extern char** environ;

namespace {

using namespace controller;

std::string ModuleError() {
    tagCAM_ERROR error = 0, detail = 0;
    CAM_EST_GetDetailErrorEx(nullptr, 1, &error, &detail);
    return "camera module error " + std::to_string(error) + " detail " + std::to_string(detail);
}

std::string CameraError(CCameraManager& manager) {
    CAM_HANDLE camera = nullptr;
    manager.GetCameraHandle(&camera);
    tagCAM_ERROR error = 0, detail = 0;
    CAM_EST_GetDetailErrorEx(camera, 1, &error, &detail);
    return "camera error " + std::to_string(error) + " detail " + std::to_string(detail);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The simulator's one board, with the successor colour head unless a case chooses another.
std::string g_simulatorCamera = "Xalo:1";

int EnumerateSimulator(char** names, int count, int size) {
    if (count < 2 || size_t(size) <= g_simulatorCamera.size()) return 0;
    std::snprintf(names[0], size_t(size), "%s", g_simulatorCamera.c_str());
    names[1][0] = '\0';
    return 1;
}

class ManagerOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        home = testenv::makeTempFolder("manager");
        const std::string ini = home + "/Camstack.ini";
        platform::writeProfileString("VirtualCamera", "EnumMode", "2", ini);
        g_simulatorCamera = "Xalo:1";
        platform::writeProfileString("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Xalo", ini);
        platform::writeProfileString("Simulator", "Effect", "0", ini);
        // A still picture with something different in every pixel.
        const std::string picture = home + "/picture.bmp";
        std::string error;
        ASSERT_TRUE(testenv::writeTestPattern24(picture, 160, 120, error)) << error;
        platform::writeProfileString("Simulator", "LiveImage", picture.c_str(), ini);
        platform::writeProfileString("Simulator", "StillImage", picture.c_str(), ini);
        setenv("ZEPH_HOME", home.c_str(), 1);
        output = home + "/reader-out.bin";
        setenv("ZEPH_TEST_READER_OUT", output.c_str(), 1);
        ResetCameraEnumeration(&EnumerateSimulator);
        // Each case has blocks and events of its own: a reader of an earlier case may still be
        // attached to that case's block while it leaves.
        static int cases = 0;
        if (const char* prefix = std::getenv("ZEPH_OBJECT_PREFIX")) processPrefix = prefix;
        setenv("ZEPH_OBJECT_PREFIX", (processPrefix + "c" + std::to_string(++cases) + "_").c_str(), 1);
        settings.recordBufferSize = 0;
    }
    void TearDown() override {
        manager.reset();
        for (pid_t pid : readers) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        unsetenv("ZEPH_HOME");
        if (processPrefix.empty()) unsetenv("ZEPH_OBJECT_PREFIX");
        else setenv("ZEPH_OBJECT_PREFIX", processPrefix.c_str(), 1);
        ResetCameraEnumeration();
        g_simulatorCamera = "Xalo:1";
    }

    CameraManagerContext Context(const std::string& program) {
        CameraManagerContext context;
        context.host = &host;
        context.sharedMemory = &memory;
        context.liveEvents = &events;
        context.settings = &settings;
        context.programFolder = home;
        context.managerProgram = program;
        context.timeouts.readerAckMs = 3000;
        context.timeouts.startAckMs = 5000;
        context.timeouts.initializeMs = 15000;
        context.timeouts.liveAckMs = 500;
        return context;
    }

    // The stand-in reader as "ZephManager" in the program folder, started with `mode`.
    void InstallReader(const std::string& mode = "") {
        const std::string script = home + "/ZephManager";
        std::ofstream(script) << "#!/bin/sh\nexec '" << testenv::binFolder() << "/controller_stand_in_reader' " << mode
                              << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    // Starts a reader directly (after the first one died), waiting for its start acknowledgement.
    void StartReader() {
        memory.ResetEvent(transfer::kEventStartAck);
        const std::string path = testenv::binFolder() + "/controller_stand_in_reader";
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        readers.push_back(pid);
        ASSERT_TRUE(memory.Wait(10000, transfer::kEventStartAck));
    }

    void Open(const char* name = "Xalo:1", const std::string& reader = "") {
        InstallReader(reader);
        manager = CreateCameraManager(name, Context("ZephManager"));
        ASSERT_NE(manager, nullptr) << ModuleError();
        ASSERT_EQ(manager->InitializeCamera(&view), 1) << ModuleError();
        ASSERT_EQ(manager->IsInitialised(), 1);
    }

    // A single still of the current size; true when the capture finished.
    bool CaptureStill() {
        std::filesystem::remove(output);
        if (manager->StartCapture(0, 680, 512, 0, 0, 0) != 1) return false;
        return host.WaitUntil([&] { return manager->IsCaptureRunning() == 0; }) && manager->WaitForReaderIdle(15000);
    }

    // The reader's file of a 680 x 512 still: its header, and pixels equal to the image in the block.
    void ExpectStillHandedOver(int bitCount) {
        const std::vector<uint8_t> file = readFile(output);
        transfer::SharedBitmapInfoHeader header{};
        ASSERT_GT(file.size(), sizeof header);
        std::memcpy(&header, file.data(), sizeof header);
        EXPECT_EQ(header.biWidth, 680);
        EXPECT_EQ(header.biHeight, -512);
        EXPECT_EQ(header.biBitCount, bitCount);
        ASSERT_EQ(file.size(), sizeof header + header.biSizeImage);
        const uint8_t* pixels = memory.GetDataPointer();
        EXPECT_EQ(std::memcmp(file.data() + sizeof header, pixels, header.biSizeImage), 0);
        size_t lit = 0;
        for (size_t i = 0; i < header.biSizeImage; i += 101) lit += pixels[i] != 0;
        EXPECT_GT(lit, 0u);
        EXPECT_TRUE(host.messageIds.empty());
    }

    std::string home, output, processPrefix;
    coretest::RecordingHost host;
    transfer::CZephSharedMemory memory;
    CLiveEvent events;
    CaptureSettings settings;
    CZephControllerView view;
    std::unique_ptr<CCameraManager> manager;
    std::vector<pid_t> readers;
};

TEST_F(ManagerOnSimulator, ProbesAndOpensTheSuccessorModel) {
    InstallReader();
    manager = CreateCameraManager("Xalo:1", Context("ZephManager"));
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(dynamic_cast<CXaloCameraManager*>(manager.get()), nullptr);
    EXPECT_STREQ(manager->FirstCameraName(), "Xalo:1");
    EXPECT_EQ(manager->ProbeCameras(), 1);
    EXPECT_EQ(ProbeCamerasAtStart(), 0u);
    // The camera library in use is a current one: 16-bit samples are taken as they come.
    EXPECT_GE(CameraLibraryVersion(testenv::binFolder()), 0x00060A00u);
    ASSERT_EQ(manager->InitializeCamera(&view), 1);
    EXPECT_EQ(manager->HasCamera(), 1);
    uint8_t flags = 0;
    ASSERT_TRUE(memory.GetField(transfer::kFieldFlags, &flags));
    EXPECT_TRUE(flags & transfer::kFlagController);
    int32_t w = 0, h = 0;
    EXPECT_EQ(manager->GetLiveImageSize(&w, &h), 1);
    EXPECT_EQ(w, 680);
    EXPECT_EQ(manager->CloseCamera(), 1);
    EXPECT_EQ(manager->HasCamera(), 0);
    EXPECT_FALSE(memory.IsAttached());
}

TEST_F(ManagerOnSimulator, LiveFramesReachTheLiveViewThread) {
    Open();
    coretest::LiveViewThread live(view, *manager);
    ASSERT_EQ(manager->SwitchLiveView(1), 1) << CameraError(*manager);
    ASSERT_TRUE(host.WaitUntil([&] { return live.Frames() >= 6; }));
    EXPECT_GE(live.NonBlankFrames(), 1);
    EXPECT_EQ(manager->SwitchLiveView(0), 1);
    EXPECT_EQ(view.drawing.load(), 0);
}

TEST_F(ManagerOnSimulator, ALiveHandOverTimeOutKeepsLiveViewGoing) {
    Open();
    CameraManagerContext context = Context("ZephManager");
    coretest::LiveViewThread live(view, *manager);
    live.SetAcknowledge(false);
    ASSERT_EQ(manager->SwitchLiveView(1), 1);
    // The first frame is never acknowledged; after the time-out the request is renewed, so
    // frames keep coming once the view answers again.
    ASSERT_TRUE(host.WaitUntil([&] { return live.Frames() >= 1; }));
    live.SetAcknowledge(true);
    ASSERT_TRUE(host.WaitUntil([&] { return live.Frames() >= 4; }, 20000));
    EXPECT_EQ(manager->SwitchLiveView(0), 1);
}

TEST_F(ManagerOnSimulator, StillCaptureIsHandedToTheReader) {
    Open();
    ASSERT_TRUE(CaptureStill());
    ASSERT_NO_FATAL_FAILURE(ExpectStillHandedOver(24));
    ASSERT_EQ(host.imprints.size(), 1u);
    EXPECT_EQ(host.imprints[0].code, 680 * 100000 + 512);
    EXPECT_EQ(host.imprints[0].value, 24);
    // The image information went along, with the camera's own values.
    transfer::tagEXIFINFO info{};
    ASSERT_TRUE(memory.GetField(transfer::kFieldImageInfo, &info));
    EXPECT_STREQ(info.model, "Xalo");
    EXPECT_STREQ(info.make, "ARVENTO CORPORATION");
    EXPECT_EQ(info.sensingMethod, 2);
    EXPECT_EQ(info.fileSource, 3);
    EXPECT_EQ(info.makerFixedRatio.numerator, 10981u);
    int32_t iso = 0;
    CAM_HANDLE camera = nullptr;
    manager->GetCameraHandle(&camera);
    ASSERT_EQ(CAM_EXP_GetIsoEx(camera, 1, &iso), 1);
    EXPECT_EQ(info.iso, iso);
    int16_t code = -1;
    ASSERT_EQ(manager->GetExposureMode(&code), 1);
    EXPECT_EQ(info.meteringMode, code == 2 ? 255 : 3);
    EXPECT_EQ(info.orientation, manager->GetOrientation());
    EXPECT_STREQ(info.timeStamp, "2026:12:17 10:11:12");
    // No text tracker: the scale factors are 0/1.
    EXPECT_EQ(info.imageScaleX.numerator, 0);
    EXPECT_EQ(info.imageScaleX.denominator, 1);
    EXPECT_EQ(manager->CloseCamera(), 1);
}

TEST_F(ManagerOnSimulator, GreyOutputWeighsRedGreenAndBlueTruly) {
    Open();
    ASSERT_TRUE(CaptureStill());
    const std::vector<uint8_t> colour = readFile(output);
    settings.greyOutput = 1;
    ASSERT_TRUE(CaptureStill());
    const std::vector<uint8_t> grey = readFile(output);
    constexpr size_t kHead = sizeof(transfer::SharedBitmapInfoHeader);
    ASSERT_GT(colour.size(), kHead);
    ASSERT_GT(grey.size(), kHead);
    transfer::SharedBitmapInfoHeader header{};
    std::memcpy(&header, grey.data(), kHead);
    EXPECT_EQ(header.biBitCount, 8);
    // Both captures see the same still picture: each grey pixel comes from its blue, green, red
    // pixel with the weights of blue 0.114, green 0.587, red 0.299.
    const size_t colourRow = 680 * 3, greyRow = 680;
    size_t checked = 0, differing = 0;
    for (size_t y = 0; y < 512; y += 37) {
        for (size_t x = 0; x < 680; x += 13) {
            const uint8_t* p = colour.data() + kHead + y * colourRow + x * 3;
            const int expected = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
            const int got = grey[kHead + y * greyRow + x];
            differing += std::abs(expected - got) > 1;
            ++checked;
        }
    }
    EXPECT_EQ(differing, 0u) << "of " << checked;
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

TEST_F(ManagerOnSimulator, ATimeLapseSeriesSendsFirstNextNextAndFinished) {
    Open();
    ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 1, 1), 1);
    for (int mode : {2, 3, 4}) {
        ASSERT_EQ(manager->StartCapture(0, 0, 0, 0, mode, -1), 1) << "mode " << mode;
        ASSERT_TRUE(host.WaitUntil([&] { return ReadText(output + ".commands").size() >= size_t(2 * (mode - 1)); }));
        ASSERT_TRUE(manager->WaitForReaderIdle(15000));
        // Every shot ends the capture, so the scheduler sees the camera free for the next one.
        ASSERT_TRUE(host.WaitUntil([&] { return manager->IsCaptureRunning() == 0; })) << "mode " << mode;
    }
    EXPECT_EQ(ReadText(output + ".commands"), "3 4 4 8 ");
    ASSERT_TRUE(host.WaitUntil([&] { return host.handSwitches.size() >= 6; }));
    EXPECT_EQ(host.handSwitches, (std::vector<int>{0, 1, 0, 1, 0, 1}));
}

TEST_F(ManagerOnSimulator, LiveMeasurementsAndAutomaticLevel) {
    Open();
    {
        coretest::LiveViewThread live(view, *manager);
        ASSERT_EQ(manager->SwitchLiveView(1), 1);
        ASSERT_TRUE(host.WaitUntil([&] { return live.Frames() >= 4; }));
        ASSERT_EQ(manager->SwitchLiveView(0), 1);
    }
    std::vector<uint32_t> r(256, 0), g(256, 0), b(256, 0);
    int32_t pr = -1, pg = -1, pb = -1;
    ASSERT_EQ(manager->ComputeLiveHistogram(r.data(), g.data(), b.data(), &pr, &pg, &pb), 1);
    uint64_t total = 0;
    for (uint32_t n : r) total += n;
    EXPECT_GT(total, 0u);
    EXPECT_GE(pr, 0);
    int low = -1, high = -1;
    ASSERT_EQ(manager->GetLiveMinMax(-1, &low, &high), 1);
    EXPECT_LT(low, high);
    {
        // Each channel's range is the frame's, pixel by pixel (the sum runs in vectors).
        const uint8_t* frame = view.Buffer(manager->GetLiveBufferIndex());
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (size_t i = 0; i < size_t(680) * 512; ++i)
            for (int c = 0; c < 3; ++c) lo[c] = std::min<int>(lo[c], frame[i * 4 + size_t(c)]), hi[c] = std::max<int>(hi[c], frame[i * 4 + size_t(c)]);
        EXPECT_EQ(std::min({lo[0], lo[1], lo[2]}), low);
        EXPECT_EQ(std::max({hi[0], hi[1], hi[2]}), high);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(manager->GetLiveMinMax(c, &low, &high), 1);
            EXPECT_EQ(lo[c], low) << c;
            EXPECT_EQ(hi[c], high) << c;
        }
    }
    // Averaging the current frame with the next buffer.
    const int index = manager->GetLiveBufferIndex();
    const std::vector<uint8_t> a(view.Buffer(index), view.Buffer(index) + 680 * 512 * 4);
    const std::vector<uint8_t> n(view.Buffer(index + 1), view.Buffer(index + 1) + 680 * 512 * 4);
    ASSERT_EQ(manager->CombineLiveFrames(1, 0), 1);
    for (size_t i = 0; i < a.size(); i += 4099) {
        if (i % 4 == 3) continue;
        EXPECT_NEAR(view.Buffer(index)[i], (a[i] + n[i]) / 2, 1) << i;
    }
    // The automatic level in the picture stretches the capture to the whole range.
    settings.autoLevelOn = 1;
    settings.autoLevelInPicture = 1;
    ASSERT_TRUE(CaptureStill());
    const std::vector<uint8_t> file = readFile(output);
    ASSERT_GT(file.size(), sizeof(transfer::SharedBitmapInfoHeader));
    const auto [lowest, highest] = std::minmax_element(file.begin() + sizeof(transfer::SharedBitmapInfoHeader), file.end());
    EXPECT_EQ(*lowest, 0);
    EXPECT_EQ(*highest, 255);
}

TEST_F(ManagerOnSimulator, AStillTheCameraReportsFailedIsNotHandedOver) {
    Open();
    ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 1, 0), 1);  // headers only
    manager->DispatchReport(CAM_CB_SIA_CAPTURE_COMPLETE, 0, 0, 94);
    ASSERT_TRUE(manager->WaitForReaderIdle(15000));
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(output + ".commands"));
    EXPECT_EQ(manager->IsCaptureRunning(), 0);
}

TEST_F(ManagerOnSimulator, APreCaptureThatCannotGoOnIsFinished) {
    Open();
    ASSERT_EQ(manager->StartCapture(1, 680, 512, 0, 1, 0), 1);  // headers only
    // The pre-capture image is handed over, but the camera has no capture to continue.
    manager->DispatchReport(CAM_CB_SIA_CAPTURE_COMPLETE, 1, 0, 0);
    ASSERT_TRUE(manager->WaitForReaderIdle(15000));
    EXPECT_EQ(ReadText(output + ".commands"), "2 ");
    ASSERT_TRUE(host.WaitUntil([&] { return !host.handSwitches.empty() && host.handSwitches.back() == 1; }));
    EXPECT_EQ(manager->IsCaptureRunning(), 0);
}

TEST_F(ManagerOnSimulator, RefusalsAreFailures) {
    Open();
    // A size outside the seven capture states changes nothing and says so.
    int32_t w = 0, h = 0;
    ASSERT_EQ(manager->GetStillImageSize(&w, &h), 1);
    EXPECT_EQ(manager->SetCaptureSize(100, 100, 0), 0);
    int32_t w2 = 0, h2 = 0;
    ASSERT_EQ(manager->GetStillImageSize(&w2, &h2), 1);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(h2, h);
    int index = -1;
    ASSERT_EQ(manager->SetCaptureSize(1360, 1024, 0), 1);
    ASSERT_EQ(manager->GetCaptureSizeIndex(&index), 1);
    EXPECT_EQ(index, 4);
    ASSERT_EQ(manager->SetCaptureSize(680, 512, 1), 1);
    ASSERT_EQ(manager->GetCaptureSizeIndex(&index), 1);
    EXPECT_EQ(index, 2);
    // SetShiftBitsFor16 passes 6 on a colour camera.
    CAM_HANDLE camera = nullptr;
    manager->GetCameraHandle(&camera);
    ASSERT_EQ(manager->SetShiftBitsFor16(1), 1);
    int32_t bits = 0;
    ASSERT_EQ(CAM_SIA_GetShiftBitsFor16Ex(camera, 1, &bits), 1);
    EXPECT_EQ(bits, 6);
    // A black-balance calibration the camera refuses (none runs without live view) is a
    // failure, as for the white balance.
    uint16_t level = 7;
    EXPECT_EQ(manager->SetBlackBalance(3, &level, 0, 0, 0, 0), 0);
    manager->CloseCamera();
    // Without a camera every read is a failure, the still size too.
    EXPECT_EQ(manager->GetStillImageSize(&w, &h), 0);
    EXPECT_EQ(manager->GetCaptureSizeIndex(&index), 0);
}

TEST_F(ManagerOnSimulator, StoppingLiveViewWaitsForTheDrawingThreadWithABound) {
    Open();
    coretest::LiveViewThread live(view, *manager);
    ASSERT_EQ(manager->SwitchLiveView(1), 1);
    ASSERT_TRUE(host.WaitUntil([&] { return live.Frames() >= 2; }));
    EXPECT_EQ(manager->IsLiveViewStopped(), 0);
    // A live-view thread that never lets go of its buffer: the stop says so instead of going on.
    view.drawing = 1;
    EXPECT_EQ(manager->SwitchLiveView(0), 0);
    view.drawing = 0;
    EXPECT_EQ(manager->IsLiveViewStopped(), 1);
}

TEST_F(ManagerOnSimulator, ImageInformationFollowsTheSettings) {
    Open();
    tagCAM_RATIONAL manual{1, 1000};
    ASSERT_EQ(manager->SetExposureMode(0, 1), 1);
    ASSERT_EQ(manager->SetManualExposureTime(&manual), 1);
    settings.captureBitDepth = 48;
    settings.accumulationMode = 2;
    settings.accumulationCount = 9;
    settings.iso = 800;
    settings.objectiveMagnification = 0.0;  // no objective known
    ASSERT_EQ(manager->BuildImageInfo(1), 1);
    const transfer::tagEXIFINFO& info = manager->ImageInfo();
    EXPECT_EQ(info.meteringMode, 255);
    EXPECT_EQ(info.exposureMode, 0);
    // The camera keeps the nearest time of its shutter table.
    tagCAM_RATIONAL kept{};
    ASSERT_EQ(manager->GetManualExposureTime(&kept), 1);
    EXPECT_EQ(info.exposureTime.numerator, kept.numerator);
    EXPECT_EQ(info.exposureTime.denominator, kept.denominator);
    EXPECT_EQ(info.makerExposureTime.denominator, kept.denominator);
    EXPECT_EQ(info.shutterSpeedApex.numerator, std::lround(-std::log2(double(kept.numerator) / kept.denominator) * 1000));
    EXPECT_EQ(info.shutterSpeedApex.denominator, 1000);
    EXPECT_EQ(info.significantBits, 14);
    EXPECT_EQ(info.isoPower, 4);
    EXPECT_EQ(info.accumulationMode, 2);
    EXPECT_EQ(info.objectiveMagnification.numerator, 0);
    EXPECT_EQ(info.objectiveMagnification.denominator, 1);
    settings.accumulationCount = 64;
    ASSERT_EQ(manager->BuildImageInfo(1), 1);
    EXPECT_EQ(manager->ImageInfo().significantBits, 16);
    // A long time-stamp text stays within its field.
    host.timeStamp = std::string(300, 'T');
    ASSERT_EQ(manager->BuildImageInfo(1), 1);
    const char* stamp = manager->ImageInfo().timeStamp;
    EXPECT_EQ(strnlen(stamp, 128), 127u);
    EXPECT_EQ(manager->ImageInfo().value1908, 0u);
    EXPECT_EQ(manager->ImageInfo().noiseReduction, 0);
    // Grey coefficients by colour mode.
    ASSERT_EQ(manager->SetColorMode(1), 1);
    ASSERT_EQ(manager->BuildImageInfo(1), 1);
    const int32_t greys[3] = {300, 590, 110};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manager->ImageInfo().greyCoefficients[i].numerator, greys[i]);
        EXPECT_EQ(manager->ImageInfo().greyCoefficients[i].denominator, 1000);
    }
    EXPECT_EQ(manager->ImageInfo().colorMode, 1);
    ASSERT_EQ(manager->SetColorMode(0), 1);
    ASSERT_EQ(manager->BuildImageInfo(1), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manager->ImageInfo().greyCoefficients[i].numerator, -1);
        EXPECT_EQ(manager->ImageInfo().greyCoefficients[i].denominator, 1);
    }
}

TEST_F(ManagerOnSimulator, MissingImageManagerIsReportedAndNothingStarts) {
    manager = CreateCameraManager("Xalo:1", Context("NoSuchManager"));
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->InitializeCamera(&view), 1);
    EXPECT_EQ(manager->StartCapture(0, 680, 512, 0, 0, 0), 0);
    EXPECT_EQ(manager->IsCaptureRunning(), 0);
    // Live view is restarted as the capture did not start.
    ASSERT_FALSE(host.previewStates.empty());
    EXPECT_EQ(host.previewStates.back(), 110);
}

TEST_F(ManagerOnSimulator, SilentReaderTimesOutWithoutHoldingTheReportThread) {
    Open("Xalo:1", "--silent");
    ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 0, 0), 1);
    // The still report hands the image over and returns: the reader's answer is awaited elsewhere.
    ASSERT_TRUE(host.WaitUntil([&] {
        for (const auto& p : host.progress)
            if (p.code == kProgressCaption && p.value == int32_t(IDS_TRANSFERRING)) return true;
        return false;
    }));
    // While the reader keeps the manager waiting, the camera's report thread still delivers.
    CAM_HANDLE camera = nullptr;
    manager->GetCameraHandle(&camera);
    ASSERT_EQ(CAM_OnRegisteredCallbackEx(camera, CAM_CB_SIA_EXPOSURE_FINISHED, 0, 0, 0), 1);
    ASSERT_TRUE(host.WaitUntil([&] {
        for (const auto& n : host.notices)
            if (n.code == kNoticeStillExposureEnd) return true;
        return false;
    }, 2000));
    EXPECT_FALSE(manager->WaitForReaderIdle(0));
    ASSERT_TRUE(manager->WaitForReaderIdle(20000));
    ASSERT_TRUE(host.WaitUntil([&] { return !host.messageIds.empty(); }));
    EXPECT_EQ(host.messageIds.front(), uint32_t(IDS_MANAGER_ACK_TIMEOUT));
    EXPECT_EQ(manager->IsCaptureRunning(), 0);
}

TEST_F(ManagerOnSimulator, ReaderKilledInAHandOverThenTheNextCaptureGoesThrough) {
    Open("Xalo:1", "--die");
    ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 0, 0), 1);
    ASSERT_TRUE(host.WaitUntil([&] { return manager->IsCaptureRunning() == 0; }, 20000));
    ASSERT_TRUE(manager->WaitForReaderIdle(20000));
    EXPECT_FALSE(std::filesystem::exists(output));
    StartReader();
    ASSERT_TRUE(CaptureStill());
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST_F(ManagerOnSimulator, RecordingOnTheCameraIsHandedOver) {
    Open();
    coretest::LiveViewThread live(view, *manager);
    settings.timelapseCaptureMode = 3;
    settings.recordTotalSeconds = 30.0;
    settings.recordBufferSize = 64u << 20;
    ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 5, 3), 1);
    ASSERT_EQ(manager->StartCapture(0, 0, 0, 0, 6, -1), 1) << CameraError(*manager);
    // Frames come as report 7; each is taken and the recording continued.
    auto capturingCaptions = [&] {
        size_t n = 0;
        for (const auto& p : host.progress) n += p.code == kProgressCaption && p.value == int32_t(IDS_CAPTURING);
        return n;
    };
    ASSERT_TRUE(host.WaitUntil([&] { return capturingCaptions() >= 4; }, 20000));
    // Each recorded frame is taken from the report and shown.
    EXPECT_GE(live.NonBlankFrames(), 1);
    // The progress dialog's figures: time recorded of the whole, and the buffer the frames wait in.
    uint32_t elapsed = 0, total = 0, waiting = 0, buffer = 0;
    ASSERT_EQ(manager->GetRecordProgress(&elapsed, &total, &waiting, &buffer), 1) << CameraError(*manager);
    EXPECT_GT(elapsed, 0u);
    EXPECT_EQ(total, 30000u);
    EXPECT_EQ(buffer, settings.recordBufferSize);
    EXPECT_LE(waiting, buffer);
    ASSERT_EQ(manager->StopCapture(0, 0), 1);
    ASSERT_TRUE(host.WaitUntil([&] { return manager->IsCaptureRunning() == 0; }, 20000));
    ASSERT_TRUE(manager->WaitForReaderIdle(15000));
    const std::vector<uint8_t> text = readFile(output + ".movie");
    const std::string handed(text.begin(), text.end());
    ASSERT_FALSE(handed.empty());
    EXPECT_TRUE(std::filesystem::exists(handed)) << handed;
    EXPECT_GT(std::filesystem::file_size(handed), 0u);
    EXPECT_FALSE(std::filesystem::exists(manager->MovieFilePath()));
    // The user's stop ends with the recording's summary.
    ASSERT_TRUE(host.WaitUntil([&] { return !host.texts.empty(); }));
    EXPECT_NE(host.texts.back().find("Number of recorded frame"), std::string::npos);
}

TEST_F(ManagerOnSimulator, ARecordedFrameReportShowsItsFrameInTheLiveView) {
    Open();
    coretest::LiveViewThread live(view, *manager);
    auto processingCaptions = [&] {
        std::lock_guard lock(host.mutex);
        size_t n = 0;
        for (const auto& p : host.progress) n += p.code == kProgressCaption && p.value == int32_t(IDS_PROCESSING);
        return n;
    };
    // The report's value is the address of the cell holding the frame's address, as the camera sends it.
    const size_t bytes = size_t(view.liveWidth) * size_t(view.liveHeight) * 4;
    std::vector<uint8_t> frame(bytes);
    for (size_t i = 0; i < bytes; ++i) frame[i] = uint8_t(i * 7 + i / 4096);
    uint8_t* cell = frame.data();
    manager->DispatchReport(CAM_CB_REC_FRAME, 0, reinterpret_cast<intptr_t>(&cell), 0);
    EXPECT_EQ(std::memcmp(view.Buffer(0), frame.data(), bytes), 0);
    EXPECT_TRUE(host.WaitUntil([&] { return live.Frames() >= 1; }));
    EXPECT_EQ(processingCaptions(), 1u);
    // A report without a frame (a live time-out while recording) shows nothing.
    manager->DispatchReport(CAM_CB_REC_FRAME, 0, 0, 71);
    EXPECT_EQ(processingCaptions(), 1u);
}

TEST_F(ManagerOnSimulator, RecordingIsHandedOverUnderDistinctNames) {
    Open();
    manager->SetCameraName("Xalo:1");
    const std::string folder = home + "/tmp";
    std::vector<std::string> handed;
    for (int i = 0; i < 2; ++i) {
        // Recordings end by the user; the recorder's file is stood in for by a file of our own.
        settings.timelapseCaptureMode = 3;
        ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 5, 3), 1);
        ASSERT_FALSE(manager->MovieFilePath().empty());
        std::ofstream(manager->MovieFilePath()) << "movie " << i;
        manager->SetRecordEndReason(1);
        manager->SetStopRequested(0);
        manager->DispatchReport(CAM_CB_REC_STOPPED, 0, 0, 0);
        manager->DispatchReport(CAM_CB_REC_CHANNEL_FINISHED, 0, 0, 0);
        ASSERT_TRUE(manager->WaitForReaderIdle(15000));
        std::vector<uint8_t> text = readFile(output + ".movie");
        handed.emplace_back(text.begin(), text.end());
        ASSERT_TRUE(std::filesystem::exists(handed.back())) << handed.back();
        EXPECT_EQ(std::filesystem::path(handed.back()).extension(), ".avi");
    }
    EXPECT_NE(handed[0], handed[1]);
}

TEST_F(ManagerOnSimulator, JoiningABlockOfAnotherSizeReportsItsRealSize) {
    // Another program made the block, smaller than the default.
    transfer::CZephSharedMemory maker;
    ASSERT_EQ(maker.Create(32u << 20), 1);
    settings.recordBufferSize = 0;
    Open();
    EXPECT_EQ(settings.recordBufferSize, 32u << 20);
}

TEST_F(ManagerOnSimulator, AStillTheBlockCannotHoldIsNeitherWrittenNorTouched) {
    transfer::CZephSharedMemory maker;
    ASSERT_EQ(maker.Create(512u << 10), 1);  // half of a 680 x 512 colour still
    Open();
    settings.greyOutput = 1;  // post-processing would read the whole image
    // A still report for an image the block cannot hold ends the capture as failed.
    ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 1, 0), 1);  // headers only
    manager->DispatchReport(CAM_CB_SIA_CAPTURE_COMPLETE, 0, 0, 0);
    ASSERT_TRUE(manager->WaitForReaderIdle(15000));
    EXPECT_FALSE(std::filesystem::exists(output + ".commands"));
    EXPECT_EQ(manager->IsCaptureRunning(), 0);
    EXPECT_EQ(manager->StopRequested(), 1);
    ASSERT_FALSE(host.handSwitches.empty());
    EXPECT_EQ(host.handSwitches.back(), 1);
    // The camera is told what the block holds and refuses the capture; the reader is only told
    // to drop the refused capture's document.
    manager->SetStopRequested(0);
    EXPECT_EQ(manager->StartCapture(0, 680, 512, 0, 0, 0), 0);
    EXPECT_EQ(manager->IsCaptureRunning(), 0);
    ASSERT_TRUE(manager->WaitForReaderIdle(15000));
    EXPECT_EQ(ReadText(output + ".commands"), "5 ");
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(ManagerOnSimulator, AHelperKeepsTheErrorOfARefusedCall) {
    Open();
    CAM_HANDLE camera = nullptr;
    manager->GetCameraHandle(&camera);
    EXPECT_EQ(manager->Helper()->LastError(), 0);
    EXPECT_EQ(manager->Helper()->SetLiveImageSize(camera, 1, 123, 45), 0);
    tagCAM_ERROR error = 0;
    ASSERT_EQ(CAM_GetLastErrorEx(camera, 1, &error), 1);
    EXPECT_NE(error, 0);
    EXPECT_EQ(manager->Helper()->LastError(), error);
}

TEST_F(ManagerOnSimulator, StopAfterCaptureEndsTheCaptureOnceTheShutterHadItsTime) {
    settings.stopAfterCapture = 1;
    settings.triggerDelayOn = 1;
    settings.triggerDelayMs = 120;
    Open();
    auto keptStopped = [&] { return std::count(host.previewStates.begin(), host.previewStates.end(), 1); };
    // A short pause ends by itself.
    settings.excitationShutterMs = 200;
    ASSERT_TRUE(CaptureStill());
    EXPECT_EQ(keptStopped(), 1);
    EXPECT_EQ(host.handSwitches.back(), 1);
    // The ended capture puts the trigger condition back with the capture tab's delay.
    int in = -1, out = -1, enable = -1;
    int32_t delay = -1;
    manager->GetExternalTriggerCondition(&in, &out, &delay, &enable);
    EXPECT_EQ(delay, 120);
    // During a long one the capture is still running, but the hand-over thread is free.
    settings.excitationShutterMs = 60'000;
    ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 0, 0), 1);
    ASSERT_TRUE(host.WaitUntil([&] { return keptStopped() == 2; }));
    ASSERT_TRUE(manager->WaitForReaderIdle(15000));
    EXPECT_EQ(manager->IsCaptureRunning(), 1);
    EXPECT_EQ(host.handSwitches.back(), 0);
    // A new capture during the pause ends the old one first: its end frees the hand switches
    // before the new one takes them.
    const size_t switchesBefore = host.handSwitches.size();
    ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 0, 0), 1);
    ASSERT_TRUE(host.WaitUntil([&] { return keptStopped() == 3; }));
    ASSERT_TRUE(manager->WaitForReaderIdle(15000));
    ASSERT_GE(host.handSwitches.size(), switchesBefore + 2);
    EXPECT_EQ(host.handSwitches[switchesBefore], 1);
    EXPECT_EQ(host.handSwitches[switchesBefore + 1], 0);
    EXPECT_EQ(manager->IsCaptureRunning(), 1);
    // Closing does not wait for the pause: the capture ends at once.
    EXPECT_EQ(manager->CloseCamera(), 1);
    EXPECT_EQ(manager->IsCaptureRunning(), 0);
    EXPECT_EQ(host.handSwitches.back(), 1);
}

TEST_F(ManagerOnSimulator, ATimeLapseMovieTakesTheApplicationsCompressionAndFlipsEachFrame) {
    settings.movieCompression = {3, 123456, 5, 8000};
    settings.externalTrigger = {1, 0, 250, 1};
    settings.movieFrameRate = 12;
    Open();
    int in = -1, out = -1, enable = -1;
    int32_t delay = -1;
    manager->GetExternalTriggerCondition(&in, &out, &delay, &enable);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(delay, 250);
    EXPECT_EQ(enable, 1);

    ASSERT_EQ(manager->StartCapture(0, 680, 512, 0, 1, 2), 1);  // headers only
    transfer::AVICOMPRESSOPTIONS options{};
    transfer::AVISTREAMINFOA stream{};
    ASSERT_TRUE(memory.GetField(transfer::kFieldCompressOptions, &options));
    ASSERT_TRUE(memory.GetField(transfer::kFieldStreamInfo, &stream));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&options.handler), 4), "cvid");
    EXPECT_EQ(options.bytesPerSecond, 123456u);
    EXPECT_EQ(options.keyFrameEvery, 5u);
    EXPECT_EQ(options.quality, 8000u);
    EXPECT_EQ(options.flags, 14u);
    EXPECT_EQ(stream.rate, 12u);
    EXPECT_EQ(stream.sampleSize, 680u * 512u * 3u);

    const size_t row = 680 * 3, half = transfer::kDefaultDataSize / 2;
    for (int mode : {2, 4}) {
        ASSERT_EQ(manager->StartCapture(0, 0, 0, 0, mode, -1), 1) << "mode " << mode;
        ASSERT_TRUE(host.WaitUntil([&] { return ReadText(output + ".commands").size() >= size_t(mode); }));
        ASSERT_TRUE(manager->WaitForReaderIdle(15000));
        // The frame came into the second half and was handed over upside down from the first.
        const uint8_t* area = memory.GetDataPointer();
        for (size_t y : {0u, 1u, 200u, 511u})
            EXPECT_EQ(std::memcmp(area + y * row, area + half + (511 - y) * row, row), 0) << "row " << y;
        EXPECT_NE(std::memcmp(area, area + row * 511, row), 0);
    }
    ASSERT_TRUE(host.WaitUntil([&] { return manager->IsCaptureRunning() == 0; }));
    ASSERT_TRUE(manager->WaitForReaderIdle(15000));
    EXPECT_EQ(ReadText(output + ".commands"), "6 6 7 ");
}

struct LevelBytes {
    int bitDepth;
    int shifted;
    uint16_t shadow, highlight, full;  // of the page's 10, 200 and 255
};

TEST_F(ManagerOnSimulator, TheRecordCarriesBothLevelSetsInTheImagesRange) {
    Open();
    settings.levelChannelCount = 2;
    settings.levelSets[0][0] = {10, 0.45, 200, 10, 200};
    settings.levelSets[0][1] = {10, 2.5, 200, 200, 10};
    settings.levelSets[1][0] = {10, 1.0, 200, 10, 10};
    auto u16 = [](const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); };
    auto u32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); };
    for (const LevelBytes& c : {LevelBytes{24, 0, 10, 200, 255}, LevelBytes{48, 0, 40, 802, 1023}, LevelBytes{48, 1, 2570, 51400, 65535}}) {
        SCOPED_TRACE(c.bitDepth * 10 + c.shifted);
        settings.captureBitDepth = c.bitDepth;
        settings.sixteenBitShiftOn = c.shifted;
        ASSERT_EQ(manager->BuildImageInfo(1), 1);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&manager->ImageInfo());
        // Set 1: RGB then red, at 1616 and 1632.
        EXPECT_EQ(u16(bytes + 1616), c.shadow);
        EXPECT_EQ(u16(bytes + 1618), c.highlight);
        EXPECT_EQ(u32(bytes + 1620), 450u);
        EXPECT_EQ(u32(bytes + 1624), 1000u);
        EXPECT_EQ(u16(bytes + 1628), c.shadow);
        EXPECT_EQ(u16(bytes + 1630), c.highlight);
        EXPECT_EQ(u32(bytes + 1636), 2500u);
        EXPECT_EQ(u16(bytes + 1644), c.highlight);
        EXPECT_EQ(u16(bytes + 1646), c.shadow);
        // Entries beyond the page's channel count and the flag at 1680 stay zero.
        EXPECT_TRUE(std::all_of(bytes + 1648, bytes + 1684, [](uint8_t b) { return b == 0; }));
        // Set 2 at 1684.
        EXPECT_EQ(u16(bytes + 1684), c.shadow);
        EXPECT_EQ(u32(bytes + 1688), 1000u);
        EXPECT_EQ(u32(bytes + 1692), 1000u);
        EXPECT_EQ(u16(bytes + 1698), c.shadow);
        // Its second channel was left as the page makes it: 0 to full range.
        EXPECT_EQ(u16(bytes + 1700), 0u);
        EXPECT_EQ(u16(bytes + 1702), c.full);
        EXPECT_TRUE(std::all_of(bytes + 1716, bytes + 1748, [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(ManagerOnSimulator, RecordSizeEstimateFollowsDurationFormatAndColour) {
    Open();
    double avi = 0, avi2 = 0, mpeg = 0, greyAvi = 0;
    ASSERT_EQ(manager->EstimateRecordSize(&avi, 680, 512, 10.0), 1);
    ASSERT_EQ(manager->EstimateRecordSize(&avi2, 680, 512, 20.0), 1);
    EXPECT_GT(avi, 0.0);
    EXPECT_DOUBLE_EQ(avi2, 2 * avi);
    settings.movieIsMpeg = 1;
    ASSERT_EQ(manager->EstimateRecordSize(&mpeg, 680, 512, 10.0), 1);
    EXPECT_DOUBLE_EQ(mpeg, avi / 3);
    settings.movieIsMpeg = 0;
    ASSERT_EQ(manager->SetColorMode(1), 1);
    ASSERT_EQ(manager->EstimateRecordSize(&greyAvi, 680, 512, 10.0), 1);
    EXPECT_DOUBLE_EQ(greyAvi, avi / 3);
    manager->CloseCamera();
    EXPECT_EQ(manager->EstimateRecordSize(&avi, 680, 512, 10.0), 0);
}

// The TWAIN source made the block and started the controller: it polls the command field.
TEST_F(ManagerOnSimulator, AsTheTwainSourcesControllerNoManagerStartsAndNoEventIsSignalled) {
    transfer::CZephSharedMemory twain;
    ASSERT_EQ(twain.Create(0), 1);
    ASSERT_EQ(twain.SetFlags(transfer::kFlagTwainSource), 1);
    std::atomic<int> images{0}, closes{0};
    std::atomic<uint8_t> status{transfer::kStatusDone};
    transfer::TwainCommandPoller poller(twain, [&](transfer::TwainCommandPoller::Notice notice) {
        if (notice == transfer::TwainCommandPoller::Notice::CloseRequested) {
            ++closes;
            return;
        }
        transfer::BeginTwainTransfer(twain);
        ++images;
        transfer::EndTwainTransfer(twain, status);
    }, 5);
    ASSERT_TRUE(poller.start());
    std::vector<std::string> shown;
    std::mutex shownLock;
    platform::setUserMessageHandler([&](platform::UserMessageKind, const std::string&, const std::string& text) {
        std::lock_guard lock(shownLock);
        shown.push_back(text);
    });
    // No image manager exists here: a capture that tried to start one would fail.
    manager = CreateCameraManager("Xalo:1", Context("NoSuchManager"));
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->InitializeCamera(&view), 1);
    ASSERT_TRUE(CaptureStill());
    EXPECT_EQ(images.load(), 1);
    EXPECT_EQ(twain.Wait(0, transfer::kEventRequest), 0);
    EXPECT_TRUE(host.messageIds.empty());
    // A refused image (the source has no 16-bit transfer) is told to the user and fails the capture.
    status = transfer::kStatusTwainRefused;
    ASSERT_TRUE(CaptureStill());
    EXPECT_EQ(images.load(), 2);
    {
        std::lock_guard lock(shownLock);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("16bits/channel"), std::string::npos);
    }
    EXPECT_EQ(manager->StopRequested(), 1);
    // No movies through TWAIN.
    EXPECT_EQ(manager->StartCapture(0, 680, 512, 0, 1, 2), 0);
    // Closing asks the source to close.
    EXPECT_EQ(manager->CloseCamera(), 1);
    EXPECT_TRUE(host.WaitUntil([&] { return closes.load() == 1; }));
    platform::setUserMessageHandler(nullptr);
}

// The other models on the simulator playing their own heads.
struct ModelCase {
    const char* head;    // the simulator's head
    const char* camera;  // the camera name the manager opens
    int bitCount;        // of its stills
};

class ManagerOnEachModel : public ManagerOnSimulator, public ::testing::WithParamInterface<ModelCase> {
protected:
    void SetUp() override {
        ManagerOnSimulator::SetUp();
        g_simulatorCamera = GetParam().camera;
        platform::writeProfileString("VirtualCamera", "Name0",
                                     (std::string("CCameraBoardZephSimulator:") + GetParam().head).c_str(),
                                     home + "/Camstack.ini");
    }
};

TEST_P(ManagerOnEachModel, OpensRunsLiveViewAndHandsAStillToTheReader) {
    const ModelCase& model = GetParam();
    settings.captureBitDepth = model.bitCount;  // the view's choice: 8 on the monochrome camera
    InstallReader();
    manager = CreateCameraManager(model.camera, Context("ZephManager"));
    ASSERT_NE(manager, nullptr) << ModuleError();
    // Only the successor model has a manager of its own.
    EXPECT_EQ(dynamic_cast<CXaloCameraManager*>(manager.get()), nullptr);
    EXPECT_STREQ(manager->FirstCameraName(), model.camera);
    EXPECT_EQ(manager->ProbeCameras(), 1);
    ASSERT_EQ(manager->InitializeCamera(&view), 1) << ModuleError();
    ASSERT_EQ(manager->IsInitialised(), 1);
    EXPECT_EQ(manager->HasCamera(), 1);
    EXPECT_EQ(manager->IsMonochrome(), model.bitCount == 8 ? 1 : 0);

    {
        coretest::LiveViewThread live(view, *manager);
        ASSERT_EQ(manager->SwitchLiveView(1), 1) << CameraError(*manager);
        ASSERT_TRUE(host.WaitUntil([&] { return live.Frames() >= 6; })) << CameraError(*manager);
        EXPECT_GE(live.NonBlankFrames(), 1);
        ASSERT_EQ(manager->SwitchLiveView(0), 1);
        EXPECT_EQ(view.drawing.load(), 0);
    }

    ASSERT_TRUE(CaptureStill()) << CameraError(*manager);
    ASSERT_NO_FATAL_FAILURE(ExpectStillHandedOver(model.bitCount));
    EXPECT_EQ(manager->CloseCamera(), 1);
    EXPECT_FALSE(memory.IsAttached());
}

INSTANTIATE_TEST_SUITE_P(Models, ManagerOnEachModel,
                         ::testing::Values(ModelCase{"Kelomo", "Kelomo:1", 8}, ModelCase{"Vorn", "Vorn:1", 24},
                                           ModelCase{"Trel", "Trel:1", 24}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.head); });

}  // namespace
