#pragma once
// The live picture's display mode as the frame and the camera see it: the frame's preview mode,
// the live size, the live zoom centre sent to the camera, the binning question of the display-mode
// commands, and the 16-bit capture format with its expansion.
#include <cstdint>
#include <optional>
#include <string>

#include "controller/app/settings_store.h"
#include "controller/support/geometry_helpers.h"

namespace controller::app {

// The frame's preview modes (the view's display modes 0, 1, 2 are normal, zoom and full).
enum PreviewMode : int32_t { kPreviewZoom = 1, kPreviewFull = 2, kPreviewNormal = 3 };
int32_t PreviewModeOf(int32_t displayMode);
// 1360 x 1024 in full mode, else 680 x 512.
PixelSize LiveWindowSize(int32_t previewMode);

// What a change of preview mode does besides remembering it: the camera's live zoom switched on
// or off (nullopt: left alone) and whether the frame resizes to the new live size.
struct PreviewModeStep {
    std::optional<bool> liveZoom;
    bool resize = false;
};
PreviewModeStep PreviewModeTransition(int32_t fromPreview, int32_t toPreview);

// The display-mode commands: leaving normal mode while the preview binning is on asks first.
bool AsksBinningQuestion(int32_t currentDisplay, int32_t chosenDisplay, bool previewBinningOn);
// The question's text: the binning text, and the sensitivity text on a line of its own when the
// sensitivity mode must change too.
std::string BinningQuestionText(bool sensitivityMustChange);
// [Preview] "Binning": anything but "OFF" is on.
bool PreviewBinningOn(const SettingsStore& store);
void SetPreviewBinningOff(SettingsStore& store);

// The centre the camera's live zoom is sent: (170, 128) when off, the zoom offset plus (340, 256)
// when on; an unchanged centre while on is not sent again.
class LiveZoomSender {
public:
    struct Send {
        PixelPoint centre;
        bool on;
        bool operator==(const Send&) const = default;
    };
    std::optional<Send> Next(bool on, PixelPoint zoomOffset);
    // The camera refused: the next request is sent whatever it is.
    void Forget() { last_.reset(); }

private:
    std::optional<Send> last_;
};

// The capture format: bits per pixel the camera manager captures with.
int CaptureBitsPerPixel(bool monochrome, bool sixteenBit);
// The 16-bit command while the time-lapse page captures into a movie asks first: the string id of
// the question (mode 2 time-lapse movie, 3 capture in movie), or 0 when nothing is asked.
uint32_t SixteenBitQuestionId(bool turningOn, int32_t timelapseCaptureMode);

// The expansion of 16-bit samples sent to the camera: the expand flag while the 16-bit flag is
// on, else 0; the same value is not sent twice (the first always is).
class ShiftBitsSender {
public:
    std::optional<int> Next(bool sixteenBit, bool expand);

private:
    int last_ = -1;
};

}  // namespace controller::app
