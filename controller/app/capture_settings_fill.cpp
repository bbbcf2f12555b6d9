#include "controller/app/capture_settings_fill.h"

namespace controller::app {

void FillCaptureSettingsFromStore(const SettingsStore& store, const SettingsCamera& camera, CaptureSettings& capture) {
    capture.movieCompression = {store.aviCompressor, store.aviDataRate, store.aviKeyFrameInterval, store.aviQuality};
    const ExternalTriggerSettings& trigger = store.externalTrigger;
    capture.externalTrigger = {trigger.inputPolarity, trigger.outputPolarity, trigger.exposureDelay, trigger.enable};
    // The monochrome camera keeps only the RGB channel; colour cameras add red, green and blue.
    capture.levelChannelCount = camera.monochrome ? 1 : 4;
    // The first set holds the levels in use. The second (capture) set keeps the default record
    // until a capture swaps levels into it; with automatic level on the record repeats the first.
    capture.levelSets[0] = store.levels;
    capture.levelSets[1] = store.autoLevel ? store.levels : LevelSet{};
}

}  // namespace controller::app
