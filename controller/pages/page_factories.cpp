/*
 * Chooses page classes by looking for model words in the camera's name, fills the page set with
 * the results, and answers for the capture tab. CreateCameraPages ties the pages together: the set
 * owns them, while the plain pointers got back from Add serve the first loading calls and the link
 * from image quality to time-lapse. StoreCaptureLink asks the camera manager first for the
 * exposure mode and size index, and falls back to the codes in the settings store when there is no
 * manager or the query fails.
 */
#include "controller/pages/page_factories.h"

#include <algorithm>
#include <cctype>

#include "controller/support/settings_access.h"

namespace controller::pages {
namespace {

bool holds(const std::string& name, const char* word) { return name.find(word) != std::string::npos; }
bool keloName(const std::string& name) { return holds(name, "Kelo"); }
// A case-sensitive match anywhere in the name: "Xalo:12" passes too, while "Xalo:3" does not and
// gets the class of the factory's last return.
bool xaloName(const std::string& name) { return holds(name, "Xalo:1") || holds(name, "Xalo:2"); }

// Capture sizes of the settings keywords by the capture tab's size index.
constexpr int32_t kSizeKeywords[7] = {13, 12, 11, 7, 8, 9, 10};
// Rows 2 and 3 are both 680 x 512 and differ only in the third number, so width and height alone
// do not identify an index.
constexpr int32_t kSizes[7][3] = {{170, 128, 3}, {340, 256, 2}, {680, 512, 1}, {680, 512, 0},
                                  {1360, 1024, 0}, {2040, 1536, 0}, {4080, 3072, 0}};

}  // namespace

std::unique_ptr<ColorPage> CreateColorPage(const std::string& name, IPageHost& host) {
    if (keloName(name)) return std::make_unique<KeloColorPage>(host);
    return std::make_unique<VornColorPage>(host);
}

std::unique_ptr<CoolingPage> CreateCoolingPage(const std::string&, IPageHost& host) {
    return std::make_unique<CoolingPage>(host);
}

std::unique_ptr<ImageQualityPage> CreateImageQualityPage(const std::string& name, IPageHost& host) {
    if (keloName(name)) return std::make_unique<KeloImageQualityPage>(host);
    if (xaloName(name)) return std::make_unique<XaloImageQualityPage>(host);
    return std::make_unique<ImageQualityPage>(host);
}

std::unique_ptr<LevelPage> CreateLevelPage(const std::string& name, IPageHost& host) {
    if (keloName(name)) return std::make_unique<KeloLevelPage>(host);
    if (xaloName(name)) return std::make_unique<XaloLevelPage>(host);
    return std::make_unique<VornLevelPage>(host);
}

std::unique_ptr<PreviewPage> CreatePreviewPage(const std::string& name, IPageHost& host) {
    if (keloName(name)) return std::make_unique<KeloPreviewPage>(host);
    return std::make_unique<VornPreviewPage>(host);
}

std::unique_ptr<TimelapsePage> CreateTimelapsePage(const std::string&, IPageHost& host) {
    return std::make_unique<TimelapsePage>(host);
}

std::unique_ptr<UserSettingsPage> CreateUserSettingsPage(const std::string&, IPageHost& host) {
    return std::make_unique<UserSettingsPage>(host);
}

bool CoolingTabShown(const std::string& cameraName, const std::string& cameraIniFile) {
    if (!keloName(cameraName)) return false;
    std::string value = ReadIniString("Debug", "DisplayCoolingTab", "Off", cameraIniFile);
    // The lambda takes unsigned char because std::toupper is undefined for the negative values a
    // plain char may hold.
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return value == "ON";
}

void CreateCameraPages(PageSet& pages, IPageHost& host) {
    const std::string name = host.Camera().name;
    auto* preview = static_cast<PreviewPage*>(pages.Add(CreatePreviewPage(name, host)));
    pages.Add(CreateColorPage(name, host));
    auto* level = static_cast<LevelPage*>(pages.Add(CreateLevelPage(name, host)));
    pages.Add(CreateUserSettingsPage(name, host));
    auto* timelapse = static_cast<TimelapsePage*>(pages.Add(CreateTimelapsePage(name, host)));
    auto* quality = static_cast<ImageQualityPage*>(pages.Add(CreateImageQualityPage(name, host)));
    pages.Add(CreateCoolingPage(name, host));
    preview->InitFromSettings();
    level->InitFromSettings();
    quality->LoadFromSettings();
    // The lambda keeps a bare pointer into the set, so the time-lapse page must live as long as
    // this can be called; adding another page of its kind would destroy it.
    quality->timelapseCaptureMode = [timelapse] { return timelapse->GetCaptureMode(); };
}

int StoreCaptureLink::ExposureMode() {
    int16_t mode = 0;
    if (CAbstractCameraManager* camera = m_host.Manager(); camera != nullptr && camera->GetExposureMode(&mode))
        return mode;
    // Code 25 gives 1 (SFL), 6 gives 2 (manual), and any other code counts as 0 (automatic).
    const int32_t code = m_host.Store().groups[6].valueCode;
    return code == 25 ? 1 : code == 6 ? 2 : 0;
}

int StoreCaptureLink::CaptureSizeIndex() {
    int index = 0;
    if (CAbstractCameraManager* camera = m_host.Manager(); camera != nullptr && camera->GetCaptureSizeIndex(&index))
        return index;
    // The code's position in kSizeKeywords is the size index: 13 gives 0, 7 gives 3, 10 gives 6.
    // An unlisted code falls back to 4.
    const int32_t code = m_host.Store().groups[1].valueCode;
    for (int i = 0; i < 7; ++i)
        if (kSizeKeywords[i] == code) return i;
    return 4;
}

void StoreCaptureLink::ChooseCaptureSize(int index) {
    // Keeps the index inside kSizes: 9 becomes 6 and sends 4080 x 3072.
    index = std::clamp(index, 0, 6);
    if (CAbstractCameraManager* camera = m_host.Manager())
        camera->SetCaptureSize(kSizes[index][0], kSizes[index][1], kSizes[index][2]);
}

void StoreCaptureLink::SetSensitivityNormal() {
    if (CAbstractCameraManager* camera = m_host.Manager()) camera->SetCCDSensitivityMode(0);
}

int StoreCaptureLink::EstimateCaptureTime(double* milliseconds) {
    // The manager's index comes back unchecked, so it is clamped before it picks one of the
    // store's process times. The class returned is 2 for every size.
    const int index = std::clamp(CaptureSizeIndex(), 0, 6);
    *milliseconds = double(m_host.Store().processTimes[size_t(index)]);
    return 2;
}

}  // namespace controller::pages
