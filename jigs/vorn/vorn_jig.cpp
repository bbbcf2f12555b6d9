/*
 * Runs the colour dark-time detection and wires it into the after-defect check. A DarkTimeJig
 * reads its settings when constructed and keeps the thresholds, EEPROM addresses, measuring
 * windows and work buffers that detection shares. Detection averages the frames, removes the black
 * level, scales the thresholds to the sensor temperature and classifies. The check hands
 * detection, reading, merge, code computation and writing as callbacks to a shared runner, all
 * working on the same two list blocks.
 */
#include "jigs/vorn/vorn_jig.h"

#include "jigs/common/defect_lists.h"
#include "jigs/common/jig_files.h"
#include "jigs/sieve/frame_filters.h"
#include "platform/profile.h"

namespace jigs::vorn {
namespace {

// A file that cannot be created is skipped without a report; detection itself does not depend on
// it.
void writePickUpList(const Detected& d) {
    TextFile f = createTextFile(std::string("./") + kPickUpList);
    if (!f) return;
    static const char* const heads[4] = {"ランクＡ=%03d件\n", "ランクＢ=%03d件\n", "ランクＣ=%03d件\n",
                                         "ランクＤ=%03d件\n"};
    for (int list = 0; list < Detected::kLists; ++list) {
        std::fprintf(f.get(), heads[list], d.count[list]);
        for (int32_t i = 0; i < d.count[list]; ++i) {
            // list() is not a const member, hence the cast; the entry is only read.
            const Entry& e = const_cast<Detected&>(d).list(list)[i];
            std::fprintf(f.get(), "%04d,%04d\t%d\n", e.x, e.y, e.value);
        }
    }
}

}  // namespace

// The detected block holds 5024 entries of 44 bytes, about 221 KB, so it sits on the heap.
DarkTimeJig::DarkTimeJig()
    : frame_(kCaptureBufferBytes / sizeof(uint16_t)), detected_(std::make_unique<Detected>()) {
    const char* section = "Dark Parameter";
    // The cast keeps the low 16 bits: a setting of 65936 would arrive as 400.
    thresholds.darkRef = static_cast<uint16_t>(platform::profileInt(section, "DarkRef", 400, kSettingsFile));
    addresses.counts = static_cast<uint32_t>(platform::profileInt(section, "Brightccd_cntAddress ", 0, kSettingsFile));
    addresses.entries = static_cast<uint32_t>(platform::profileInt(section, "DefectDataStart", 0, kSettingsFile));
    thresholds.lm = static_cast<uint16_t>(platform::profileInt(section, "DarkthLM", 0, kSettingsFile));
    thresholds.l = static_cast<uint16_t>(platform::profileInt(section, "DarkthL", 0, kSettingsFile));
}

// Overwrites the window measurements of an earlier call, as detect() does too.
bool DarkTimeJig::shielded(const uint16_t* rawFrame) {
    windows.measure(rawFrame);
    return !windows.anyMeanAbove(kShieldingLimit);
}

// If averaging fails, out is still filled, with all counts 0, and neither results nor the pick-up
// list are written.
void DarkTimeJig::detect(const std::string& baseName, const JigCameraApi& api, CAM_HANDLE camera,
                         const uint16_t* const frames[4], Detected& out) {
    const std::string resultFile = "./" + baseName + ".ini";
    Detected& d = *detected_;
    // classify() appends, so counts left from an earlier run would keep old defects in the lists.
    d.count.fill(0);
    if (normalizePicture(frames, frame_.data(), kFrameCount, kFrameWidth, kFrameHeight)) {
        // Has to come before the subtraction below, which takes its black level from these
        // windows.
        windows.measure(frame_.data());
        // The colour jig has always filed its shading level under this key.
        writeResult(kResultSection, "BlckDataunit", windows.shadingLevel(), resultFile);
        subtractBlack(frame_.data(), windows.blackLevel());

        double celsius = 0.0;
        api.getCcdTemperature(camera, 1, &celsius);
        // Must precede classify(); lm and l are not touched and do not follow the temperature.
        thresholds.scale(celsius);
        writeResult(kResultSection, "DarkthＨ", thresholds.thH, resultFile);
        writeResult(kResultSection, "DarkthＭ", thresholds.thM, resultFile);
        writeResult(kResultSection, "DarkthＬＭ", thresholds.lm, resultFile);
        writeResult(kResultSection, "DarkthＬ", thresholds.l, resultFile);
        classify(frame_.data(), thresholds, d);
        writePickUpList(d);
    }
    out = d;
}

// The lambdas capture by reference, so merge sees what detection and reading left in the two
// blocks. detect() returns nothing; the comma expression supplies the true the runner gets.
int afterDefectCheck(const JigCameraApi& api, CAM_HANDLE camera, const uint16_t* const frames[4],
                     JIG_PROGRESS_FUNC progress, int32_t user) {
    const std::string baseName = "Jig_Tmp";
    DarkTimeJig jig;
    auto detected = std::make_unique<Detected>();
    auto list = std::make_unique<EepromList>();
    // The colour detection always hands its lists back.
    return runAfterDefectCheck(
        "./" + baseName + ".ini", std::string("./") + kPickUpList, progress, user,
        [&] { return jig.detect(baseName, api, camera, frames, *detected), true; },
        [&] { return readList(api, camera, jig.addresses, *list); }, [&] { return merge(*detected, *list); },
        [&] { computeCorrectionCodes(*list); }, [&] { return writeList(api, camera, jig.addresses, *list); });
}

// Needs no camera: one raw frame is measured, and null counts as not shielded.
int checkDarkTimeShading(const uint16_t* frame) {
    if (!frame) return 0;
    DarkTimeJig jig;
    return jig.shielded(frame) ? 1 : 0;
}

}  // namespace jigs::vorn
