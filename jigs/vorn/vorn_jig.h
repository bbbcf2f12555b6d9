#pragma once
// The colour dark-time jig: settings, detection and the after-defect check over a camera table.
#include <memory>
#include <string>
#include <vector>

#include "jigs/common/jig_frame.h"
#include "jigs/common/shielding.h"
#include "jigs/vorn/vorn_defects.h"

namespace jigs::vorn {

constexpr const char* kSettingsFile = "./Jig_VornCalibPixelCheck.ini";
constexpr const char* kResultSection = "DARK_TIME_DEFECT_CHECK";
constexpr const char* kPickUpList = "Jig_PicUpList.txt";
constexpr int32_t kShieldingLimit = 160;

class DarkTimeJig {
public:
    DarkTimeJig();  // reads the settings file
    virtual ~DarkTimeJig() = default;

    // Averages, corrects the black level and classifies; always hands its lists back.
    void detect(const std::string& baseName, const JigCameraApi& api, CAM_HANDLE camera,
                const uint16_t* const frames[4], Detected& out);
    bool shielded(const uint16_t* rawFrame);

    Thresholds thresholds;
    EepromAddresses addresses;
    ShieldingWindows windows;

private:
    std::vector<uint16_t> frame_;
    std::unique_ptr<Detected> detected_;
};

int afterDefectCheck(const JigCameraApi& api, CAM_HANDLE camera, const uint16_t* const frames[4],
                     JIG_PROGRESS_FUNC progress, int32_t user);
int checkDarkTimeShading(const uint16_t* frame);

}  // namespace jigs::vorn
