/*
 * Turns four dark frames into ranked defect lists: the frames are averaged into one, checked for
 * stray light, freed of the black level and classified against thresholds scaled by the CCD
 * temperature. The constructor loads thresholds and EEPROM addresses from the settings file, and
 * detect() uses whatever thresholds are set when it is called. shielded() also fills the window
 * measurements that detect() reads afterwards. The after-defect check supplies detection, list
 * reading, merging, code computation and writing as callbacks to a shared runner.
 */
#include "jigs/kelomo/kelomo_jig.h"

#include <cstring>

#include "jigs/common/defect_lists.h"
#include "jigs/common/jig_files.h"
#include "jigs/sieve/frame_filters.h"
#include "platform/profile.h"

namespace jigs::kelomo {
namespace {

// Both sections hold the same six keys; the constructor reads the first, and
// readAfterDefectThresholds() puts the second over it.
constexpr const char* kThresholdSection = "Dark DefectRank Threshold";
constexpr const char* kAfterSection = "After Dark DefectRank Threshold";

void readThresholds(Thresholds& th, const char* section, const int32_t defaults[6]) {
    const char* keys[6] = {"DarkRefH1", "DarkRefH2", "DarkRefH3", "DarkRefM", "DarkthLM", "DarkthL"};
    // Keys, fields and defaults are paired by index, so the three orders must change together.
    // Values are cut to 16 bits: a setting of 65537 would be stored as 1.
    uint16_t* fields[6] = {&th.h1, &th.h2, &th.h3, &th.m, &th.lm, &th.l};
    for (int i = 0; i < 6; ++i)
        *fields[i] = static_cast<uint16_t>(platform::profileInt(section, keys[i], defaults[i], kSettingsFile));
}

bool writePickUpList(const Detected& d) {
    TextFile f = createTextFile(std::string("./") + kPickUpList);
    if (!f) return false;
    // Headings follow the list numbers used throughout: 0 to 2 are A1 to A3, 3 is B, 4 is C, 5 is
    // D and 6 is H.
    static const char* const heads[7] = {"ランクＡ1=%03d件\n", "ランクＡ2=%03d件\n", "ランクＡ3=%03d件\n",
                                         "ランクＢ=%03d件\n",  "ランクＣ=%03d件\n",  "ランクＤ=%03d件\n",
                                         "ランク Ｈ=%03d件\n"};
    std::fputs("暗時欠陥情報\n", f.get());
    std::fputs("画像データと閾値から得られた重複を含めた生の欠陥データ\n", f.get());
    for (int list = 0; list < Detected::kLists; ++list) {
        std::fprintf(f.get(), heads[list], d.count[list]);
        for (int32_t i = 0; i < d.count[list]; ++i) {
            const Entry& e = d.list(list)[i];
            std::fprintf(f.get(), "%04d,%04d\t%d\n", e.x, e.y, e.value);
        }
    }
    return true;
}

}  // namespace

DarkTimeJig::DarkTimeJig()
    : frame_(kCaptureBufferBytes / sizeof(uint16_t)), detected_(std::make_unique<Detected>()) {
    static const int32_t defaults[6] = {3200, 1600, 816, 320, 0, 0};
    readThresholds(thresholds, kThresholdSection, defaults);
    // The trailing space is part of the key that is looked up.
    addresses.counts = static_cast<uint32_t>(platform::profileInt("Dark Parameter", "Brightccd_cntAddress ", 8192, kSettingsFile));
    addresses.entries = static_cast<uint32_t>(platform::profileInt("Dark Parameter", "DefectDataStart", 8200, kSettingsFile));
}

// Replaces the six base values, so it has to run before detect(), which scales them.
void DarkTimeJig::readAfterDefectThresholds() {
    static const int32_t defaults[6] = {1599, 799, 399, 159, 79, 31};
    readThresholds(thresholds, kAfterSection, defaults);
}

bool DarkTimeJig::shielded(const uint16_t* rawFrame) {
    windows.measure(rawFrame);
    return !windows.anyMeanAbove(kShieldingLimit);
}

bool DarkTimeJig::detect(const std::string& baseName, const JigCameraApi& api, CAM_HANDLE camera,
                         const uint16_t* const frames[4], Detected& out) {
    const std::string resultFile = "./" + baseName + ".ini";
    if (!normalizePicture(frames, frame_.data(), kFrameCount, kFrameWidth, kFrameHeight)) return false;
    // Must come before the two level reads below, which use the windows measured here, and before
    // subtractBlack(), so that the limit applies to levels with the black still in them.
    if (!shielded(frame_.data())) return false;
    writeResult(kResultSection, "ShadingLevelData", windows.shadingLevel(), resultFile);
    const int32_t black = windows.blackLevel();
    writeResult(kResultSection, "BlckDataunit", black, resultFile);
    subtractBlack(frame_.data(), black);

    double celsius = 0.0;
    api.getCcdTemperature(camera, 1, &celsius);
    // Scaling comes before the writes, so that the result file shows the thresholds classify()
    // works with.
    thresholds.scale(celsius);
    writeResult(kResultSection, "DarkthＨ1", thresholds.thH1, resultFile);
    writeResult(kResultSection, "DarkthＨ2", thresholds.thH2, resultFile);
    writeResult(kResultSection, "DarkthＨ3", thresholds.thH3, resultFile);
    writeResult(kResultSection, "DarkthＭ", thresholds.thM, resultFile);
    writeResult(kResultSection, "DarkthＬＭ", thresholds.lm, resultFile);
    writeResult(kResultSection, "DarkthＬ", thresholds.l, resultFile);

    Detected& d = *detected_;
    // The lists are reused between calls; zero counts empty them without clearing the entries.
    d.count.fill(0);
    if (!classify(frame_.data(), thresholds, d)) return false;
    if (!expandNeighbours(d)) return false;
    // Written after the neighbours are added, so the file shows the expanded lists. A file that
    // cannot be created fails the whole detection.
    if (!writePickUpList(d)) return false;
    out = d;
    return true;
}

int afterDefectCheck(const JigCameraApi& api, CAM_HANDLE camera, const uint16_t* const frames[4],
                     JIG_PROGRESS_FUNC progress, int32_t user) {
    const std::string baseName = "Jig_Tmp";
    DarkTimeJig jig;
    auto detected = std::make_unique<Detected>();
    auto list = std::make_unique<EepromList>();
    jig.readAfterDefectThresholds();
    // The callbacks hold references to the locals above and are valid only until this function
    // returns. merge() changes both lists, and the codes are computed on the merged one.
    return runAfterDefectCheck(
        "./" + baseName + ".ini", std::string("./") + kPickUpList, progress, user,
        [&] { return jig.detect(baseName, api, camera, frames, *detected); },
        [&] { return readList(api, camera, jig.addresses, *list); }, [&] { return merge(*detected, *list); },
        [&] { computeCorrectionCodes(*list); }, [&] { return writeList(api, camera, jig.addresses, *list); });
}

int checkDarkTimeShading(const uint16_t* frame) {
    if (!frame) return 0;
    // Builds a whole jig, settings included, though the check uses just its windows. The frame is
    // measured as given, without averaging.
    DarkTimeJig jig;
    return jig.shielded(frame) ? 1 : 0;
}

}  // namespace jigs::kelomo
