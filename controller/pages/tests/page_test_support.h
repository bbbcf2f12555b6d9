/*
 * Stands in for the frame and the capture page, so that page tests run on plain data. Pages ask
 * the host and its capture link for state and get back public fields that a test sets beforehand;
 * requests that would act are appended to string lists in call order, so a test can compare whole
 * sequences. A test builds the host, fills its store from ini text and then creates the page,
 * because pages take their values from that store. Saving and loading settings files also goes
 * through a page set, once one is attached.
 */
#pragma once
// A host for the pages without a window: a fake camera manager, a settings store, the view's and
// frame's state as plain fields, and the user's answers as a queue.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/pages/page_factories.h"
#include "controller/pages/tests/fake_camera_manager.h"
#include "platform/disk_space.h"
#include "platform/tests/support/test_env.h"
#include "platform/user_message.h"

namespace pagestest {

// Reads are not logged, while the four requests that change something are, so `calls` holds just
// what a page asked for.
class FakeCaptureLink : public controller::pages::ICaptureLink {
public:
    int exposureMode = 2;
    bool raw = false;
    int sizeIndex = 4;
    int sensitivity = 0;
    bool binningAllowed = true;
    double captureMs = 333.0;
    int captureClass = 2;
    bool live = true;
    std::vector<std::string> calls;

    int ExposureMode() override { return exposureMode; }
    bool RawSizeChosen() override { return raw; }
    int CaptureSizeIndex() override { return sizeIndex; }
    // The comma makes one statement of two: the index is stored first, so a later
    // CaptureSizeIndex() already answers the new size.
    void ChooseCaptureSize(int index) override { sizeIndex = index, calls.push_back("ChooseCaptureSize(" + std::to_string(index) + ")"); }
    int SensitivityMode() override { return sensitivity; }
    bool IsBinningAllowed(int, int) override { return binningAllowed; }
    void SetSensitivityNormal() override { sensitivity = 0, calls.push_back("SetSensitivityNormal"); }
    void ApplyManualExposureTime() override { calls.push_back("ApplyManualExposureTime"); }
    // Writes the time through the pointer, then returns the class after the comma; `ms` must not
    // be null.
    int EstimateCaptureTime(double* ms) override { return *ms = captureMs, captureClass; }
    bool LiveViewOn() override { return live; }
    void SetPreviewState(int on) override { calls.push_back("SetPreviewState(" + std::to_string(on) + ")"); }
};

class FakeHost : public controller::pages::IPageHost {
public:
    // The folder comes first because the ini paths are built from it. The message handler captures
    // `this`, which is why the destructor has to replace it before the host is gone.
    explicit FakeHost(const std::string& cameraName = "Vorn:1") {
        folder = testenv::makeTempFolder("pages");
        SetCamera(cameraName);
        platform::setUserMessageHandler([this](platform::UserMessageKind, const std::string&, const std::string& text) {
            shown.push_back(text);
        });
    }
    ~FakeHost() override { platform::setUserMessageHandler({}); }
    // Keeps the settings camera and the fake manager on the same name. "Kelomo:1" contains "Kelo"
    // and becomes monochrome, "Vorn:1" does not.
    void SetCamera(const std::string& name) {
        camera.name = name;
        camera.monochrome = name.find("Kelo") != std::string::npos;
        manager.cameraName = name;
    }

    controller::CAbstractCameraManager* Manager() override { return withCamera ? &manager : nullptr; }
    controller::app::SettingsStore& Store() override { return store; }
    const controller::app::SettingsCamera& Camera() override { return camera; }
    std::string CameraIniFile() override { return folder + "/camera.ini"; }
    std::string StartSettingsFile() override { return folder + "/ZephController.ini"; }
    controller::pages::ICaptureLink& Capture() override { return capture; }
    // Answers are used up from the front, and an empty queue means Yes. With {true, false} the
    // first question gets Yes, the second No and a third Yes.
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    bool LiveViewStopped() override { return liveStopped; }
    bool GrayscaleOn() override { return grey; }
    bool ShuttingDown() override { return shuttingDown; }
    bool StartedForTwain() override { return twain; }
    bool CaptureInProgress() override { return capturing; }
    int DisplayMode() override { return displayMode; }
    void ResetDisplayMode() override { displayMode = 0, hostCalls.push_back("ResetDisplayMode"); }
    int CaptureBitDepth() override { return bitDepth; }
    bool SetBitsPerChannel16(bool on) override {
        hostCalls.push_back(std::string("SetBitsPerChannel16(") + (on ? "1" : "0") + ")");
        // Bits for a whole pixel: 16 or 8 in monochrome, three times that (48 or 24) in colour.
        bitDepth = camera.monochrome ? (on ? 16 : 8) : (on ? 48 : 24);
        return true;
    }
    void SetBalanceRegionTracker(int kind, bool on) override {
        hostCalls.push_back("Tracker(" + std::to_string(kind) + "," + std::to_string(on) + ")");
    }
    void RunCalibrationWizard() override { hostCalls.push_back("RunCalibrationWizard"); }
    bool SecondCameraFound() override { return secondCamera; }
    std::string RecordFolder() override { return recordFolder.empty() ? folder : recordFolder; }
    // The path is noted before the answer is chosen, so a test sees where the page looked even
    // when `freeBytes` replaces the real disk.
    std::optional<uint64_t> FreeBytes(const std::string& path) override {
        freeAskedFor.push_back(path);
        if (freeBytes) return freeBytes;
        return platform::freeDiskBytes(path);
    }
    uint32_t CollectAndSaveSettings(const std::string& path) override {
        // The pages must write into the store before it is saved, or the file would hold their old
        // values.
        if (pages) pages->SaveAll();
        return controller::app::SaveSettings(store, path, 1, camera, CameraIniFile());
    }
    void LoadAndApplySettings(const std::string& path) override {
        controller::app::LoadSettings(store, path, 1, camera);
        if (pages) {
            // Reverse of saving: the store is already filled here, the pages take their values
            // from it, and only then are these applied.
            pages->LoadAll();
            pages->ApplyAll();
        }
    }

    std::string folder;
    FakeCameraManager manager;
    bool withCamera = true;
    controller::app::SettingsStore store;
    controller::app::SettingsCamera camera;
    FakeCaptureLink capture;
    std::deque<bool> answers;
    std::vector<std::string> questions, notices, shown, hostCalls, freeAskedFor;
    bool liveStopped = false, grey = false, shuttingDown = false, twain = false, capturing = false, secondCamera = true;
    int displayMode = 0;
    int bitDepth = 24;
    std::string recordFolder;
    std::optional<uint64_t> freeBytes;
    // Not owned. While it is null, saving and loading touch the store alone.
    controller::pages::PageSet* pages = nullptr;
};

// The store loaded from a file of `lines` (or the defaults when empty), as the start-up loads it.
inline void LoadStore(FakeHost& host, const std::string& lines, int full = 1) {
    // Mode "w" empties the file first, so a second call on the same host leaves nothing of the
    // earlier lines in it.
    const std::string file = host.folder + "/loaded.ini";
    FILE* out = std::fopen(file.c_str(), "w");
    std::fputs(lines.c_str(), out);
    std::fclose(out);
    controller::app::LoadSettings(host.store, file, full, host.camera);
}

}  // namespace pagestest
