// Live view: start, the board's data completions, the frame handler, continue, stop, the frame
// time-out, and the geometry setters that pause and restart a running live view.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "board/boards/virtual_camera.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/focus_indicator_core.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/core/coordinates_converter.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_zeph.h"

namespace {

// Numbers of the head's settings, passed to the word and parameter calls below. The zoom needs two
// of them: 58 for the window's position and 59 for switching the zoom on or off.
constexpr int32_t kParamFullFrame = 53;
constexpr int32_t kParamLiveBinning = 54;
constexpr int32_t kParamLiveBits = 56;
constexpr int32_t kParamZoomWindow = 58;
constexpr int32_t kParamZoomCode = 59;
constexpr int32_t kParamLiveType = 60;
constexpr int32_t kParamLiveCCDType = 78;

// Start and stop frame a live view. The third is sent once for each further transfer wanted, so a
// picture that comes in two transfers needs it twice.
constexpr tagE_INSID kInstructionStartLive = 11;
constexpr tagE_INSID kInstructionStopLive = 12;
constexpr tagE_INSID kInstructionNextLive = 15;

constexpr tagCAM_ERROR kErrorLiveSize = static_cast<tagCAM_ERROR>(63);
constexpr tagCAM_ERROR kErrorLiveBinning = static_cast<tagCAM_ERROR>(64);
constexpr tagCAM_ERROR kErrorBinningNotAllowed = static_cast<tagCAM_ERROR>(65);
constexpr tagCAM_ERROR kErrorZoomRate = static_cast<tagCAM_ERROR>(66);
constexpr tagCAM_ERROR kErrorZoomPosition = static_cast<tagCAM_ERROR>(67);
constexpr tagCAM_ERROR kErrorZoomBinning = static_cast<tagCAM_ERROR>(68);
constexpr tagCAM_ERROR kErrorLiveCCDType = static_cast<tagCAM_ERROR>(69);
constexpr tagCAM_ERROR kErrorFrameTransfer = static_cast<tagCAM_ERROR>(70);
constexpr tagCAM_ERROR kErrorFrameTimeout = static_cast<tagCAM_ERROR>(71);
constexpr tagCAM_ERROR kErrorBitsPerPixel = static_cast<tagCAM_ERROR>(72);
constexpr tagCAM_ERROR kErrorColorAndBytes = static_cast<tagCAM_ERROR>(142);

}  // namespace

// ---------------------------------------------------------------- helpers

uint32_t CCameraZeph::LiveDestinationBytes() const {
    // Relies on DetermineLVDestinationSizeForCopy having run for the present settings. A 680 by
    // 512 picture takes 696320 bytes in format 2 and 1392640 bytes in the others.
    return static_cast<uint32_t>(m_live.destWidth) * static_cast<uint32_t>(m_live.destHeight) *
           (m_lvOutputFormat == 2 ? 2u : 4u);
}

// Must run before a fit test, since LiveDestinationBytes works from these values. With CCD image
// type 1 the frame is 1434 by 1050 whatever size is set, which is 6022800 bytes at 4 bytes a
// pixel.
void CCameraZeph::DetermineLVDestinationSizeForCopy() {
    m_lvOutputFormat = LiveOutputFormat();
    if (m_lvCCDImageType == 1) {
        m_live.destWidth = 1434;
        m_live.destHeight = 1050;
    } else {
        m_live.destWidth = m_lvWidth;
        m_live.destHeight = m_lvHeight;
    }
}

// Drops completions of transfers that are no longer waited for. A counter of 1 has no number to
// compare yet and adopts the one that arrives: after 7 the counter is 7, the next armed transfer
// makes it 8, and then 8 is expected. Number 0 is let through without a comparison.
bool CCameraZeph::IsExpectationFrame(int32_t frameNumber) {
    if (frameNumber == 0) return true;
    if (m_expectedCounter == 1) m_expectedCounter = frameNumber;
    return frameNumber == m_expectedCounter;
}

// The code shows how the numbers pair up. Transfers 5 and 6 arriving as first and second part both
// give 10003; 6 and 7 arriving as first and second both give 10002. Number 0 gives no code.
int32_t CCameraZeph::CorrectLVMovieProcessFor2DividedDataInLacked(int32_t frameNumber, int32_t received) {
    if (frameNumber == 0) return 0;
    if (frameNumber % 2 != 0) return received == 2 ? 10002 : 10003;
    return received == 2 ? 10003 : 10002;
}

// The result is 0 when the timer cannot be started, which callers report as CAM_ERROR_TIMER. Later
// changes of the time-out do not touch a timer already running.
int CCameraZeph::StartLiveTimer() {
    return m_live.Timeout().Start(*m_timers, m_timeoutMs.load(),
                                  [this](uint32_t timerId) { ExecLVMovieMmTimeOutProc(timerId); });
}

void CCameraZeph::StopLiveTimer() { m_live.Timeout().Stop(*m_timers); }

void CCameraZeph::UpdateLVImageSize() { m_live.Deliver(); }

int CCameraZeph::SetLVImageSizeDataToCamera(int32_t sizeId, int32_t zoomId, int32_t binning) {
    const int32_t fullFrame = sizeId == 1 && binning == 0 && zoomId == 0 ? 1 : 0;
    // Saves a write when the head already has the value. The remembered value changes after a
    // successful write alone, so a failed one is tried again next time.
    if (fullFrame == m_sizeDataSent) return 1;
    if (!WriteCameraWord(kParamFullFrame, static_cast<uint16_t>(fullFrame))) return 0;
    m_sizeDataSent = fullFrame;
    return 1;
}

// Collected in a local and stored in one go. Without a converter the earlier record stays.
void CCameraZeph::MemoryLVCondition() {
    if (!m_converter) return;
    tagCAM_LV_CONDITION condition{};
    m_converter->GetLVImageSize(&condition.width, &condition.height, &condition.sizeId);
    m_converter->GetLVBinningMode(&condition.binning);
    m_converter->GetLVZoom(&condition.zoomX, &condition.zoomY, &condition.zoomId);
    m_converter->GetLVOrientation(&condition.orientation);
    m_lvCondition = condition;
}

int CCameraZeph::GetZoomRateValue(double rate, int32_t* zoomId) const {
    static constexpr double kRates[4] = {1.0, 2.0, 4.0, 8.0};
    for (int32_t id = 0; id < 4; ++id) {
        // Exact comparison works because 1, 2, 4 and 8 have exact double values. A rate such as
        // 3.0 or 4.001 is refused and the output left alone.
        if (rate == kRates[id]) {
            *zoomId = id;
            return 1;
        }
    }
    return 0;
}

// Accepts one byte a channel whatever the colour mode; StartLVMovie turns other values away with
// error 142.
int CCameraZeph::CheckColorAndBytesAChannel(int32_t, int32_t bytes) const { return bytes == 1; }

int32_t CCameraZeph::GetIPLUTModeForLV(int32_t, int32_t exposureMode) const {
    return exposureMode == 2 || exposureMode == 5 || exposureMode == 6 || exposureMode == 8 ? 1 : 0;
}

// Arms the read of the next transfer into `offset` bytes of the transfer buffer and starts the scan.
int CCameraZeph::ArmLiveTransfer() {
    // Returns the sum of the board's results, so YUL_SUCCESS means that it worked, unlike the 1 of
    // the neighbouring methods. The read is placed before the scan starts, so arriving data have
    // somewhere to go.
    tagYULRESULT sum = YUL_SUCCESS;
    sum = static_cast<tagYULRESULT>(sum + m_board->ReadData(LiveReadTarget(), nullptr, 0));
    sum = static_cast<tagYULRESULT>(sum + m_board->StartScan(0));
    // Keeps step with the board's numbering, one for each scan started; IsExpectationFrame would
    // otherwise drop the next completion.
    ++m_expectedCounter;
    return sum;
}

uint8_t* CCameraZeph::LiveReadTarget() { return m_transferBuffer.data(); }

// Sets the image type on the camera and the board's transfer geometry for it.
int CCameraZeph::SetupLiveTransfer(bool force) {
    // The geometry is checked before the head or the board is changed, so an impossible
    // combination leaves both as they were.
    const int32_t type = SelectLVImageTypeID();
    const CameraTransferGeometry geometry = LvGeometry(type);
    if (!geometry.Valid()) return Fail(kErrorLiveSize);
    // Between frames the same type needs no new set-up. A start or restart passes force, because
    // the transfer is set up afresh there.
    if (!force && type == m_lvImageType) return 1;
    if (!WriteCameraWord(kParamLiveType, GetLVImageTypeValueFW(type))) return 0;
    m_lvImageType = type;
    tagYULRESULT result = m_board->SetActiveExtent(YUL_AXIS_HORIZONTAL, geometry.words, 0);
    if (result == YUL_SUCCESS) result = m_board->SetActiveExtent(YUL_AXIS_VERTICAL, geometry.lines, 0);
    // Comes after both extents, and a refusal in between skips it, so the scan is not prepared on
    // a half-set size.
    if (result == YUL_SUCCESS) result = m_board->PrepareToScan(0, geometry.packetBytes, 1, 0, 0, 1, 0);
    if (result != YUL_SUCCESS) return FailBoard(result);
    return 1;
}

// A result of 0 means that no size was declared. A recording buffer's size is known, so it counts
// even when the application declared nothing.
uint32_t CCameraZeph::DeclaredLiveCapacity() const {
    return m_recording.IsBuffer(m_live.destination) ? m_recording.BufferBytes() : m_live.Capacity();
}

// With no declared size the caller is taken to have provided a whole frame. With 1000000 bytes
// declared and a frame of 1392640, the limit is 1000000 and LiveDestinationFits is false.
size_t CCameraZeph::LiveDestinationLimit() const {
    const uint32_t capacity = DeclaredLiveCapacity();
    const size_t frame = LiveDestinationBytes();
    return capacity == 0 ? frame : std::min<size_t>(capacity, frame);
}

bool CCameraZeph::LiveDestinationFits() const { return LiveDestinationLimit() == LiveDestinationBytes(); }

bool CCameraZeph::LiveFrameOutgrewBuffer() const {
    const uint32_t frame = LiveDestinationBytes();
    // The comparison is with the largest frame a buffer was accepted for. Going from 696320 to
    // 1392640 bytes counts as outgrown unless a declared capacity covers the new size.
    if (frame <= m_live.handedFrameBytes) return false;
    // Without a declared capacity the buffers are known to hold only the frames they were handed for.
    const uint32_t capacity = DeclaredLiveCapacity();
    return capacity == 0 || capacity < frame;
}

int32_t CCameraZeph::LiveLutFrameKind() const {
    // Format 2 is tested first and so decides even when two bytes a channel are set.
    if (m_lvOutputFormat == 2) return kLutFrameMono16;
    return m_lvBytesPerChannel == 2 ? kLutFramePacked30 : kLutFrameRGB32;
}

int CCameraZeph::SetDestinationCapacity(int kind, uint32_t bytes) {
    if (kind == 0) {
        // Stored without a check against the running frame; the next start, continue or restart
        // judges it.
        m_live.SetCapacity(bytes);
    } else if (kind == 1) {
        m_still.SetCapacity(bytes);
    } else {
        return Fail(CAM_ERROR_BAD_CALL);
    }
    return 1;
}

// ---------------------------------------------------------------- start, continue, stop

int CCameraZeph::StartLVMovie(int mode, uint8_t* buffer) {
    if (mode != 0) return Fail(CAM_ERROR_BAD_CALL);
    {
        std::lock_guard lock(m_callbackMutex);
        if (!m_callback) return Fail(CAM_ERROR_NO_CALLBACK);
    }
    if (!Enabled(28)) return 0;
    if (!CheckColorAndBytesAChannel(m_colorMode, m_lvBytesPerChannel)) return Fail(kErrorColorAndBytes);
    if (!buffer) return Fail(CAM_ERROR_BAD_CALL);

    // Held to the end. The board thread may complete a transfer as soon as the scan starts, and it
    // must wait until the state is E_LV_REQUESTED, or the first frame would be judged by the old
    // state.
    std::lock_guard lock(m_live.Lock());
    if (m_board) {
        ReadSimulatorYuv();
        // Set before the fit test, because the capacity depends on whether this address is one of
        // the recording's buffers.
        m_live.destination = buffer;
        DetermineLVDestinationSizeForCopy();
        if (!LiveDestinationFits()) return Fail(CAM_ERROR_REFUSED);
        m_live.handedFrameBytes = LiveDestinationBytes();
        // Clears what the last frame left behind: the part count, the marks for work already done
        // during copying, and the frame error.
        m_live.transfersReceived = 0;
        m_lvToneInCopy = false;
        m_lvCountsInCopy = false;
        m_live.SetFrameError(0);
        if (!SetupLiveTransfer(true)) return 0;
        m_focus->CancelWaitingIndicatorCalculation();
        UpdateExposureControlCondition();
        m_whiteBalancer->NotifyCalibrationRequestAcceptance();
        m_blackBalancer->NotifyCalibrationRequestAcceptance();
        if (!ExecLVPatchProcessInMovieStart()) return 0;
        // Started ahead of the transfer, so a camera that accepts the start but sends nothing
        // still comes to an end.
        if (!StartLiveTimer()) return Fail(CAM_ERROR_TIMER);
        // A start the board refuses fails here rather than waiting for a time-out that may be off.
        tagYULRESULT sum = static_cast<tagYULRESULT>(ArmLiveTransfer());
        // The head is told to send after the board is armed; in the other order its first data
        // could find no read waiting. A failed arming skips the instruction.
        if (sum == YUL_SUCCESS) sum = m_board->InstructCamera(kInstructionStartLive);
        if (sum != YUL_SUCCESS) {
            StopLiveTimer();
            m_board->StopScan(0);
            ExecLVPatchProcessInMovieStop();
            return Fail(kErrorFrameTransfer);
        }
    }
    m_live.skipCount = 0;
    StampLiveSettings();
    // StopLVMovie leaves its flag set, so a new start has to lower it or its reports would be held
    // back.
    m_live.ClearStopRequest();
    m_live.MarkFirstFrame();
    m_state = m_recording.Active() ? E_CAMSTATE_RECORDING : E_CAMSTATE_LIVE;
    m_live.MoveTo(E_LV_REQUESTED);
    return 1;
}

int CCameraZeph::ContinueLVMovie(int mode, uint8_t* buffer) {
    std::lock_guard lock(m_live.Lock());
    if (mode != 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(30)) return 0;
    // One buffer buys one frame: the call is accepted after a frame was handed over, not while one
    // is still under way.
    if (m_live.State() != E_LV_DELIVERED) return Fail(CAM_ERROR_NOT_ENABLED);
    if (!buffer) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_board) {
        m_live.MoveTo(E_LV_REQUESTED);
        return 1;
    }
    uint8_t* const previous = m_live.destination;
    m_live.destination = buffer;
    DetermineLVDestinationSizeForCopy();
    if (!LiveDestinationFits()) {
        // Puts the old buffer back and keeps the delivered state, so the caller can try again with
        // a larger one.
        m_live.destination = previous;
        return Fail(CAM_ERROR_REFUSED);
    }
    // Takes the larger value, so a smaller frame in between does not lower the size
    // LiveFrameOutgrewBuffer compares with.
    m_live.handedFrameBytes = std::max(m_live.handedFrameBytes, LiveDestinationBytes());
    m_live.transfersReceived = 0;
    m_lvToneInCopy = false;
    m_lvCountsInCopy = false;
    m_live.SetFrameError(0);
    tagYULRESULT sum = YUL_SUCCESS;
    if (!SetupLiveTransfer(false)) sum = YUL_FAILED;
    m_focus->CancelWaitingIndicatorCalculation();
    UpdateExposureControlCondition();
    m_whiteBalancer->NotifyCalibrationRequestAcceptance();
    m_blackBalancer->NotifyCalibrationRequestAcceptance();
    if (!StartLiveTimer()) return Fail(CAM_ERROR_TIMER);
    // Arms single-transfer pictures alone. Those in several parts were armed again by
    // ExecLVReadDataComplete at the end of the frame before.
    PrepareLV(sum);
    m_live.MoveTo(E_LV_REQUESTED);
    return 1;
}

int CCameraZeph::StopLVMovie(int mode) {
    // Raised before waiting for the lock, so the request can already be seen while a frame step
    // still holds it.
    m_live.RequestStop();
    std::unique_lock lock(m_live.Lock());
    const tagE_CAMSTATE_LV lvState = m_live.State();
    // Judged under the lock. A refused stop lowers the flag again so that the running live view
    // goes on reporting; mode 0 keeps its own error and is tested before the state table is asked.
    if (mode == 0 || !Enabled(29) || lvState == E_LV_PAUSED_REQUESTED || lvState == E_LV_PAUSED_DELIVERED) {
        m_live.ClearStopRequest();
        if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
        return Fail(CAM_ERROR_NOT_ENABLED);
    }
    if (m_board) {
        LiveStopFirmAndDMA();
        m_whiteBalancer->StopCalibration();
        m_blackBalancer->StopCalibration();
        m_exposure->StopExposure();
        ExecLVPatchProcessInMovieStop();
        StopLiveTimer();
    }
    m_state = E_CAMSTATE_READY;
    // A completion that was waiting for the lock finds this state and returns without arming
    // another transfer.
    m_live.MoveTo(E_LV_STOPPED);
    // Released before the settling wait, so the board's threads are not held up for that time.
    lock.unlock();
    // The stop flag stays set until the next start, so a report 2 on its way is not passed on.
    if (m_environment.settleMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_environment.settleMs));
    return 1;
}

// Gives 0 for plain live view and 1 for everything else, so a recording also reads as 1.
int CCameraZeph::GetLVMovieState(int mode, tagCAM_LV_MOVIE_STATE* state) {
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(31)) return 0;
    if (!state) return Fail(CAM_ERROR_BAD_CALL);
    *state = static_cast<tagCAM_LV_MOVIE_STATE>(m_state.load() == E_CAMSTATE_LIVE && !m_recording.Active() ? 0 : 1);
    return 1;
}

tagYULRESULT CCameraZeph::LiveStopFirmAndDMA() {
    // The head is asked to stop sending before the board stops receiving. The scan is stopped even
    // if the head refused.
    const tagYULRESULT instruction = m_board->InstructCamera(kInstructionStopLive);
    const tagYULRESULT stop = m_board->StopScan(0);
    return static_cast<tagYULRESULT>(instruction + stop);
}

// ---------------------------------------------------------------- data completions (board thread)

void CCameraZeph::ExecLVReadDataComplete(YUL_PARAM frameNumber) {
    // Receives one transfer and decides whether it is passed over, is a part of a picture, or
    // completes one. The last part moves the state to E_LV_COMPLETE and sends an event, leaving
    // the slower image work to meExecLV1FrameComplete on the task thread.
    std::lock_guard lock(m_live.Lock());
    if (!m_board || m_live.State() == E_LV_STOPPED) return;
    if (!IsExpectationFrame(static_cast<int32_t>(frameNumber))) return;
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    const tagE_CAMSTATE_LV lvState = m_live.State();
    // The application still has the last frame, so this picture has no buffer. The count covers
    // all its transfers: dropping just one of two would make the next picture start with a second
    // half.
    if ((lvState == E_LV_DELIVERED || lvState == E_LV_COMPLETE) && m_live.skipCount < 1) {
        m_live.skipCount = geometry.transfers;
    }
    // Once more than 2 ms have gone by the stamp has done its duty, and 0 marks it as used up.
    if (m_live.startTime != 0 && NowMs() - m_live.startTime > 2) m_live.startTime = 0;

    bool passOver = false;
    const int32_t passCount = GetLVPassCount(m_live.skipCount);
    if (passCount > 0) {
        m_live.skipCount = passCount - 1;
        passOver = true;
    } else if (m_live.startTime != 0) {
        // Data within 2 ms of a start or a width change belong to the frame before it.
        m_live.startTime = 0;
        // Besides this transfer, the count asks for one more to be passed over next time.
        m_live.skipCount = 1;
        passOver = true;
    }
    if (passOver) {
        // A transfer passed over is still answered with a fresh read and a next instruction;
        // otherwise the head and the board would stop after it.
        m_board->StopScan(0);
        PossessPassContinuativeLV(YUL_SUCCESS);
        return;
    }
    // Data for a paused view end here: its state is neither requested nor one of the two that drop
    // whole pictures above.
    if (lvState != E_LV_REQUESTED) return;

    ++m_live.transfersReceived;
    if (geometry.transfers == 2) {
        m_live.SetFrameError(
            CorrectLVMovieProcessFor2DividedDataInLacked(static_cast<int32_t>(frameNumber), m_live.transfersReceived));
    }
    // More parts are to come. In a picture of two, the first lies at the start of the transfer
    // buffer and the second is read to one packet further on, so the first stays intact while it
    // is copied.
    if (m_live.transfersReceived < geometry.transfers) {
        tagYULRESULT sum = m_board->StopScan(0);
        uint8_t* const received =
            m_transferBuffer.data() + size_t{geometry.packetBytes} * (m_live.transfersReceived - 1);
        sum = static_cast<tagYULRESULT>(sum + m_board->ReadData(received + geometry.packetBytes, nullptr, 0));
        sum = static_cast<tagYULRESULT>(sum + m_board->StartScan(0));
        // Counted by hand because this scan is started without ArmLiveTransfer.
        ++m_expectedCounter;
        sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextLive));
        // Copied after the next part has been asked for, so the copying does not delay the
        // transfer.
        const int copied = CopyLVImageDataPart(received, m_live.transfersReceived);
        if (sum != YUL_SUCCESS || !copied) RaiseReport(CAM_CB_LV_FRAME_READY, 0, kErrorFrameTransfer);
        return;
    }
    tagYULRESULT sum = m_board->StopScan(0);
    sum = PossessContinuativeLV(sum);
    // A copy failure is kept apart from the board's results; it is added here and cleared, so it
    // is reported once.
    if (m_live.boardFailure != YUL_SUCCESS) {
        sum = static_cast<tagYULRESULT>(sum + m_live.boardFailure);
        m_live.boardFailure = YUL_SUCCESS;
    }
    // Done between two pictures, so one frame is not recorded with two different trimmings.
    if (m_recording.TakeTrimmingChanged()) RefreshRecordTrimming();
    // The next picture's first part goes to the start of the buffer, so it may be armed only after
    // the last copy. Single-transfer pictures wait for ContinueLVMovie to arm them.
    if (geometry.transfers > 1) {
        sum = static_cast<tagYULRESULT>(sum + ArmLiveTransfer());
        sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextLive));
    }
    // The state stays requested and no event is sent, so the timer keeps running for this frame.
    if (sum != YUL_SUCCESS) {
        RaiseReport(CAM_CB_LV_FRAME_READY, 0, kErrorFrameTransfer);
        return;
    }
    // Set before the event, since the handler ignores an event that finds another state.
    m_live.MoveTo(E_LV_COMPLETE);
    SendEvent(2, 0, nullptr);
}

tagYULRESULT CCameraZeph::PrepareLV(tagYULRESULT sum) {
    // Leaves a picture of several transfers alone: a second read armed here would disturb the one
    // already waiting.
    if (LvGeometry(m_lvImageType).transfers != 1) return sum;
    return static_cast<tagYULRESULT>(sum + ArmLiveTransfer());
}

tagYULRESULT CCameraZeph::PossessContinuativeLV(tagYULRESULT sum) {
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    // With one transfer the head can prepare the next picture during the copy. The transfer buffer
    // is not overwritten, because the scan is stopped and ContinueLVMovie arms the next one.
    if (geometry.transfers == 1) sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextLive));
    const uint8_t* last = m_transferBuffer.data() + size_t{geometry.packetBytes} * (geometry.transfers - 1);
    if (!CopyLVImageDataPart(last, geometry.transfers)) m_live.boardFailure = YUL_FAILED;
    return sum;
}

tagYULRESULT CCameraZeph::PossessPassContinuativeLV(tagYULRESULT sum) {
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    // The two kinds differ in order. With one transfer the head is instructed first and the board
    // armed after; with several the board is armed first. Either way one instruction goes out.
    if (geometry.transfers == 1) sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextLive));
    sum = static_cast<tagYULRESULT>(sum + ArmLiveTransfer());
    if (geometry.transfers != 1) sum = static_cast<tagYULRESULT>(sum + m_board->InstructCamera(kInstructionNextLive));
    return sum;
}

// ---------------------------------------------------------------- frame handler (task thread)

int32_t CCameraZeph::meExecLV1FrameComplete() {
    // Turns a complete frame into a delivered one: measuring and balancing, then the tone curve,
    // then the mask, then the report. The order matters, as the exposure measures values the curve
    // has not yet changed unless the copy already applied it.
    std::unique_lock lock(m_live.Lock());
    // Live view may have been stopped, paused or timed out between the event and this call; the
    // frame is then dropped.
    if (m_live.State() != E_LV_COMPLETE) return YULN_STAY;
    auto frameError = static_cast<tagCAM_ERROR>(m_live.TakeFrameError());
    if (frameError != CAM_ERROR_NONE) Fail(frameError);
    UpdateLVImageSize();
    // A part that fails does not hold the frame back. Its error goes into the pair and replaces
    // the one sent with the frame report, so the latest failure is what the application sees.
    const auto keep = [&](auto* part) {
        tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_DETAIL_NONE;
        part->GetDetailError(&error, &detail);
        Fail(error, detail);
        frameError = error;
    };
    if (!m_focus->CalculateIndicatorValue()) keep(m_focus.get());
    const int32_t frameKind = LiveLutFrameKind();
    // Words of three 10-bit fields go to the exposure as 30 bits a pixel: it reads each field's top
    // eight bits.
    const int bitsPerPixel = frameKind == kLutFrameMono16 ? 16 : frameKind == kLutFramePacked30 ? 30 : 32;
    if (m_lvBytesPerChannel == 1 || m_lvBytesPerChannel == 2) {
        int finished = 0;
        tagCAM_EXP_MODE ended = CAM_EXP_MANUAL;
        // If the copy has already applied the tone curve, the buffer no longer holds the plain
        // values, so the exposure takes its step by another way.
        const int stepped = m_lvToneInCopy
                                ? ExposureStepAfterTone(&finished, &ended)
                                : m_exposure->ExecAeControl(this, m_live.destination, m_live.deliveredWidth,
                                                            m_live.deliveredHeight, bitsPerPixel, &finished, &ended);
        if (!stepped) {
            keep(m_exposure.get());
        }
        if (finished) {
            tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_DETAIL_NONE;
            m_exposure->GetDetailError(&error, &detail);
            RaiseReport(CAM_CB_AE_STATUS, static_cast<uint32_t>(ended), error);
        }
    }
    const auto balance = [&](auto* part, tagCAM_CALLBACK_ID report, bool black) {
        int done = 0;
        const int result = part->ExecCalibrationProcess(&done);
        // A calibration still under way, or none at all, needs no report. The result counts just
        // once the calibration is done.
        if (!done) return;
        tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_DETAIL_NONE;
        if (!result) {
            part->GetDetailError(&error, &detail);
            Fail(error, detail);
        }
        // Failing to signal the end replaces an earlier calibration error, in the report as well
        // as in the pair.
        if (!part->SignalCalibrationEnd()) {
            error = CAM_ERROR_BOARD_IO;
            Fail(error);
        }
        if (black) ExecOBCorection();
        RaiseReport(report, 0, error);
    };
    balance(m_whiteBalancer.get(), CAM_CB_WB_DONE, false);
    balance(m_blackBalancer.get(), CAM_CB_BB_DONE, true);
    // The curve must be applied once. A second pass over an already toned frame would change it
    // again.
    if (!m_lvToneInCopy) {
        m_imageProcessor->ExecLUTProcess(m_live.destination, LiveDestinationLimit(), frameKind, m_live.deliveredWidth,
                                         m_live.deliveredHeight);
    }
    m_lvToneInCopy = false;
    m_lvCountsInCopy = false;
    // Comes after the tone curve, so the masked lines stay at zero.
    ModifyLVImageData();
    // The timer covers the image work as well as the transfer, since it is stopped here and not at
    // the last part.
    StopLiveTimer();
    // Set before the report, because ContinueLVMovie accepts a new buffer in this state alone.
    m_live.MoveTo(E_LV_DELIVERED);
    PluginLiveCall();
    RaiseReport(CAM_CB_LV_FRAME_READY, 0, frameError);
    return YULN_STAY;
}

void CCameraZeph::ModifyLVImageData() {
    if (m_lvCCDImageType != 0 || (m_lvZoomId >= 1 && m_lvZoomId <= 3) || m_siaCCDImageType != 0) return;
    // Lines to blank per 512 lines of height, by binning. A 512-line frame with binning 2 loses 6
    // lines at each edge; a 256-line frame loses 8 with binning 3 and none with binning 1, where
    // 256 / 512 rounds down to 0.
    static constexpr int32_t kMaskFactor[4] = {0, 1, 6, 16};
    const int32_t binning = std::max(m_lvBinning, m_siaBinning);
    if (binning < 0 || binning > 3) return;
    const int32_t lines = m_live.deliveredHeight * kMaskFactor[binning] / 512;
    if (lines > 0) {
        MaskTopAndBottomOfLVImageData(m_live.destination, m_live.deliveredWidth, m_live.deliveredHeight, lines);
    }
}

void CCameraZeph::MaskTopAndBottomOfLVImageData(uint8_t* buffer, int32_t width, int32_t height, int32_t lines) {
    const size_t row = size_t(width) * (m_lvOutputFormat == 2 ? 2 : 4);
    // Without this limit the start of the lower band would lie before the buffer. At the limit
    // both bands cover the whole picture.
    lines = std::min(lines, height);
    std::fill_n(buffer, row * lines, uint8_t{0});
    std::fill_n(buffer + row * (height - lines), row * lines, uint8_t{0});
}

// ---------------------------------------------------------------- time-out (timer thread)

void CCameraZeph::ExecLVMovieMmTimeOutProc(uint32_t timerId) {
    // Under the live-view lock: the procedure never runs beside the frame completion it races.
    std::unique_lock lock(m_live.Lock());
    // A firing that is not accepted here belongs to a timer that has been stopped or replaced.
    if (!m_live.Timeout().Take(timerId)) return;
    const tagE_CAMSTATE_LV lvState = m_live.State();
    // In the delivered state the application is the slow side and no frame is owed, so the
    // time-out leaves live view alone.
    if (lvState != E_LV_REQUESTED && lvState != E_LV_PAUSED_REQUESTED && lvState != E_LV_COMPLETE) return;
    // Must be read before the state is overwritten on the next line; it decides which report goes
    // out.
    const bool recording = m_state.load() == E_CAMSTATE_RECORDING;
    m_state = E_CAMSTATE_READY;
    m_live.MoveTo(E_LV_STOPPED);
    if (m_board) LiveStopFirmAndDMA();
    m_whiteBalancer->StopCalibration();
    m_blackBalancer->StopCalibration();
    ExecLVPatchProcessInMovieStop();
    Fail(kErrorFrameTimeout);
    // The recording channels are stopped and the report raised without the live-view lock.
    lock.unlock();
    if (recording) StopAllRecordChannels();
    RaiseReport(recording ? CAM_CB_REC_FRAME : CAM_CB_LV_FRAME_READY, 0, kErrorFrameTimeout);
}

// ---------------------------------------------------------------- pause and restart

int CCameraZeph::PauseLVMovie() {
    // Returns 1 with nothing done when there is no live view to pause, so the setters can call it
    // in any state. They hold the live-view lock around pause, change and restart.
    if (!m_live.Pause()) return 1;
    StopLiveTimer();
    if (m_board) {
        LiveStopFirmAndDMA();
        if (m_environment.settleMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_environment.settleMs));
    }
    return 1;
}

int CCameraZeph::RestartLVMovie() {
    if (!m_live.Paused()) return 1;
    // Remembers whether a frame was owed, so the view returns to the same side of the exchange
    // with the application.
    const bool requested = m_live.State() == E_LV_PAUSED_REQUESTED;
    if (m_board) {
        DetermineLVDestinationSizeForCopy();
        // A frame grown past its buffer (say grey to colour at 2 bytes a channel) ends live view
        // in either paused state: the caller's buffers were sized for the smaller frame.
        if ((requested && !LiveDestinationFits()) || LiveFrameOutgrewBuffer()) {
            // The caller's buffer no longer holds a frame: live view ends with the frame error.
            m_live.MoveTo(E_LV_STOPPED);
            m_state = E_CAMSTATE_READY;
            RaiseReport(CAM_CB_LV_FRAME_READY, 0, CAM_ERROR_REFUSED);
            return Fail(CAM_ERROR_REFUSED);
        }
        // Forced, as the setting just changed may need another geometry even if the image type is
        // the same.
        if (!SetupLiveTransfer(true)) return 0;
        m_live.transfersReceived = 0;
        m_live.SetFrameError(0);
        UpdateExposureControlCondition();
        // With the last frame still in the application's hands no new one is owed, so no time-out
        // may run.
        if (requested && !StartLiveTimer()) return Fail(CAM_ERROR_TIMER);
        ArmLiveTransfer();
        m_board->InstructCamera(kInstructionStartLive);
        StampLiveSettings();
    }
    m_live.MoveTo(requested ? E_LV_REQUESTED : E_LV_DELIVERED);
    return 1;
}

// Zero stands for no stamp, so the lowest bit is set to keep a time of 0 from being mistaken for
// it; 1000 becomes 1001.
void CCameraZeph::StampLiveSettings() { m_live.startTime = NowMs() | 1u; }

// ---------------------------------------------------------------- geometry

int CCameraZeph::SetLVImageSize(int mode, int32_t width, int32_t height) {
    if (!Enabled(22)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // Size and binning are checked before the pause, so a refused call does not interrupt a
    // running view.
    if (!CheckLVImageSize(width, height)) return Fail(kErrorLiveSize);
    const int32_t sizeId = GetLVImageSizeID(width, height);
    if (!GetLVBinningSizeEnable(m_lvBinning, sizeId)) return Fail(kErrorLiveSize);
    std::lock_guard lock(m_live.Lock());
    PauseLVMovie();
    // The new size is taken over after the head accepted it. If the write fails the old values
    // stay, and live view is still restarted below.
    int result = SetLVImageSizeDataToCamera(sizeId, m_lvZoomId, m_lvBinning);
    if (result) {
        m_converter->SetLVImageSize(width, height, sizeId);
        // Compared before the member is overwritten, since a change of width decides about the
        // stamp below.
        const bool widthChanged = width != m_lvWidth;
        m_lvWidth = width;
        m_lvHeight = height;
        m_lvSizeId = sizeId;
        result = RenewSIATrimmingRegion();
        if (widthChanged) {
            StampLiveSettings();
        } else {
            m_live.startTime = 0;
        }
    }
    const int restarted = RestartLVMovie();
    // Succeeds when both the change and the restart did; a failed restart can leave the new size
    // in force.
    return result && restarted;
}

int CCameraZeph::GetLVImageSize(int mode, int32_t* width, int32_t* height) {
    if (!Enabled(23)) return 0;
    if (mode == 0 || !width || !height) return Fail(CAM_ERROR_BAD_CALL);
    // The frame step and the size setter write each pair under the live-view lock: a width and a
    // height of one frame, or of one setting.
    std::lock_guard lock(m_live.Lock());
    // While a recording holds the view, the size from before it is returned. A running live view
    // gives the size of the last delivered frame, which can differ from a newly set size until the
    // next frame.
    if (m_recording.HoldsView()) {
        const CRecordingMachine::Origin origin = m_recording.GetOrigin();
        *width = origin.width;
        *height = origin.height;
    } else if (m_state.load() == E_CAMSTATE_LIVE) {
        *width = m_live.deliveredWidth;
        *height = m_live.deliveredHeight;
    } else {
        *width = m_lvWidth;
        *height = m_lvHeight;
    }
    return 1;
}

int CCameraZeph::SetLVBinningMode(int mode, tagCAM_LV_BINNING_MODE binning) {
    if (!Enabled(24)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (IsOutsideSIABinningModeParam(binning)) return Fail(kErrorLiveBinning);
    // A new binning must suit both the zoom and the size now in use; they are not adjusted to fit
    // it.
    if (!GetLVZoomBinningEnable(m_lvZoomId, binning) || !GetLVBinningSizeEnable(binning, m_lvSizeId)) {
        return Fail(kErrorBinningNotAllowed);
    }
    std::lock_guard lock(m_live.Lock());
    PauseLVMovie();
    int result = 1;
    result = WriteCameraWord(kParamLiveBinning, static_cast<uint16_t>(binning));
    if (result) {
        m_converter->SetLVBinningMode(binning);
        m_lvBinning = binning;
        result = SetLVImageSizeDataToCamera(m_lvSizeId, m_lvZoomId, binning);
    }
    if (result) {
        tagCAM_RECTANGLE_EX region{};
        // Each region is read and set again unchanged, now that the new binning is in force.
        if (m_focus->GetRegion(1, &region)) m_focus->SetRegion(1, &region);
        if (m_exposure->GetRegion(1, &region)) m_exposure->SetRegion(1, &region);
        // The pause does not change the camera's state, so a paused live view still counts as live
        // here, while a recording does not.
        if (m_state.load() == E_CAMSTATE_LIVE) {
            tagCAM_EXP_MODE exposureMode = CAM_EXP_MANUAL;
            m_exposure->GetMode(1, &exposureMode);
            result = ChangeIPLUTMode(GetIPLUTModeForLV(binning, exposureMode), 0);
        }
        m_blackBalancer->SetLVBinningMode(binning);
    }
    const int restarted = RestartLVMovie();
    return result && restarted;
}

int CCameraZeph::GetLVBinningMode(int mode, tagCAM_LV_BINNING_MODE* binning) {
    if (!Enabled(25)) return 0;
    if (mode == 0 || !binning) return Fail(CAM_ERROR_BAD_CALL);
    // During a recording its own binning is returned, without asking the head.
    if (m_recording.Active()) {
        *binning = static_cast<tagCAM_LV_BINNING_MODE>(m_recBinning);
        return 1;
    }
    int32_t code = 0;
    if (!ReadCameraChoice(kParamLiveBinning, 3, m_lvBinning, &code)) return 0;
    *binning = static_cast<tagCAM_LV_BINNING_MODE>(code);
    return 1;
}

int CCameraZeph::SetLVZoom(int mode, int32_t x, int32_t y, double rate) {
    if (!Enabled(26)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    int32_t zoomId = 0;
    if (!GetZoomRateValue(rate, &zoomId)) return Fail(kErrorZoomRate);
    if (!GetLVZoomBinningEnable(zoomId, m_lvBinning)) return Fail(kErrorZoomBinning);
    int32_t cx = 0, cy = 0;
    int32_t softX = 0, softY = 0;
    if (zoomId != 0) {
        // Keeps the enlarged window inside the 1360 by 1024 area. At rate 2 the largest x and y
        // are 680 and 512, at rate 8 they are 1190 and 896. At rate 1 the position is ignored and
        // becomes 0, 0.
        if (x < 0 || y < 0 || x > 1360 - 1360 / rate || y > 1024 - 1024 / rate) return Fail(kErrorZoomPosition);
        cx = x;
        cy = y;
        m_converter->ConvertCCDAxis(&cx, &cy, zoomId);
        // The head's window starts at 680 by 512 at the furthest, and the rest is left to the
        // software. A converted x of 900 gives the head 680 and keeps 220 as the soft offset.
        if (cx > 680) {
            softX = cx - 680;
            cx = 680;
        }
        if (cy > 512) {
            softY = cy - 512;
            cy = 512;
        }
    }
    // Done before the lock and the pause, so a lack of memory leaves the running view and the old
    // zoom untouched.
    if (zoomId >= 2 && !EnsureSoftZoomBuffer()) return 0;
    std::lock_guard lock(m_live.Lock());
    PauseLVMovie();
    int result = 1;
    if (m_board) {
        const uint16_t window[2] = {static_cast<uint16_t>(cx), static_cast<uint16_t>(cy)};
        tagYULRESULT write = m_board->SetCameraParam(kParamZoomWindow, window, 4);
        // The head knows zoom on or off, so rates 2, 4 and 8 send the same code; the higher two
        // also use the soft-zoom buffer.
        const uint16_t code = zoomId == 0 ? 0 : 1;
        if (write == YUL_SUCCESS) write = m_board->SetCameraParam(kParamZoomCode, &code, 2);
        if (write != YUL_SUCCESS) result = FailBoard(write);
    }
    if (result) {
        // The converter gets the head's share of the position and the members keep the remainder.
        // Both are needed to rebuild the application's position.
        m_converter->SetLVZoom(cx, cy, zoomId);
        m_softZoomX = softX;
        m_softZoomY = softY;
        m_lvZoomId = zoomId;
        result = SetLVImageSizeDataToCamera(m_lvSizeId, zoomId, m_lvBinning) && RenewSIATrimmingRegion();
        // Changed last and on success alone, since GetLVZoom returns this rate as it stands.
        if (result) m_zoomRate = rate;
    }
    const int restarted = RestartLVMovie();
    return result && restarted;
}

int CCameraZeph::GetLVZoom(int mode, int32_t* x, int32_t* y, double* rate) {
    if (!Enabled(27)) return 0;
    if (mode == 0 || !x || !y || !rate) return Fail(CAM_ERROR_BAD_CALL);
    // The head may be set for the recording at this time, so the zoom saved at its start is
    // returned instead.
    if (m_recording.Busy()) {
        SavedZoom(x, y, rate);
        return 1;
    }
    *rate = m_zoomRate;
    if (!m_board) return 1;
    uint16_t window[2] = {0, 0};
    int32_t bytes = 4;
    const tagYULRESULT result = m_board->GetCameraParam(kParamZoomWindow, window, &bytes);
    if (result != YUL_SUCCESS) return FailBoard(result);
    int32_t originX = 0, originY = 0, zoomId = 0;
    m_converter->GetLVZoom(&originX, &originY, &zoomId);
    // The low 12 bits of each word hold the position. Adding the soft offset undoes the split made
    // by SetLVZoom: 680 and 220 give 900 again before the axes are turned back.
    ZoomToApplication((window[0] & 0xFFF) + m_softZoomX, (window[1] & 0xFFF) + m_softZoomY, zoomId, x, y);
    return 1;
}

// The head's window is in sensor axes: the converter turns it back into the application's.
void CCameraZeph::ZoomToApplication(int32_t sensorX, int32_t sensorY, int32_t zoomId, int32_t* x, int32_t* y) const {
    *x = sensorX;
    *y = sensorY;
    if (zoomId == 0) {
        *x = *y = 0;
        return;
    }
    m_converter->ConvertCCDAxis(x, y, zoomId);
}

void CCameraZeph::SavedZoom(int32_t* x, int32_t* y, double* rate) const {
    static constexpr double kRates[4] = {1.0, 2.0, 4.0, 8.0};
    const CRecordingMachine::Origin origin = m_recording.GetOrigin();
    const tagCAM_LV_CONDITION& start = origin.condition;
    // An id outside 0 to 3 is taken as no zoom, which keeps the table access below within its four
    // entries.
    const int32_t zoomId = start.zoomId >= 0 && start.zoomId < 4 ? start.zoomId : 0;
    ZoomToApplication(start.zoomX + origin.softZoomX, start.zoomY + origin.softZoomY, zoomId, x, y);
    *rate = kRates[zoomId];
}

int CCameraZeph::SetLVCCDImageType(int mode, tagCAM_LV_CCD_IMAGE_TYPE type) {
    if (!Enabled(32)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // Tested before the head is written to. A new type changes the frame's size when the
    // destination is next worked out, at a start, continue or restart.
    if (type != 0 && type != 1) return Fail(kErrorLiveCCDType);
    if (!WriteCameraWord(kParamLiveCCDType, static_cast<uint16_t>(type))) return 0;
    m_lvCCDImageType = type;
    return 1;
}

int CCameraZeph::GetLVCCDImageType(int mode, tagCAM_LV_CCD_IMAGE_TYPE* type) {
    if (!Enabled(33)) return 0;
    if (mode == 0 || !type) return Fail(CAM_ERROR_BAD_CALL);
    int32_t code = 0;
    // The last value set goes along with the request, and the answer is received in a local, so
    // the caller's output stays unchanged on failure.
    if (!ReadCameraChoice(kParamLiveCCDType, 1, m_lvCCDImageType, &code)) return 0;
    *type = static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(code);
    return 1;
}

int CCameraZeph::SetLVBitAPixel(int32_t bits) {
    if (!Enabled(34)) return 0;
    if (bits != 8 && bits != 16) return Fail(kErrorBitsPerPixel);
    // The head gets a code and not the number of bits: 8 is sent as 0 and 16 as 1. The member
    // follows after a successful write.
    if (!WriteCameraWord(kParamLiveBits, bits == 16 ? 1 : 0)) return 0;
    m_lvBitsPerPixel = bits;
    return 1;
}
