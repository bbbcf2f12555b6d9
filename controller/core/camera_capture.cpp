// Captures and their hand-over to the image manager through the image-transfer block.
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "controller/core/camera_manager.h"
#include "controller/support/controller_log.h"
#include "controller/support/reports.h"
#include "controller/support/string_ids.h"
#include "platform/paths.h"
#include "platform/ticks.h"
#include "platform/version_record.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the started program inherits the environment.
extern char** environ;

namespace controller {

namespace {
// A movie frame is delivered into the block from here on and then copied turned over to the start
// of the block. The distance keeps source and target apart, so no row is overwritten before it has
// been read.
constexpr uint32_t kMovieFrameOffset = transfer::kDefaultDataSize / 2;

std::string folderOf(const CameraManagerContext& context) {
    return context.programFolder.empty() ? platform::programFolder() : context.programFolder;
}

// Starts a program with no arguments; true when it was started.
bool runProgram(const std::string& path) {
    // Tested beforehand, because a file that cannot be executed may otherwise show up just as a
    // child that exits at once. A true result means the process was created, not that it is ready;
    // StartImageManager waits for its acknowledgement.
    if (::access(path.c_str(), X_OK) != 0) return false;
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}
}  // namespace

// ---- reader commands ----

int CCameraManager::SendReaderCommand(uint8_t command) {
    // The handshake runs on the calling thread and can hold it up to readerAckMs. A timeout is
    // shown to the user just when the controller was not started by TWAIN.
    const transfer::SendResult result =
        transfer::SendReaderCommand(block(), command, m_startedByTwain != 0, m_context.timeouts.readerAckMs);
    if (result == transfer::SendResult::WriteFailed) {
        ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
        return 0;
    }
    if (result == transfer::SendResult::TimedOut && !m_startedByTwain) {
        ReportMessage(1, IDS_MANAGER_ACK_TIMEOUT, 0);
        host().PostMessageId(IDS_MANAGER_ACK_TIMEOUT);
    }
    return transfer::sendSucceeded(result) ? 1 : 0;
}

// Queues a command for the sender thread and calls done with the outcome. The false result means
// the command was not queued, yet done has still been called, with Cancelled. Code in done must
// expect to run on another thread or, without a sender, inside this call.
bool CCameraManager::sendAsync(uint8_t command, transfer::AsyncCommandSender::Completion done) {
    if (!m_sender) {
        // No sender thread: the handshake runs here.
        const int ok = SendReaderCommand(command);
        // Any failure arrives as TimedOut on this path, because the synchronous call returns just
        // 1 or 0; the exact cause has been reported there already.
        if (done) done(command, ok ? transfer::SendResult::Acknowledged : transfer::SendResult::TimedOut);
        return true;
    }
    {
        std::lock_guard guard(m_pendingLock);
        // The idle event is reset on the step from 0 to 1 and set again on the step back to 0.
        // With two overlapping commands the count runs 1, 2, 1, 0, and a waiter is released at the
        // final 0.
        if (++m_pendingCommands == 1) m_readerIdle->reset();
    }
    auto wrapped = [this, done = std::move(done)](uint8_t sent, transfer::SendResult result) {
        if (result == transfer::SendResult::WriteFailed) ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
        if (result == transfer::SendResult::TimedOut && !m_startedByTwain) {
            ReportMessage(1, IDS_MANAGER_ACK_TIMEOUT, 0);
            host().PostMessageId(IDS_MANAGER_ACK_TIMEOUT);
        }
        // Runs before the count goes down and outside the lock, since done may queue a further
        // command, as FinishCapture does. The count then goes 1, 2, 1 and the reader does not look
        // idle between the two commands.
        if (done) done(sent, result);
        std::lock_guard guard(m_pendingLock);
        if (--m_pendingCommands == 0) m_readerIdle->set();
    };
    if (!m_sender->send(command, m_startedByTwain != 0, wrapped)) {
        // The command was counted above, so a refused send has to pass through the same
        // completion; otherwise the count would never return to 0 and WaitForReaderIdle would run
        // into its timeout.
        wrapped(command, transfer::SendResult::Cancelled);
        return false;
    }
    return true;
}

bool CCameraManager::WaitForReaderIdle(uint32_t timeoutMs) {
    return platform::waitForSingleObject(*m_readerIdle, timeoutMs) == platform::kWaitObject0;
}

int CCameraManager::StartImageManager() {
    // Started by TWAIN, the controller does not use the image manager, so there is nothing to
    // start.
    if (m_startedByTwain) return 1;
    uint8_t flags = 0;
    if (!block().GetField(transfer::kFieldFlags, &flags)) {
        ReportMessage(1, IDS_SHARED_MEMORY_READ_FAILED, kShowBox);
        return 0;
    }
    if (flags & transfer::kFlagImageManager) return 1;
    // Reset before the program starts, so that an acknowledgement left from an earlier start
    // cannot satisfy the wait below.
    block().ResetEvent(transfer::kEventStartAck);
    const std::string folder = m_context.managerFolder.empty() ? folderOf(m_context) : m_context.managerFolder;
    const std::string program = folder + "/" + m_context.managerProgram;
    if (!runProgram(program)) {
        ReportMessage(1, IDS_MANAGER_START_FAILED, kShowBox);
        return 0;
    }
    if (!block().Wait(m_context.timeouts.startAckMs, transfer::kEventStartAck)) {
        ReportMessage(1, IDS_MANAGER_NO_START_ACK, kShowBox);
        return 0;
    }
    return 1;
}

// ---- headers ----

int CCameraManager::getMovieFormatCode() {
    const CaptureSettings& s = settings();
    if (!s.movieIsMpeg) return 0;
    // 0 stands for AVI. For MPEG, quality 0 gives 1, quality 2 gives 3 and any other quality gives
    // 2.
    return s.movieQuality == 0 ? 1 : s.movieQuality == 2 ? 3 : 2;
}

transfer::SharedBitmapInfoHeader CCameraManager::buildBitmapInfoHeader(int32_t width, int32_t height) {
    const CaptureSettings& s = settings();
    transfer::SharedBitmapInfoHeader h{};
    h.biSize = 40;
    h.biWidth = width;
    // A negative height marks a bitmap whose first row is the top one.
    h.biHeight = -height;
    h.biPlanes = 1;
    int bits = s.captureBitDepth;
    // Grey output keeps one of three channels, so 24 bits become 8 and 48 become 16; depths that
    // are grey already stay.
    if (s.greyOutput && (bits == 24 || bits == 48)) bits /= 3;
    h.biBitCount = uint16_t(bits);
    uint32_t row = uint32_t(width) * uint32_t(bits) / 8;
    // Rows are rounded up to a multiple of 4 bytes unless clipping is on. At 24 bits a width of
    // 1361 takes 4083 bytes, rounded to 4084; with clipping it stays 4083. The size must agree
    // with what padImageRows leaves in the block.
    if (!s.clipOn) row = (row + 3) / 4 * 4;
    h.biSizeImage = row * uint32_t(height);
    int32_t ppm = 72;
    // The value grows in step with the nominal width: 340 gives 36, and four times that, 1360,
    // gives 144. It follows m_captureWidth and not the width argument, so trimming does not change
    // the scale. Widths not listed keep 72.
    switch (m_captureWidth) {
    case 170: ppm = 18; break;
    case 340: ppm = 36; break;
    case 1360: ppm = 144; break;
    case 2040: ppm = 216; break;
    case 4080: ppm = 432; break;
    default: break;
    }
    h.biXPelsPerMeter = ppm;
    h.biYPelsPerMeter = ppm;
    return h;
}

int CCameraManager::BuildMovieStreamInfo(transfer::AVICOMPRESSOPTIONS* options, transfer::AVISTREAMINFOA* info,
                                         int32_t width, int32_t height) {
    // The first character goes into the lowest byte, which puts the four letters in reading order
    // in little-endian memory.
    auto fourcc = [](const char* t) { return uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24; };
    std::memset(options, 0, sizeof *options);
    std::memset(info, 0, sizeof *info);
    options->type = fourcc("vids");
    const char* handler = m_movieCompression[0] == 2 ? "MSVC" : m_movieCompression[0] == 3 ? "cvid"
                        : m_movieCompression[0] == 4 ? "iv50" : "DIB ";
    options->handler = fourcc(handler);
    const bool plain = std::strcmp(handler, "DIB ") == 0;
    // Uncompressed frames each stand alone, so every one is a key frame; a compressor uses the
    // configured distance.
    options->keyFrameEvery = plain ? 1 : uint32_t(m_movieCompression[2]);
    options->quality = uint32_t(m_movieCompression[3]);
    options->bytesPerSecond = uint32_t(m_movieCompression[1]);
    options->flags = plain ? 12 : 14;
    info->type = fourcc("vids");
    info->handler = fourcc("DIB ");
    info->scale = 1;
    info->rate = uint32_t(settings().movieFrameRate);
    int bytes = settings().captureBitDepth / 8;
    // Bytes per pixel after the grey conversion: 3 become 1 and 6 become 2. For 1360 by 1024 at 24
    // bits with grey output the sample size is 1392640 bytes.
    if (settings().greyOutput && bytes >= 3) bytes /= 3;
    info->sampleSize = uint32_t(width) * uint32_t(height) * uint32_t(bytes);
    info->frame.right = width;
    info->frame.bottom = height;
    return 1;
}

int CCameraManager::writeImageHeaders(int preCapture) {
    // A recording is handed over as a file, so it needs no image header in the block.
    if (m_captureKind == 3) return 1;
    int32_t size[2] = {0, 0};
    GetRealCaptureSize(size, preCapture, 0);
    bool ok;
    if (m_captureKind == 2) {
        transfer::AVICOMPRESSOPTIONS options{};
        transfer::AVISTREAMINFOA info{};
        BuildMovieStreamInfo(&options, &info, size[0], size[1]);
        ok = block().SetField(transfer::kFieldStreamInfo, &info) && block().SetField(transfer::kFieldCompressOptions, &options);
    } else {
        const transfer::SharedBitmapInfoHeader header = buildBitmapInfoHeader(size[0], size[1]);
        ok = block().SetField(transfer::kFieldBitmapInfo, &header);
    }
    if (!ok) ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
    return ok ? 1 : 0;
}

int CCameraManager::WriteImageInfo(int full) {
    BuildImageInfo(full);
    if (!block().SetField(transfer::kFieldImageInfo, &m_imageInfo)) {
        ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
        return 0;
    }
    return 1;
}

int CCameraManager::applyClipRegion() {
    const CaptureSettings& s = settings();
    m_clipRegion = {s.clipLeft, s.clipTop, s.clipRight, s.clipBottom};
    const ClipRect& r = m_clipRegion;
    // Clipping switched on with four zeros counts as no region. The two camera paths say this
    // differently: a recording takes a null pointer, a still takes a zero rectangle.
    const bool none = !s.clipOn || (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);
    int ok;
    if (m_captureKind == 3) {
        const tagCAM_RECTANGLE_EX region{r.left, r.top, r.right, r.bottom};
        ok = m_helper->SetRecordTrimmingRegion(m_camera, 1, 1, none ? nullptr : &region);
    } else {
        ok = none ? SetStillTrimmingRegion(0, 0, 0, 0) : SetStillTrimmingRegion(r.left, r.top, r.right, r.bottom);
    }
    if (!ok) ReportMessage(1, IDS_CLIP_REGION_FAILED, kShowBox);
    return ok;
}

// Fills the block with what the reader must know before pixels arrive. The movie format comes
// first because the still callback and startRecord use it later, and the clip region is set before
// the size is read because trimming changes that size.
int CCameraManager::prepareCaptureHeaders(int preCapture) {
    if (m_startedByTwain && (m_captureKind == 2 || m_captureKind == 3)) {
        ReportMessage(1, IDS_MOVIE_IN_TWAIN, 0);
        return 0;
    }
    m_movieFormat = getMovieFormatCode();
    applyClipRegion();
    int32_t size[2];
    // Called for its refresh; the numbers are not used here, since writeImageHeaders reads them
    // again without one.
    GetRealCaptureSize(size, preCapture, 1);
    if (!writeImageHeaders(preCapture)) return 0;
    if (!WriteImageInfo(1)) return 0;
    const CaptureSettings& s = settings();
    // Set when the image manager is to apply the auto level itself, so the reader sees 1 just when
    // both settings are on.
    const uint8_t level = s.autoLevelOn && s.autoLevelInManager ? 1 : 0;
    if (!block().SetField(transfer::kFieldAutoLevel, &level)) {
        ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
        return 0;
    }
    if (m_captureKind == 2 || m_captureKind == 3) {
        const uint8_t format = uint8_t(m_movieFormat >= 1 && m_movieFormat <= 3 ? m_movieFormat : 0);
        if (!block().SetField(transfer::kFieldMovieFormat, &format)) {
            ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
            return 0;
        }
    }
    if (m_captureKind == 3) prepareRecord();
    host().ControlCaptureProgress(kProgressOpen, 0);
    return 1;
}

// ---- still capture ----

int CCameraManager::StartCapture(int preCapture, int32_t width, int32_t height, int binning, int mode, int kind) {
    if (m_camera == nullptr) return 0;
    // A capture still waiting for the excitation shutter ends before the next one starts.
    m_shutterPause.RunNow();
    // The block belongs to the reader until the previous hand-over has ended.
    WaitForReaderIdle(m_context.timeouts.readerAckMs);
    // Modes 1 and 5 merely prepare the headers, so the preview and the level sets are left alone
    // for them.
    if (mode != 1 && mode != 5) {
        if (m_view != nullptr && m_view->liveStopped == 0) host().SetPreviewState(0, 0, 0);
        host().ExchangeLevelSets(1);
    }
    if (width != 0 && height != 0) {
        m_captureWidth = width;
        m_captureHeight = height;
        m_captureBinning = binning;
    }
    m_captureMode = mode;
    if (kind != -1) m_captureKind = kind;
    if (!StartImageManager()) {
        // Takes back the level exchange and the preview stop made above, as no capture will follow
        // to do it.
        host().ExchangeLevelSets(0);
        host().SetPreviewState(1, 1, 0);
        return 0;
    }
    if (m_captureKind != 3 && !CAM_SIA_SetPreCaptureModeEx(m_camera, 1, preCapture ? 1 : 0)) {
        ReportMessage(1, IDS_SET_PRECAPTURE_FAILED, kShowBox);
        return 0;
    }
    // These modes write the complete headers. The others are shots within a prepared series and
    // rely on the headers already in the block, with just the image info renewed below.
    if (mode == 0 || mode == 1 || mode == 5 || mode == 8) {
        CAM_REC_ResetRecordStateEx(m_camera, 1, 1);
        if (!prepareCaptureHeaders(preCapture)) return 0;
        if (mode == 1 || mode == 5) return 1;
    }
    // Mode 9 skips the headers like a shot of a series but is then kept as 0, so FinishCapture
    // treats it as a last shot.
    if (mode == 9) m_captureMode = 0;
    WriteImageInfo(0);
    ReportMessage(3, IDS_START_CAPTURING, 0);
    uint8_t* target = block().GetDataPointer();
    const size_t area = block().DataSize();
    const size_t offset = m_captureKind == 2 ? kMovieFrameOffset : 0;
    if (target == nullptr || area <= offset) {
        ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
        return 0;
    }
    target += offset;
    // The camera refuses a still that would not fit in what is left of the pixel area.
    if (m_captureKind != 3) CAM_SetDestinationCapacityEx(m_camera, 1, uint32_t(std::min<size_t>(area - offset, UINT32_MAX)));
    // Both flags are set before the camera is started, because its callback may come at once from
    // another thread and returns without doing anything while m_stopRequested is set.
    m_captureRunning = 1;
    m_stopRequested = 0;
    host().EnableMicroscopeHandSwitches(0);
    host().ControlCaptureProgress(kProgressCaption, (mode == 8 || mode == 10) ? IDS_CAPTURING_BACKGROUND : IDS_CAPTURING);
    if (IsSuccessorModel()) {
        const CaptureSettings& s = settings();
        // 2 is the state used when the read fails or leaves the variable untouched.
        int state = 2;
        if (!GetExternalTriggerState(&state)) state = 2;
        const int single = s.accumulationCount == 1 || s.timelapseCaptureMode == 3;
        SetTriggerMode(CaptureTriggerMode(state, single, s.triggerSeries, s.continuousCapture,
                                          s.previewStoppedDuringInterval, s.stopAfterCapture));
        ApplyCaptureTriggerState();
        // The trigger delay is left to the camera's own trigger condition (no sleep here).
    }
    if (m_captureKind == 3) {
        if (!startRecord(target)) {
            // Closes progress, running flag and hand switches the same way as a recording that
            // ended by itself.
            OnRecordStopped(2);
            return 0;
        }
        return 1;
    }
    if (!m_helper->CaptureStill(m_camera, 0, target)) {
        ReportMessage(1, IDS_START_CAPTURE_FAILED, kShowBox);
        FinishCapture(0, 1);
        return 0;
    }
    return 1;
}

void CCameraManager::flipMovieFrame(int32_t w, int32_t h, int bytesPerPixel) {
    uint8_t* area = block().GetDataPointer();
    const size_t row = size_t(w) * size_t(bytesPerPixel);
    // Row 0 of the target takes the last row of the source: with 1024 rows, y = 0 reads row 1023
    // and y = 1023 reads row 0.
    for (int32_t y = 0; y < h; ++y)
        std::memmove(area + size_t(y) * row, area + kMovieFrameOffset + size_t(h - 1 - y) * row, row);
}

void CCameraManager::padImageRows(int32_t w, int32_t h, int bytesPerPixel) {
    const size_t row = size_t(w) * size_t(bytesPerPixel);
    const size_t padded = (row + 3) / 4 * 4;
    if (row == padded) return;
    uint8_t* area = block().GetDataPointer();
    // From the last row backwards, because every row moves to a higher address. At 341 pixels of 3
    // bytes a row grows from 1023 to 1024 bytes; moving row 1 first would overwrite the first byte
    // of row 2, which still starts at 2046. Row 0 is in place already.
    for (int32_t y = h - 1; y >= 1; --y) std::memmove(area + size_t(y) * padded, area + size_t(y) * row, row);
    // The gap still holds bytes of the unpadded image, so it is cleared in each row.
    for (int32_t y = 0; y < h; ++y) std::memset(area + size_t(y) * padded + row, 0, padded - row);
}

// The camera library's file version packed as major.minor.build.private in one byte each;
// 0 when it cannot be read.
uint32_t CameraLibraryVersion(const std::string& folder) {
    const auto record = platform::readVersionRecord(folder + "/libCamstack.so");
    if (!record) return 0;
    // Takes the first language table whose FileVersion yields at least one number; numbers that
    // are absent count as 0.
    for (const auto& [language, table] : record->stringTables) {
        const auto found = table.find("FileVersion");
        if (found == table.end()) continue;
        unsigned parts[4] = {0, 0, 0, 0};
        std::string text = found->second;
        std::replace(text.begin(), text.end(), ',', '.');
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) < 1) continue;
        return (parts[0] & 0xFF) << 24 | (parts[1] & 0xFF) << 16 | (parts[2] & 0xFF) << 8 | (parts[3] & 0xFF);
    }
    return 0;
}

void CCameraManager::shiftOldDriverSamples(int32_t w, int32_t h, int bits) {
    // The file is read on the first use and the result kept, also when it is 0 for unreadable.
    if (m_cameraLibraryVersion == kVersionUnread) m_cameraLibraryVersion = CameraLibraryVersion(platform::executableFolder());
    // Drivers before 0.6.10.0 delivered 16-bit samples 6 bits low; an unreadable version is
    // taken as a current driver.
    if (m_cameraLibraryVersion == 0 || m_cameraLibraryVersion >= 0x00060A00u) return;
    auto* samples = reinterpret_cast<uint16_t*>(block().GetDataPointer());
    const size_t count = size_t(w) * size_t(h) * (bits == 48 ? 3 : 1);
    // A full 10-bit sample of 1023 becomes 65472, which uses the upper end of the 16-bit range.
    // Bits pushed beyond 16 are dropped by the cast.
    for (size_t i = 0; i < count; ++i) samples[i] = uint16_t(samples[i] << 6);
}

void CCameraManager::convertToGrey(int32_t w, int32_t h, int bytesPerPixel) {
    // Pixels are blue, green, red: true luminance weights R 77, G 150, B 29 (/256).
    uint8_t* area = block().GetDataPointer();
    const size_t count = size_t(w) * size_t(h);
    // Converts in place from the front: pixel i is written at i and read from 3 * i, so writing
    // never overtakes reading. The weights add up to 256, so white stays white: 255 * 256 >> 8 is
    // 255. For 16-bit samples the sum stays below 2^24 and fits 32 bits.
    if (bytesPerPixel == 3) {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = area + i * 3;
            area[i] = uint8_t((29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8);
        }
    } else {
        auto* samples = reinterpret_cast<uint16_t*>(area);
        for (size_t i = 0; i < count; ++i) {
            const uint16_t* p = samples + i * 3;
            samples[i] = uint16_t((29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8);
        }
    }
}

// Checks the largest extent the later steps touch: the padded frame, the nominal size the overlays
// use and, for kind 2, the raw frame behind the movie offset. It must pass before any of them
// writes to the block.
bool CCameraManager::imageFitsTheBlock(int32_t w, int32_t h, int bits, int preCapture) {
    if (block().GetDataPointer() == nullptr || w <= 0 || h <= 0 || bits <= 0) return false;
    const size_t area = block().DataSize();
    const size_t row = size_t(w) * size_t(bits) / 8;
    const size_t frame = (row + 3) / 4 * 4 * size_t(h);  // rows padded to 4 bytes
    // The overlays are drawn at the nominal size, which the trimmed size never exceeds.
    const size_t drawn = preCapture ? size_t(1360) * 1024 * size_t(bits) / 8
                                    : size_t(std::max(m_captureWidth, 0)) * size_t(std::max(m_captureHeight, 0)) * size_t(bits) / 8;
    if (std::max(frame, drawn) > area) return false;
    // The raw movie frame has unpadded rows, so the plain row length counts here.
    return m_captureKind != 2 || kMovieFrameOffset + row * size_t(h) <= area;
}

void CCameraManager::OnStillCaptureCallback(int preCapture) {
    WriteLog(1, "CAMCallBackSIA");
    // A capture that was stopped or failed has been closed already; a late report must not hand
    // over an image for it.
    if (m_stopRequested) return;
    if (m_currentReportError != 0) {
        // The camera says the capture failed: what is in the block is no image to hand over.
        LogLastError(1);
        FinishCapture(m_captureMode, 2);
        return;
    }
    const CaptureSettings& s = settings();
    if (!preCapture) host().ControlCaptureProgress(kProgressCaption, IDS_PROCESSING);
    const int bits = s.captureBitDepth;
    int32_t size[2] = {0, 0};
    GetRealCaptureSize(size, preCapture, 0);
    const int32_t w = size[0], h = size[1];
    if (!imageFitsTheBlock(w, h, bits, preCapture)) {
        // Nothing is touched that the block does not hold; the capture ends as failed.
        ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, 0);
        FinishCapture(m_captureMode, 2);
        return;
    }
    // The order counts. The flip brings a movie frame to the start of the block, where the
    // following steps expect it, and old samples are shifted to full range before the auto level
    // works on them.
    if (m_captureKind == 2) flipMovieFrame(w, h, bits / 8);
    if (bits == 16 || bits == 48) shiftOldDriverSamples(w, h, bits);
    ApplyAutoLevelToCapture(block().GetDataPointer(), preCapture);
    host().ImprintOverlays(block().GetDataPointer(), preCapture ? 1360 : m_captureWidth, preCapture ? 1024 : m_captureHeight,
                           bits);
    const bool mpegMovie = m_captureKind == 2 && m_movieFormat != 0;
    if (!s.clipOn && !m_startedByTwain && !mpegMovie) padImageRows(w, h, bits / 8);
    if (s.greyOutput && (bits == 24 || bits == 48)) convertToGrey(w, h, bits / 8);
    // Asked again because a stop may have come in while the image was being processed.
    if (m_stopRequested) return;
    if (preCapture) {
        ReportMessage(2, IDS_PRECAPTURE_CALLBACK, 0);
        // Runs once the reader has taken the preliminary image. Its header may be replaced by that
        // of the main image just then, and the main exposure reuses the same pixel area.
        auto carryOn = [this](uint8_t, transfer::SendResult result) {
            // A failed header write (or hand-over) ends the capture rather than leaving it open.
            if ((!m_startedByTwain && !transfer::sendSucceeded(result)) || !writeImageHeaders(0) ||
                !CAM_SIA_ContinueCaptureEx(m_camera, 0, block().GetDataPointer()))
                FinishCapture(m_captureMode, 2);
        };
        if (m_startedByTwain) carryOn(0, transfer::SendResult::Acknowledged);
        else sendAsync(transfer::kCommandPreCapture, carryOn);
        return;
    }
    ReportMessage(2, IDS_STILL_CALLBACK, 0);
    host().ControlCaptureProgress(kProgressCaption, IDS_TRANSFERRING);
    const int mode = m_captureMode;
    // Modes 0 and 2 send the command for a first image, other modes the one for a following image;
    // movie frames have a command of their own.
    const uint8_t command = m_captureKind == 2 ? transfer::kCommandMovieFrame
                          : (mode == 0 || mode == 2) ? transfer::kCommandImageFirst : transfer::kCommandImageNext;
    sendAsync(command, [this](uint8_t, transfer::SendResult result) { afterImageAcknowledged(result); });
}

// Turns the reader's answer into the result for FinishCapture. An acknowledgement alone is not
// success: the status field is read as well, since the reader may have taken the command and still
// refused the image or failed with its file.
void CCameraManager::afterImageAcknowledged(transfer::SendResult sent) {
    int result = 0;
    if (!transfer::sendSucceeded(sent)) {
        result = 2;
    } else {
        uint8_t status = 0;
        if (!block().GetField(transfer::kFieldReaderStatus, &status)) {
            ReportMessage(1, IDS_SHARED_MEMORY_READ_FAILED, kShowBox);
            return;
        }
        if (m_startedByTwain) {
            if (status == transfer::kStatusTwainRefused) {
                ReportMessage(1, settings().greyOutput ? IDS_16BIT_GREY_IMAGE_FAILED : IDS_16BIT_IMAGE_FAILED, kShowBox);
                result = 2;
            }
            if (m_closing) return;
        } else if (status == transfer::kStatusManagerFailed) {
            ReportMessage(1, IDS_MANAGER_FILE_FAILED, 0);
            result = 2;
        }
    }
    WriteLog(6, "CAMCallBackSIA AfterCapture");
    FinishCapture(m_captureMode, result);
}

void CCameraManager::FinishCapture(int mode, int result) {
    // A capture is the last one when it failed, when its mode stands for a single or final shot,
    // or when the series was marked as ending. Everything below depends on this.
    const bool last = result != 0 || mode == 0 || mode == 4 || m_endOfSeries;
    if (result != 0) m_stopRequested = 1;
    if (!m_startedByTwain) {
        uint8_t command = 0;
        // Result 1 closes the document or movie that was opened. A successful last shot asks for
        // the post check or the movie end. Result 2 and shots in the middle of a series send
        // nothing.
        if (result == 1) command = m_captureKind == 2 ? transfer::kCommandMovieEnd : transfer::kCommandCloseDocument;
        else if (result == 0 && m_captureKind == 2 && (mode == 4 || m_endOfSeries)) command = transfer::kCommandMovieEnd;
        else if (result == 0 && m_captureKind != 2 && (mode == 0 || mode == 4 || m_endOfSeries))
            command = transfer::kCommandPostCheck;
        if (command != 0) sendAsync(command, nullptr);
    }
    const CaptureSettings& s = settings();
    // Between shots the preview is brought back. After the last shot it stays off if it was off at
    // the start, and stopAfterCapture overrides both values and asks for the stopped state.
    int restart = 1, live = 1, keepStopped = 0;
    if (last) {
        if (s.liveWasOffAtStart) restart = live = 0;
        const bool stopMode = IsSuccessorModel() ? (mode == 0 || mode == 4) : mode == 0;
        if (stopMode && s.stopAfterCapture) {
            keepStopped = 1;
            live = restart = 0;
        }
    }
    if (IsSuccessorModel()) {
        if (s.triggerSeries) {
            if (!last) ApplyLiveTriggerState();
            else if (m_triggerOutputUsed) SetExternalTriggerState(keepStopped ? 2 : 1);
            else ApplyLiveTriggerState();
        } else {
            ApplyLiveTriggerState();
        }
    }
    bool shutterPause = false;
    if (!m_closing) {
        // In these two cases the level sets and the preview are touched just when a restart is
        // due, so a last shot that leaves the preview off skips this block.
        const bool onlyOnRestart = (IsSuccessorModel() && s.continuousCapture) || s.previewStoppedDuringInterval;
        if (!onlyOnRestart || restart) {
            host().ExchangeLevelSets(0);
            host().SetPreviewState(live, restart, keepStopped);
            shutterPause = keepStopped && s.excitationShutterMs > 0;
        }
    }
    if (!last) {
        // A shot of a series has ended: the series scheduler may start the next one, and the
        // microscope's hand switches are free between shots.
        m_captureRunning = 0;
        host().EnableMicroscopeHandSwitches(1);
        return;
    }
    // Worked out now and handed on by value, because the pause may end after the series flags have
    // changed.
    const bool stopSeries = IsSuccessorModel() && m_endOfSeries && s.stopAfterCapture;
    // Live view stays stopped: the capture ends once the excitation shutter has had its time to
    // close, without holding this thread (the report or sender thread) for it.
    if (shutterPause) m_shutterPause.Start(uint32_t(s.excitationShutterMs), [this, stopSeries] { endCapture(stopSeries); });
    else endCapture(stopSeries);
}

void CCameraManager::endCapture(bool stopSeries) {
    const CaptureSettings& s = settings();
    // The delay from the settings replaces the stored one while it is switched on; the other three
    // parts go back as stored.
    if (IsSuccessorModel())
        SetExternalTriggerCondition(m_trigger[0], m_trigger[1], s.triggerDelayOn ? s.triggerDelayMs : m_trigger[2].load(),
                                    m_trigger[3]);
    host().ControlCaptureProgress(kProgressClose, 0);
    if (stopSeries) host().SetPreviewState(0, 0, 1);
    // Cleared after the progress and preview calls, so the capture counts as running until they
    // are done.
    m_captureRunning = 0;
    host().EnableMicroscopeHandSwitches(1);
}

int CCameraManager::StopCapture(int noFinish, int discard) {
    if (m_captureKind == 3) {
        // Stored before the camera is told to stop, because OnRecordComplete reads it to decide
        // whether the file is dropped (0) or handed over (1).
        m_recordEndReason = discard ? 0 : 1;
        if (!CAM_REC_StopRecordEx(m_camera, 0, 1, discard)) OnRecordStopped(2);
        return 1;
    }
    CAM_SIA_StopEx(m_camera, 1);
    // Closes the capture with result 1, which also sets m_stopRequested and so silences a late
    // callback. With noFinish the caller is left to restore the preview and the progress display.
    if (!noFinish) FinishCapture(0, 1);
    else m_captureRunning = 0;
    return 1;
}

// ---- recording ----

int CCameraManager::prepareRecord() {
    m_recordEndReason = 0;
    const std::string folder = folderOf(m_context) + "/tmp";
    // The error code form does not throw, and a folder that exists already is no error.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    m_movieFilePath = folder + "/tmpMovieFile." + (settings().movieIsMpeg ? "mpg" : "avi");
    return 1;
}

int CCameraManager::startRecord(uint8_t* target) {
    m_recordEventsSeen = 0;
    const CaptureSettings& s = settings();
    // The call takes a writable, null-terminated path, so the string is copied into a buffer that
    // lives until the call returns.
    std::vector<char> path(m_movieFilePath.begin(), m_movieFilePath.end());
    path.push_back('\0');
    // A size of 0 in the settings means the whole pixel area. This matches the target, which
    // starts at the beginning of the block for a recording.
    const uint32_t bufferSize = s.recordBufferSize != 0 ? s.recordBufferSize : uint32_t(block().DataSize());
    // The length is passed in milliseconds and the disk margin in bytes. The margin is widened to
    // 64 bits before multiplying: 5000000 KB are 5120000000 bytes, more than 32 bits hold.
    if (!m_helper->StartRecord(m_camera, 0, 1, uint32_t(s.recordTotalSeconds * 1000.0), 0, s.recordUntilMemoryFull,
                               target, bufferSize, path.data(), m_movieFormat, uint64_t(s.recordDiskMarginKb) * 1024,
                               s.greyOutput)) {
        ReportMessage(1, IDS_RECORD_START_FAILED, kShowBox);
        return 0;
    }
    return 1;
}

// Shows a recorded frame through the live view's own handshake: copy to buffer 0, mark it pending,
// signal, then wait for the view. This holds the record callback for up to liveAckMs per frame.
void CCameraManager::showRecordedFrame(uint8_t* frame) {
    if (settings().stopPreviewDuringCapture || m_closing || m_view == nullptr || frame == nullptr) return;
    m_liveBufferIndex = 0;
    m_view->liveStopped = 0;
    const size_t bytes = size_t(m_view->liveWidth) * size_t(m_view->liveHeight) * 4;
    // Four bytes per pixel, cut to the size of a live buffer so that a large view cannot write
    // past its end.
    std::memcpy(m_view->Buffer(0), frame, std::min(bytes, kLiveBufferBytes));
    m_view->framePending = 1;
    liveEvents().Signal(kLiveFrameReady);
    if (liveEvents().Wait(m_context.timeouts.liveAckMs, kLiveFrameAck)) {
        m_view->liveStopped = 1;
        ReportMessage(3, IDS_PREVIEW_CALLBACK, 0);
    } else {
        WriteLog(4, "LV_CallBack left on time-out");
    }
}

void CCameraManager::OnRecordCallback(uint8_t* frame) {
    if (m_stopRequested) return;
    if (frame != nullptr) {
        host().ControlCaptureProgress(kProgressCaption, IDS_PROCESSING);
        ApplyAutoLevelToCapture(frame, 0);
        m_recordFrameSeen = 1;
        showRecordedFrame(frame);
    }
    ReportMessage(2, IDS_STILL_CALLBACK, 0);
    host().ControlCaptureProgress(kProgressCaption, IDS_CAPTURING);
    // Sent after each report, with or without a frame, unless a stop was requested.
    CAM_REC_ContinueRecordEx(m_camera, 0, nullptr);
}

int CCameraManager::HandOverMovieFile() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string folder = std::filesystem::path(m_movieFilePath).parent_path().string();
    const char* extension = m_movieFormat != 0 ? "mpg" : "avi";
    // Two recordings within one second get distinct names.
    std::string target = folder + "/tmp" + stamp + "." + extension;
    // A name already taken gets _1, then _2 and so on up to _999.
    for (int n = 1; std::filesystem::exists(target) && n < 1000; ++n)
        target = folder + "/tmp" + stamp + "_" + std::to_string(n) + "." + extension;
    std::error_code error;
    std::filesystem::rename(m_movieFilePath, target, error);
    if (error) return 0;
    char field[transfer::kMoviePathSize] = {};
    // A path as long as the field is refused as well, since the last byte must remain the
    // terminating zero.
    if (target.size() >= sizeof field) return 0;
    std::memcpy(field, target.data(), target.size());
    if (!block().SetField(transfer::kFieldMoviePath, field)) {
        ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, kShowBox);
        return 0;
    }
    return 1;
}

void CCameraManager::OnRecordComplete() {
    const int reason = m_recordEndReason;
    // Reason 2 is passed on as code 1, the others as code 2.
    const int code = reason == 2 ? 1 : 2;
    if (reason == 0) {
        if (!m_stopRequested) OnRecordStopped(2);
        return;
    }
    if (!HandOverMovieFile()) {
        ReportMessage(1, IDS_RECORD_FILE_FAILED, 0);
        if (!m_stopRequested) OnRecordStopped(code);
        return;
    }
    // The recording is closed after the reader has answered, so the running flag stays set while
    // the file is being handed over. A movie the reader could not open is reported, but the
    // recording is closed all the same.
    sendAsync(transfer::kCommandRecordFile, [this, code](uint8_t, transfer::SendResult result) {
        if (transfer::sendSucceeded(result)) {
            uint8_t status = 0;
            if (!block().GetField(transfer::kFieldReaderStatus, &status)) {
                ReportMessage(1, IDS_SHARED_MEMORY_READ_FAILED, kShowBox);
                return;
            }
            if (status == transfer::kStatusMovieOpenFailed) ReportMessage(1, IDS_MANAGER_FILE_FAILED, 0);
        }
        if (!m_stopRequested) OnRecordStopped(code);
    });
}

void CCameraManager::OnRecordStopped(int code) {
    // Sets the flag that makes the still and record callbacks return early and keeps
    // OnRecordComplete from closing the recording again.
    if (code == 3) {
        m_stopRequested = 1;
        return;
    }
    if (code != 1 && code != 2) return;
    const CaptureSettings& s = settings();
    int stopped = 0;
    if (!m_closing) {
        host().ExchangeLevelSets(0);
        m_recordFrameSeen = 0;
        if (IsSuccessorModel() && s.stopAfterCapture) {
            host().SetPreviewState(0, 0, 0);
            stopped = 1;
        } else if (!s.liveWasOffAtStart) {
            host().SetPreviewState(1, 1, 0);
        }
    }
    host().ControlCaptureProgress(kProgressClose, 0);
    m_captureRunning = 0;
    host().EnableMicroscopeHandSwitches(1);
    // Tells the live side to stop when the preview is not to run after the recording.
    if ((IsSuccessorModel() && stopped) || s.liveWasOffAtStart) liveEvents().Signal(kLiveStop);
    const int reason = m_recordEndReason;
    uint32_t frames = 0, lost = 0;
    uint64_t size = 0;
    // The figures are shown for a recording that ended with reason 1 or 2 and whose state could be
    // read. Otherwise, as for a dropped one, the frame just gets a notice.
    if ((reason == 1 || reason == 2) && GetRecordState(&frames, &lost, &size)) {
        char text[256];
        std::snprintf(text, sizeof text, "Number of recorded frame %8u\n\nNumber of lost frame %18u\n\nRecorded size %30llu [KB]",
                      frames, lost, static_cast<unsigned long long>(size / 1024));
        host().ShowMessageText(text);
    } else {
        host().PostFrameNotice(kNoticeMark, 0);
    }
}

}  // namespace controller
