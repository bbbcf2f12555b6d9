#pragma once
// The page factories (each picks the model's class from the camera name), the stand-in for the
// capture tab's answers, and the making of the camera's pages in the frame's order.
#include <functional>
#include <memory>

#include "controller/pages/color_page.h"
#include "controller/pages/cooling_page.h"
#include "controller/pages/image_quality_page.h"
#include "controller/pages/level_page.h"
#include "controller/pages/preview_page.h"
#include "controller/pages/timelapse_page.h"
#include "controller/pages/user_settings_page.h"

namespace controller::pages {

std::unique_ptr<ColorPage> CreateColorPage(const std::string& cameraName, IPageHost& host);
std::unique_ptr<CoolingPage> CreateCoolingPage(const std::string& cameraName, IPageHost& host);
std::unique_ptr<ImageQualityPage> CreateImageQualityPage(const std::string& cameraName, IPageHost& host);
std::unique_ptr<LevelPage> CreateLevelPage(const std::string& cameraName, IPageHost& host);
std::unique_ptr<PreviewPage> CreatePreviewPage(const std::string& cameraName, IPageHost& host);
std::unique_ptr<TimelapsePage> CreateTimelapsePage(const std::string& cameraName, IPageHost& host);
std::unique_ptr<UserSettingsPage> CreateUserSettingsPage(const std::string& cameraName, IPageHost& host);

// The monochrome model's cooling tab, when its settings file asks for it ([Debug]
// "DisplayCoolingTab" "ON" without regard to case).
bool CoolingTabShown(const std::string& cameraName, const std::string& cameraIniFile);

// The camera settings pages of this folder, made in the frame's order (preview, colour, level,
// user settings, time-lapse, image quality, cooling), then loaded as the frame loads them.
void CreateCameraPages(PageSet& pages, IPageHost& host);

// The capture tab's answers until the capture tab takes its place: read from the settings store
// and the camera manager.
class StoreCaptureLink : public ICaptureLink {
public:
    StoreCaptureLink(IPageHost& host, std::function<void(int)> setPreviewState)
        : m_host(host), m_setPreviewState(std::move(setPreviewState)) {}
    int ExposureMode() override;
    bool RawSizeChosen() override { return false; }
    int CaptureSizeIndex() override;
    void ChooseCaptureSize(int index) override;
    int SensitivityMode() override { return 0; }
    bool IsBinningAllowed(int, int) override { return true; }
    void SetSensitivityNormal() override;
    void ApplyManualExposureTime() override {}
    int EstimateCaptureTime(double* milliseconds) override;
    bool LiveViewOn() override { return !m_host.LiveViewStopped(); }
    void SetPreviewState(int on) override {
        if (m_setPreviewState) m_setPreviewState(on);
    }

private:
    IPageHost& m_host;
    std::function<void(int)> m_setPreviewState;
};

}  // namespace controller::pages
