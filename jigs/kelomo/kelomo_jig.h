#pragma once
// The monochrome dark-time jig: settings, detection and the after-defect check over a camera
// table, so that tests can run it on a simulated camera.
#include <memory>
#include <string>
#include <vector>

#include "jigs/common/jig_frame.h"
#include "jigs/common/shielding.h"
#include "jigs/kelomo/kelomo_defects.h"

namespace jigs::kelomo {

constexpr const char* kSettingsFile = "./Jig_KelomoCalibPixelCheck.ini";
constexpr const char* kResultSection = "R8162_DARK_TIME_DEFECT_CHECK";
constexpr const char* kPickUpList = "Jig_PicUpList.txt";
constexpr int32_t kShieldingLimit = 800;

class DarkTimeJig {
public:
    DarkTimeJig();  // reads the settings file
    virtual ~DarkTimeJig() = default;

    void readAfterDefectThresholds();
    // Averages, checks the shielding, corrects the black level, classifies and expands; the
    // result values go to "./<baseName>.ini". False leaves `out` untouched.
    bool detect(const std::string& baseName, const JigCameraApi& api, CAM_HANDLE camera,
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

}  // namespace jigs::kelomo
