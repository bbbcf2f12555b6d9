// Recording on top of live view: start and stop, the next recorded frame, the recording settings,
// and the recorder's event callback.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "board/boards/virtual_camera.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/func_enable_tables.h"
#include "camera/models/camera_zeph.h"
#include "camera/models/record_region_scaling.h"
#include "camera/recorder/mpeg_parameter.h"
#include "camera/recorder/recorder_types.h"
#include "camera/recorder/video_recorder.h"

namespace {

// Joins three sides: m_recorder holds the channels, their files and trimming, m_recording
// remembers the live view at the start and hands out the frame buffers, and the live-view calls
// bring in the frames. StartRECRecord saves that origin for the first channel, then starts the
// recorder and, from the ready state, live view. ContinueRECRecord asks for the next frame, with
// m_state switched to live for the length of the call, and StopRECRecord waits for that switch to
// end. StopRECRecord stops one channel; the recording as a whole is finished in SitCallback, once
// no channel is running.
constexpr tagCAM_ERROR kErrorRecorderStart = static_cast<tagCAM_ERROR>(73);
constexpr tagCAM_ERROR kErrorRecorderStop = static_cast<tagCAM_ERROR>(74);
constexpr tagCAM_ERROR kErrorRecorderSize = static_cast<tagCAM_ERROR>(75);
constexpr tagCAM_ERROR kErrorFileName = static_cast<tagCAM_ERROR>(76);
constexpr tagCAM_ERROR kErrorRecordTrimming = static_cast<tagCAM_ERROR>(77);
constexpr tagCAM_ERROR kErrorRecordFormat = static_cast<tagCAM_ERROR>(78);
constexpr tagCAM_ERROR kErrorRecordInterval = static_cast<tagCAM_ERROR>(79);
// Counted without the terminating null: a path of 254 characters passes, one of 255 is refused.
constexpr size_t kMaxRecordPath = 254;

// The recorder keeps "no trimming" as the empty rectangle, the whole image: one without width or
// without height, by the recorder's own rule.
bool IsEmptyRecordRegion(const tagCAM_RECTANGLE_EX& region) {
    return region.right <= region.left || region.bottom <= region.top;
}

// The unsigned char parameter matters: std::tolower is undefined for a negative value, which a
// plain char above 127 can be.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

// Answers 0 or 1 and sets no error; StartRECRecord and FlushRECBuffer turn a 0 into
// kErrorFileName. Format 0 wants the extension avi, every other value mpg or mpeg, in upper or
// lower case.
int CCameraZeph::CheckRecordFileName(int32_t format, const char* name) const {
    if (!name) return 0;
    const std::string path(name);
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // The last dot has to lie in the file name, not in a folder: in "a.b/clip" the dot is at 1 and
    // the slash at 3, so the name counts as having no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    const std::string extension = Lower(path.substr(dot + 1));
    if (format == 0) return extension == "avi";
    return extension == "mpg" || extension == "mpeg";
}

// Between the width live view had when recording started and the recording's width: direction 0
// towards the recording, 1 back; the same scaling as the measuring regions.
int CCameraZeph::ConvertRecordRect(tagCAM_RECTANGLE_EX* rectangle, int direction) const {
    if (!rectangle) return 0;
    // The origin is complete only after StartRECRecord has stored its width and height, so a
    // conversion before that has no valid width to scale with.
    const CRecordingMachine::Origin origin = m_recording.GetOrigin();
    *rectangle = direction == 1
                     ? ScaleRecordRegion(*rectangle, origin.width, origin.condition.width, origin.condition.height)
                     : ScaleRecordRegion(*rectangle, origin.condition.width, origin.width, origin.height);
    return 1;
}

// Growing comes before the binning change and shrinking after it, so when both sides move the same
// way the binning changes at the larger of the two sizes. Going from 680x512 to 1360x1024 sets the
// size first; going back sets it last. Both flags are taken before the first call, because
// m_lvWidth and m_lvHeight may change on the way. A failing step ends the sequence and leaves the
// earlier ones applied.
int CCameraZeph::SetupBinningSize(const tagCAM_LV_CONDITION& condition) {
    const bool larger = condition.width > m_lvWidth || condition.height > m_lvHeight;
    const bool smaller = condition.width < m_lvWidth || condition.height < m_lvHeight;
    if (larger && !SetLVImageSize(1, condition.width, condition.height)) return 0;
    if (condition.binning != m_lvBinning &&
        !SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(condition.binning))) {
        return 0;
    }
    if (smaller && !SetLVImageSize(1, condition.width, condition.height)) return 0;
    return 1;
}

// One channel that fails to stop turns the answer to 0, but the loop still goes on to the others.
// No recorder counts as success.
int CCameraZeph::StopAllRecordChannels() {
    if (!m_recorder) return 1;
    int result = 1;
    const int channels = m_recorder->AllChannel();
    for (int i = 0; i < channels; ++i) {
        // AskRunning takes the position in the list, StopRecord the channel's id; the two numbers
        // must not be swapped.
        const uint32_t id = m_recorder->ForChannel(i);
        if (m_recorder->AskRunning(i)) result &= m_recorder->StopRecord(id, 0);
    }
    return result;
}

// Recomputes the part that each running channel cuts out, from its stored region and the
// recording's origin. Channels that record the whole image have nothing to scale and are skipped.
void CCameraZeph::RefreshRecordTrimming() {
    if (!m_recorder) return;
    const int channels = m_recorder->AllChannel();
    for (int i = 0; i < channels; ++i) {
        if (!m_recorder->AskRunning(i)) continue;
        const uint32_t id = m_recorder->ForChannel(i);
        tagCAM_RECTANGLE_EX region{};
        if (!m_recorder->GetTrimmingRegion(id, &region) || IsEmptyRecordRegion(region)) continue;
        if (ConvertRecordRect(&region, 0)) m_recorder->SetTrimmingPart(id, &region);
    }
}

// Every channel's trimming moves with the live view as the still trimming does: from the live
// view it was last kept in to the current one. A channel the conversion refuses, or one whose
// recording holds its size, keeps its region.
void CCameraZeph::RenewRecordTrimmingRegions() {
    if (!m_recorder) return;
    const int channels = m_recorder->AllChannel();
    for (int i = 0; i < channels; ++i) {
        const uint32_t id = m_recorder->ForChannel(i);
        tagCAM_RECTANGLE_EX region{}, converted{};
        if (!m_recorder->GetTrimmingRegion(id, &region) || IsEmptyRecordRegion(region)) continue;
        if (m_converter->ConvertRegionInCurrentLVCondition(m_lvCondition, region, &converted)) {
            m_recorder->SetTrimmingRegion(id, &converted);
        }
    }
}

// ---------------------------------------------------------------- start, continue, stop

int CCameraZeph::StartRECRecord(int mode, uint32_t channel, uint32_t durationMs, uint32_t intervalMs,
                                tagCAM_REC_RECORD_MODE recordMode, uint8_t* buffer, uint32_t bufferSize,
                                char* fileName, tagCAM_REC_FORMAT format, tagCAM_DISK_SIZE_EX* diskReserve) {
    // All arguments are checked before anything is changed, so a refusal up to the recorder test
    // leaves the camera and the recorder as they were.
    if (!Enabled(41)) return 0;
    if (mode != 0) return Fail(CAM_ERROR_BAD_CALL);
    // 0 is accepted as well as 15 to 1000, both ends included; 14 and 1001 are refused.
    if (intervalMs != 0 && (intervalMs < 15 || intervalMs > 1000)) return Fail(kErrorRecordInterval);
    // The name is judged before the format's range, and an unknown format is treated like MPEG
    // here: format 7 with "a.avi" answers the file name error, with "a.mpg" the format error.
    if (!fileName || !CheckRecordFileName(format, fileName) || std::strlen(fileName) > kMaxRecordPath) {
        return Fail(kErrorFileName);
    }
    if (format < 0 || format > 3) return Fail(kErrorRecordFormat);
    if (!m_recorder) return Fail(kErrorRecorderSize);

    // Only the first channel captures the origin. Channels added while a recording is active share
    // it, otherwise the live view from before the recording would be lost.
    const bool first = !m_recording.Active();
    if (first && !EnsureRecordBuffers()) return 0;
    if (first) {
        m_recorder->SetColorDepth(m_colorMode == 1 || m_colorMode == 5 ? 8 : 24);
        int32_t width = 0, height = 0;
        m_recorder->GetImageSize(&width, &height);
        // A size set earlier through SetRECImageSize is kept; the live size is used only when
        // either side is still 0.
        if ((width == 0 || height == 0) && !m_recorder->SetImageSize(m_lvWidth, m_lvHeight)) {
            return Fail(kErrorRecorderSize);
        }
        MemoryLVCondition();
        // Condition, trimming and soft zoom are stored before SetLVZoom can change them, while
        // width and height are read after it. That is why the origin is written twice; merging the
        // two writes would mix the states.
        CRecordingMachine::Origin origin = m_recording.GetOrigin();
        origin.condition = m_lvCondition;
        origin.trimming = m_trimming;
        origin.softZoomX = m_softZoomX;
        origin.softZoomY = m_softZoomY;
        m_recording.SetOrigin(origin);
        if (m_lvZoomId != 0 && !SetLVZoom(1, 0, 0, 1.0)) return 0;
        origin.width = m_lvWidth;
        origin.height = m_lvHeight;
        m_recording.SetOrigin(origin);
        // Has to be taken before m_state becomes recording further down.
        m_recording.SetSavedState(m_state.load());
    }
    const CRecordingMachine::Origin origin = m_recording.GetOrigin();
    // The recorder needs a positive rate, so a failed lookup or a result of 0 or less becomes 60.
    int32_t frameRate = 0;
    if (!GetRECFrameRate(m_lvWidth, m_recBinning, &frameRate) || frameRate <= 0) frameRate = 60;

    // The channel's trimming, an empty region standing for the whole image.
    tagCAM_RECTANGLE_EX region{};
    m_recorder->GetTrimmingRegion(channel, &region);
    const bool whole = IsEmptyRecordRegion(region);
    if (!whole) {
        if (!ConvertRecordRect(&region, 0) || !m_recorder->SetTrimmingPart(channel, &region)) {
            return Fail(kErrorRecordTrimming);
        }
    }
    // Corners are inclusive: a 680x512 origin gives {0, 0, 679, 511}.
    const tagCAM_RECTANGLE_EX checked = whole ? tagCAM_RECTANGLE_EX{0, 0, origin.width - 1, origin.height - 1} : region;
    // With inclusive corners the width is the difference plus one, so 1360x1024 (differences 1359
    // and 1023) still passes and 1361 columns do not.
    if (checked.right - checked.left >= 1360 || checked.bottom - checked.top >= 1024) return Fail(kErrorRecordTrimming);

    // AVI keeps a bit rate of 0, and so does MPEG when the ini file gives no positive base.
    uint32_t coder = kRecordFormatAvi;
    uint32_t bitRate = 0;
    if (format != 0) {
        coder = kRecordFormatMpeg1;
        // Indexed by format: 1 is high, 2 mid, 3 low. Entry 0 only fills the place of AVI, and the
        // range check above keeps the index inside the table.
        static constexpr int32_t kSelectors[4] = {0, CMPEGParameter::BitRateHigh, CMPEGParameter::BitRateMid,
                                                  CMPEGParameter::BitRateLow};
        int32_t base = 0;
        CMPEGParameter(GetIniFilePath()).Read(kSelectors[format], &base);
        if (base > 0) {
            const double area = double(checked.right - checked.left + 1) * double(checked.bottom - checked.top + 1);
            // The base rate applies to 680x512 = 348160 pixels and scales with the area. A base of
            // 4000000 gives 1000000 for a 340x256 region; the result is held between 100000 and
            // 30000000.
            bitRate = static_cast<uint32_t>(std::clamp(double(base) * area / 348160.0, 100000.0, 30000000.0));
        }
    }
    // Takes back what this call has set up. The channel is stopped, with its discard argument set,
    // only if StartRecord had succeeded; the trimming part is cleared only if this call had set
    // one.
    const auto undo = [&](bool liveStarted) {
        if (liveStarted) {
            m_recording.SetStopping(true);
            m_recorder->StopRecord(channel, 1);
            m_recording.SetStopping(false);
        }
        if (!whole) m_recorder->SetTrimmingPart(channel, nullptr);
    };
    if (!m_recorder->StartRecord(channel, durationMs, intervalMs, recordMode == 1 ? kRecordModeBuffered
                                                                                  : kRecordModeWriteThrough,
                                 buffer, bufferSize, fileName, coder, diskReserve, bitRate,
                                 static_cast<uint32_t>(frameRate))) {
        undo(false);
        return Fail(kErrorRecorderStart);
    }
    m_recording.Begin();
    // Live view is started only from the ready state; otherwise no new movie is started. Begin
    // comes first, so the recording is already active when frames arrive, and Abandon takes it
    // back on failure.
    if (m_state.load() == E_CAMSTATE_READY) {
        if (!StartLVMovie(0, m_recording.FirstBuffer())) {
            m_recording.Abandon();
            undo(true);
            return Fail(kErrorRecorderStart);
        }
    }
    m_state = E_CAMSTATE_RECORDING;
    return 1;
}

// The frame buffers come from m_recording, so a buffer passed by the caller is refused rather than
// ignored.
int CCameraZeph::ContinueRECRecord(int mode, uint8_t* buffer) {
    if (!Enabled(38)) return 0;
    if (mode != 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_recording.Active()) return Fail(CAM_ERROR_NOT_ENABLED);
    if (buffer) return Fail(CAM_ERROR_REFUSED);
    uint8_t* const next = m_recording.OtherBuffer();
    // ContinueLVMovie runs in the live state, and StopRECRecord uses the same state to see that a
    // frame is under way. The recording state is put back whether or not the call succeeded.
    m_state = E_CAMSTATE_LIVE;
    const int result = ContinueLVMovie(0, next);
    m_state = E_CAMSTATE_RECORDING;
    return result;
}

// Stops one channel and leaves m_state alone; ending the whole recording is left to SitCallback.
// The wait gives up after 5000 sleeps of at least 1 ms, so about five seconds or more, and the
// enable row is asked only afterwards.
int CCameraZeph::StopRECRecord(int mode, uint32_t channel, int discard) {
    // A recorded frame in transfer first reaches its buffer (bounded: the frame time-out ends it).
    for (int i = 0; i < 5000 && m_recording.Active() && m_state.load() == E_CAMSTATE_LIVE; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!Enabled(45)) return 0;
    if (mode != 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_recorder) return Fail(kErrorRecorderStop);
    m_recording.SetStopping(true);
    const int result = m_recorder->StopRecord(channel, discard);
    // Cleared before the result is looked at, so a failed stop does not leave the flag set.
    m_recording.SetStopping(false);
    if (!result) return Fail(kErrorRecorderStop);
    return result;
}

// ---------------------------------------------------------------- recorder events

int32_t CCameraZeph::SitCallback(int32_t event, uint32_t channel, intptr_t user) {
    // The recorder hands back the camera's address as a plain integer; 0 means there is nobody to
    // report to.
    auto* camera = reinterpret_cast<CCameraZeph*>(user);
    if (!camera) return 0;
    // Tested ahead of the general positive case, so that closing a channel gets its own report.
    // Other positive events travel as event - 1 in the pointer argument, a number and not an
    // address: event 3 arrives as 2. Zero and negative events report that recording stopped.
    if (event == kRecordEventClosed) {
        camera->RaiseReport(CAM_CB_REC_CHANNEL_FINISHED, channel, CAM_ERROR_NONE);
    } else if (event > 0) {
        camera->RaiseReport(CAM_CB_REC_FILE_EVENT, channel, CAM_ERROR_NONE,
                            reinterpret_cast<void*>(static_cast<intptr_t>(event - 1)));
    } else {
        camera->RaiseReport(CAM_CB_REC_STOPPED, channel, CAM_ERROR_NONE);
    }
    // Finish stands last in the condition, so it is called only when no channel is running any
    // more. The nested call passes -1, which fails the event > 0 test, so it reports the stop once
    // and cannot recurse further.
    if (event > 0 && camera->m_recording.Active() && camera->m_recorder && !camera->m_recorder->AskRunning(-1) &&
        camera->m_recording.Finish()) {
        SitCallback(-1, channel, user);
    }
    return 1;
}

// ---------------------------------------------------------------- settings

int CCameraZeph::SetRECBinningMode(int mode, tagCAM_REC_BINNING_MODE binning) {
    // The settings refuse mode 0, whereas starting, continuing, stopping and flushing accept
    // nothing else.
    if (!Enabled(36)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (IsOutsideSIABinningModeParam(binning) || !GetLVZoomBinningEnable(0, binning)) return Fail(CAM_ERROR_REFUSED);
    // StartRECRecord reads this value when it looks up the frame rate, so a new binning reaches
    // the recorder's rate with the next start.
    m_recBinning = binning;
    return 1;
}

int CCameraZeph::GetRECBinningMode(int mode, tagCAM_REC_BINNING_MODE* binning) {
    if (!Enabled(37)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!binning) return Fail(CAM_ERROR_REFUSED);
    *binning = static_cast<tagCAM_REC_BINNING_MODE>(m_recBinning);
    return 1;
}

int CCameraZeph::SetRECImageSize(int mode, int32_t width, int32_t height) {
    if (!Enabled(39)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // The size is fixed while a recording is active, since the first channel's start has already
    // settled it.
    if (m_recording.Active()) return Fail(CAM_ERROR_NOT_ENABLED);
    if (!CheckLVImageSize(width, height)) return Fail(CAM_ERROR_REFUSED);
    if (!m_recorder || !m_recorder->SetImageSize(width, height)) return Fail(kErrorRecorderSize);
    return 1;
}

int CCameraZeph::GetRECImageSize(int mode, int32_t* width, int32_t* height) {
    if (!Enabled(40)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!width || !height) return Fail(CAM_ERROR_REFUSED);
    // Zero in either side means no size has been set, and both are then replaced together: 0x600
    // answers 680x512, not 680x600. A missing recorder gives the same answer.
    int32_t w = 0, h = 0;
    if (m_recorder) m_recorder->GetImageSize(&w, &h);
    *width = w == 0 || h == 0 ? 680 : w;
    *height = w == 0 || h == 0 ? 512 : h;
    return 1;
}

// Uses m_recorder without testing it, so callers have to rule out a missing recorder first.
bool CCameraZeph::IsRecordChannel(uint32_t channel) const {
    for (int i = 0, n = m_recorder->AllChannel(); i < n; ++i) {
        if (m_recorder->ForChannel(i) == channel) return true;
    }
    return false;
}

int CCameraZeph::GetRECRecordState(int mode, uint32_t channel, uint32_t* state, uint32_t* reason,
                                   tagCAM_DISK_SIZE_EX* disk) {
    if (!Enabled(func_row::GetRECRecordState)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_recorder) return Fail(kErrorRecorderSize);
    // A channel that has never started has queued and dropped nothing.
    if (!IsRecordChannel(channel)) {
        // Each output is optional; a null pointer is skipped.
        if (state) *state = 0;
        if (reason) *reason = 0;
        if (disk) disk->bytes = 0;
        return 1;
    }
    // The recorder's answer goes back as it is; unlike the progress call, a 0 here sets no camera
    // error.
    return m_recorder->GetRecordState(channel, state, reason, disk);
}

// The first of the five pointers is reserved and must be null; the others receive the time of
// the last recorded frame since the start, the duration limit, the bytes still waiting to be
// written and the size of the caller's buffer (null ones are skipped).
int CCameraZeph::GetRECRecordProgress(int mode, uint32_t channel, uint32_t* reserved, uint32_t* elapsed,
                                      uint32_t* duration, uint32_t* waitingBytes, uint32_t* bufferSize) {
    if (!Enabled(func_row::GetRECRecordProgress)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_recorder) return Fail(kErrorRecorderSize);
    if (reserved) return Fail(CAM_ERROR_REFUSED);
    // A channel that has never started has made no progress.
    if (!IsRecordChannel(channel)) {
        for (uint32_t* out : {elapsed, duration, waitingBytes, bufferSize}) {
            if (out) *out = 0;
        }
        return 1;
    }
    // The reserved place is passed on as null, which the check above has made certain.
    if (!m_recorder->GetRecordProgress(channel, nullptr, elapsed, duration, waitingBytes, bufferSize)) {
        return Fail(CAM_ERROR_REFUSED);
    }
    return 1;
}

int CCameraZeph::ResetRECRecordState(int mode, uint32_t channel) {
    if (!Enabled(func_row::ResetRECRecordState)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_recorder) return Fail(kErrorRecorderSize);
    // A channel that has never started has nothing to reset.
    if (!IsRecordChannel(channel)) return 1;
    return m_recorder->ResetRecordState(channel) ? 1 : Fail(CAM_ERROR_REFUSED);
}

// Writes the frames a stopped channel still holds into a new file of the channel's format; the
// file's end is reported as report 10.
int CCameraZeph::FlushRECBuffer(int mode, uint32_t channel, char* fileName) {
    if (!Enabled(func_row::FlushRECBuffer)) return 0;
    if (mode != 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_recorder || !IsRecordChannel(channel)) return Fail(CAM_ERROR_REFUSED);
    // Translates the recorder's coder back into a format number for the name check. Any MPEG value
    // would do, because that check only separates 0 from the rest.
    const int32_t format = m_recorder->GetFormat(channel) == kRecordFormatMpeg1 ? 3 : 0;
    if (!fileName || !CheckRecordFileName(format, fileName) || std::strlen(fileName) > kMaxRecordPath) {
        return Fail(kErrorFileName);
    }
    return m_recorder->FlushBuffer(channel, fileName) ? 1 : Fail(kErrorRecorderStart);
}

int CCameraZeph::SetRECTrimmingRegion(int mode, uint32_t channel, const tagCAM_RECTANGLE_EX* region) {
    if (!Enabled(46)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // A null region is stored as the empty rectangle, which removes the trimming.
    const tagCAM_RECTANGLE_EX empty{0, 0, 0, 0};
    if (!m_recorder || !m_recorder->SetTrimmingRegion(channel, region ? region : &empty)) {
        return Fail(kErrorRecordTrimming);
    }
    // Marked only after the recorder has accepted the region, so a refused one does not count as a
    // change.
    m_recording.MarkTrimmingChanged();
    return 1;
}

// The channel's region in the live view the application sees, as the still trimming answers: an
// empty one stands for the whole image. While a recording runs the application sees the live
// width of its start and the recording's whole image.
int CCameraZeph::GetRECTrimmingRegion(int mode, uint32_t channel, tagCAM_RECTANGLE_EX* region) {
    if (!Enabled(47)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!region) return Fail(CAM_ERROR_REFUSED);
    if (!m_recorder) return Fail(kErrorRecorderSize);
    tagCAM_RECTANGLE_EX stored{};
    if (!m_recorder->GetTrimmingRegion(channel, &stored)) return Fail(kErrorRecordTrimming);
    const bool recording = RecordingGeometry();
    const CRecordingMachine::Origin origin = m_recording.GetOrigin();
    if (IsEmptyRecordRegion(stored)) {
        *region = recording ? tagCAM_RECTANGLE_EX{0, 0, origin.width - 1, origin.height - 1}
                            : tagCAM_RECTANGLE_EX{0, 0, m_lvWidth - 1, m_lvHeight - 1};
        return 1;
    }
    *region = stored;
    // Converted into a separate rectangle, so that a refused conversion still answers the stored
    // region. Scaling to the start's width comes second, because it expects a region in the
    // current live view.
    tagCAM_RECTANGLE_EX converted{};
    if (m_converter->ConvertRegionInCurrentLVCondition(m_lvCondition, stored, &converted)) *region = converted;
    if (recording) *region = ScaleRecordRegion(*region, m_lvWidth, origin.condition.width, origin.condition.height);
    return 1;
}
