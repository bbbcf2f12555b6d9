#pragma once
// The standalone setting's steps in order, shared by both families: detection on the four dark
// frames, the caller's bright-time list, overlaps, the final list, the region cut-off, codes, and
// one block written into the camera. A family's `Steps` (over StandaloneStepsBase) supplies what
// differs:
//   using Entry;  static constexpr int32_t kCapacity;  static constexpr bool kColour;
//   bool detect();  void removeOverlaps(std::vector<Entry>&);  bool buildFinalList(const std::vector<Entry>&);
//   std::vector<RegionItem> regionItems();  void keepUncut(const std::vector<RegionItem>&);
//   void regionFailed();  void regionPassed(int32_t level);  void codes();
//   bool prepareBlock();  // count and entry words; false when they do not fit the EEPROM
//   bool write();         // the block into the camera; true when every write was taken
//   void finish();        // dumps and result keys after the write
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jigs/common/jig_camera_api.h"
#include "jigs/common/region_check.h"

namespace jigs {

// `list`: a 32-bit count followed by that many entries of the family's layout. False when the
// count is beyond `capacity`.
template <typename Entry>
bool readBrightList(const int32_t* list, int32_t capacity, std::vector<Entry>& out) {
    out.clear();
    if (!list || list[0] <= 0) return true;
    if (list[0] > capacity) return false;
    const auto* entries = reinterpret_cast<const Entry*>(list + 1);
    out.assign(entries, entries + list[0]);
    return true;
}

// What every family's steps hold: the camera and frames, the jig, its detected lists and the
// final list.
template <typename Jig, typename Detected, typename List>
struct StandaloneStepsBase {
    StandaloneStepsBase(const JigCameraApi& cameraApi, const std::string& name, CAM_HANDLE handle,
                        const uint16_t* const* dark)
        : api(cameraApi), baseName(name), camera(handle), frames(dark) {}
    int32_t level() const { return jig.thresholds.l; }

    const JigCameraApi& api;
    const std::string baseName;
    CAM_HANDLE camera;
    const uint16_t* const* frames;
    const std::string resultFile = "./" + baseName + ".ini";
    Jig jig;
    std::unique_ptr<Detected> d = std::make_unique<Detected>();
    std::unique_ptr<List> list = std::make_unique<List>();
};

template <typename Steps>
int runStandaloneSteps(Steps& steps, const int32_t* brightList, const std::string& settingsFile) {
    if (!steps.detect()) return 0;
    std::vector<typename Steps::Entry> bright;
    if (!readBrightList(brightList, Steps::kCapacity, bright)) return 0;
    steps.removeOverlaps(bright);
    if (!steps.buildFinalList(bright)) return 0;

    std::vector<RegionItem> items = steps.regionItems();
    int32_t level = steps.level();
    const bool regionsOk = regionCheck(items, RegionSettings::read(settingsFile, Steps::kColour), level);
    // What the cut-off removed goes, the rest keeps its order.
    steps.keepUncut(items);
    if (!regionsOk) {
        steps.regionFailed();
        return 0;
    }
    steps.regionPassed(level);
    steps.codes();
    if (!steps.prepareBlock()) return 0;
    const bool written = steps.write();
    steps.finish();
    return written ? 1 : 0;
}

template <typename Steps>
int runStandaloneSetting(const JigCameraApi& api, const std::string& baseName, CAM_HANDLE camera,
                         const uint16_t* const frames[4], const int32_t* brightList, const std::string& settingsFile) {
    Steps steps(api, baseName, camera, frames);
    return runStandaloneSteps(steps, brightList, settingsFile);
}

}  // namespace jigs
