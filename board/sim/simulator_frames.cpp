// The steps every simulated frame goes through: render the source, apply the picture effects and
// the frame marker, then hand it to the board's buffer, packed and framed as the head does.
#include <algorithm>
#include <cstring>

#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/effect_settings.h"
#include "board/sim/frame_marker.h"
#include "board/sim/sensor_mounting.h"
#include "board/sim/simulator_capture_work.h"
#include "imaging/resize.h"

namespace {

// The caller must make sure that at + 1 is inside the vector. Bytes 0x12, 0x34 give 0x1234.
uint16_t HighFirst(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Needs at least three bytes; anything after them is ignored.
uint32_t ThreeHighFirst(const std::vector<uint8_t>& bytes) {
    return (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
}

}  // namespace

// The whole text is the key, so the same problem with another byte count is logged again. The set
// lives in CaptureWork, so a new capture thread starts with none reported.
void CCameraBoardZephSimulator::ReportOnce(CaptureWork& work, const std::string& text) {
    if (work.reported.insert(text).second) Log("Simulator: %s", text.c_str());
}

// Fills work.render with one frame. False means there is no frame at all: a size that is not
// positive, or no memory. A file that cannot be used is reported and still returns true. The zoom
// values and `parts` matter only for files.
bool CCameraBoardZephSimulator::RenderSource(CaptureWork& work, const CaptureWork::Source& source, int32_t width,
                                             int32_t height, bool fourBytes, double zoomX, double zoomY,
                                             int32_t zoomFactor, int32_t parts) {
    if (width <= 0 || height <= 0) return false;
    const int32_t bytesPerPixel = fourBytes ? 4 : work.pattern->GetBytesPerPixel();
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytesPerPixel);
    // The buffer grows but does not shrink, so after a large frame render.size() can exceed the
    // current frame; sizes further on are computed from width and height.
    if (!work.Reserve(bytes)) {
        ReportOnce(work, "no memory for a frame of " + std::to_string(bytes) + " bytes; the frame is not drawn");
        return false;
    }
    CTestPattern& pattern = *work.pattern;
    if (source.kind != CTestPattern::kFileKind) {
        if (fourBytes) {
            pattern.GenerateFourBytes(source.kind, work.render.data(), work.render.size(), width, height);
        } else {
            pattern.Generate(source.kind, work.render.data(), work.render.size(), width, height);
        }
        return true;
    }
    const TestPatternResult result =
        fourBytes ? pattern.RenderFileFourBytes(source.path.c_str(), work.render.data(), work.render.size(), width,
                                                height, zoomX, zoomY, zoomFactor, parts)
                  : pattern.RenderFile(source.path.c_str(), work.render.data(), work.render.size(), width, height,
                                       zoomX, zoomY, zoomFactor, parts);
    // Both outcomes are logged once per text, since an unusable file would otherwise be reported
    // with each frame.
    if (result == TestPatternResult::FellBack) {
        ReportOnce(work, "image file \"" + source.path + "\" could not be used (" + pattern.LastFileError() +
                             "); the built-in pattern is shown");
    } else if (result == TestPatternResult::NothingDrawn) {
        ReportOnce(work, "image source \"" + source.path + "\" is neither a pattern number nor a .bmp or .avi file");
    }
    return true;
}

// Works in place on work.render. False comes back when the tester switched effects off or when
// Kelomo is in raw mode; otherwise the result is that of ApplyPictureEffects.
bool CCameraBoardZephSimulator::ApplyEffects(CaptureWork& work, const CSimulatorSettings::Snapshot& settings,
                                             int32_t width, int32_t height, int32_t bytesPerPixel,
                                             uint64_t* drawnSums, bool upsideDown) {
    if (settings.Text("Effect", "1") != "1") return false;
    if (m_model == SimModel::Kelomo && m_registers.Byte(simreg::kRawMode, 0) != 0) return false;
    PictureEffectParams params = EffectParamsFromRegisters(m_registers, m_model, settings.Text("Noise", "1") != "0");
    params.drawnSums = drawnSums;
    params.upsideDown = upsideDown;
    std::array<std::array<uint8_t, 256>, 4> tables;
    {
        // A table written during a frame applies from the next frame on.
        std::lock_guard lock(m_toneMutex);
        // Copying under the lock keeps it short: the effects then run on the copy, and a writer of
        // the tables need not wait for a whole frame.
        tables = m_toneTables;
    }
    // `params` holds pointers into the local `tables`, which therefore has to outlive the
    // ApplyPictureEffects call.
    for (size_t k = 0; k < tables.size(); ++k) params.toneTables[k] = tables[k].data();
    return ApplyPictureEffects(work.render.data(), work.render.size(), width, height, bytesPerPixel, params,
                               work.noise, *work.colour, work.scratch);
}

void CCameraBoardZephSimulator::TurnAsTheSensorSees(CaptureWork& work, int32_t width, int32_t height,
                                                    int32_t bytesPerPixel, bool still) {
    if (m_model != SimModel::Kelomo) return;
    // Live frames leave the head as the sensor sees them; stills in the orientation the camera set.
    const int32_t orientation = still ? AfterUpsideDownSensor(m_registers.Byte(simreg::kStillExtra, 0))
                                      : AfterUpsideDownSensor(0);
    // The turn happens in place, so anything that must appear in the scene's own orientation has
    // to be drawn before this call, or be told that the frame is upside down.
    OrientPixelsInPlace(work.render.data(), work.render.size(), width, height, bytesPerPixel, orientation);
}

// Paints into the rendered frame, so it has to run before WriteToDestination. Vorn gets no marker
// at all.
void CCameraBoardZephSimulator::OverlayFrameMarker(CaptureWork& work, int32_t width, int32_t height,
                                                   int32_t bytesPerPixel, bool upsideDown) {
    if (m_model == SimModel::Vorn) return;
    // Both low bits count: a control value of 2 or 6 turns the marker on, while 3 does not. Widths
    // for which FrameMarkerWidth gives zero are left alone.
    if ((m_registers.Byte(simreg::kMarkerControl, 0) & 0x03) != 2 || !FrameMarkerWidth(width)) return;
    int32_t rowShift = 0;
    if (m_model == SimModel::Xalo && width == 1360) {
        // Xalo's full-width frames come in halves; the marker sits in the second one.
        if (bytesPerPixel != 4 || work.render.size() < 4 || work.render[3] != 128) return;
        // Passed on to PaintFrameMarker, since this buffer holds the second half and not the top
        // of the full frame.
        rowShift = 512;
    }
    // The counter advances only when a marker is painted, so frames that returned above leave no
    // gap in the sequence.
    PaintFrameMarker(work.render.data(), work.render.size(), width, height, bytesPerPixel, rowShift,
                     m_markerCounter.fetch_add(1), upsideDown);
}

// Gathers the values for the head and foot packets from the registers. Live and still frames read
// different registers, and a still returns early, so it changes neither the live record nor the
// frame number.
ImageInfoFields CCameraBoardZephSimulator::ImageInfoFor(bool live, int32_t width, int32_t height, uint8_t part) {
    using namespace simreg;
    ImageInfoFields info;
    info.width = static_cast<uint16_t>(width);
    info.height = static_cast<uint16_t>(height);
    info.headFlagE = live ? 1 : 0;
    info.infoValid = live ? 0 : 1;
    info.headValueD = m_registers.Byte(live ? kLiveBinning : kStillBinning, 0);
    info.dataType = m_registers.Byte(live ? kLiveKind : kStillKind, 0);
    info.widthFlag = m_registers.Byte(live ? kLiveDepth : kStillDepth, 0);
    info.headValueB = m_registers.Byte(live ? kLiveExtra : kStillExtra, 0);
    info.headFlagC = (m_registers.Byte(kHeadFlags, 0) >> 6) & 1;
    std::vector<uint8_t> exposure(4, 0);
    m_registers.Read(kExposure, exposure.data(), exposure.size());
    // The fraction lies high byte first: bytes 0 and 1 go to headValueG, bytes 2 and 3 to
    // headValueF.
    info.headValueF = HighFirst(exposure, 2);
    info.headValueG = HighFirst(exposure, 0);
    if (!live) {
        info.footValue13 = part;
        return info;
    }
    // The first frame after a live setting changed is marked as not complete.
    const LiveRecord record{info.headValueD, info.dataType, info.headValueB, width, height};
    // With no earlier record, as for the first live frame, the flag stays 0. Later a changed
    // binning, kind, extra value or size sets it for one frame, because the record is replaced
    // just below.
    info.moreData = m_liveRecord && !(*m_liveRecord == record) ? 1 : 0;
    m_liveRecord = record;
    // One buffer serves all four reads. The three-byte reads leave old bytes behind them, which
    // ThreeHighFirst does not look at.
    std::vector<uint8_t> bytes(8, 0);
    m_registers.Read(kAeMeasure, bytes.data(), 3);
    info.footValue2 = ThreeHighFirst(bytes);
    m_registers.Read(kInfo0102, bytes.data(), 8);
    // Each value takes two bytes, so k = 1 reads bytes 2 and 3.
    for (size_t k = 0; k < 4; ++k) info.footValues3to6[k] = HighFirst(bytes, 2 * k);
    m_registers.Read(kFocusMeasure, bytes.data(), 3);
    info.footValue7 = ThreeHighFirst(bytes);
    m_registers.Read(kInfo0401, bytes.data(), 8);
    for (size_t k = 0; k < 4; ++k) info.footValues8to11[k] = HighFirst(bytes, 2 * k);
    // Counts live frames only, and the value before the increment is sent.
    info.footValue12 = m_frameNumber++;
    return info;
}

// Lays out the transfer as head area, image, foot area; without packet information only the image
// is written. Every write is bounded by the prepared capacity, so an oversized frame arrives cut.
void CCameraBoardZephSimulator::WriteToDestination(CaptureWork& work, int32_t width, int32_t height,
                                                   int32_t bytesPerPixel, const OutputPlan& plan, char yuvMode,
                                                   const ImageInfoFields* info, bool upsideDown) {
    // Held until the last byte is written, because the pointer and the capacity copied here are
    // used all the way down.
    std::lock_guard lock(m_destinationMutex);
    uint8_t* destination = m_destination;
    const size_t capacity = m_destinationBytes;
    if (!destination || capacity == 0) {
        ReportOnce(work, "a frame came with no prepared destination; it was not delivered");
        return;
    }
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t frameBytes = pixels * static_cast<size_t>(bytesPerPixel);
    // Zero, either without `info` or from the lookup, switches off the head and foot areas
    // together.
    const int32_t infoBytesPerPixel = info ? ImageInfoBytesPerPixel(info->dataType, info->widthFlag) : 0;
    const size_t line = static_cast<size_t>(width) * static_cast<size_t>(infoBytesPerPixel);
    const size_t headBytes = infoBytesPerPixel ? HeadAreaBytes(line) : 0;
    const size_t footBytes = infoBytesPerPixel ? FootAreaBytes(line) : 0;
    size_t imageBytes = plan.path == OutputPath::Packed ? PackedBytes(plan.form, width, height) : frameBytes;
    // With packets the image area follows the line length announced in them, whatever the size of
    // the packed or rendered data. The foot's position depends on this.
    if (infoBytesPerPixel) imageBytes = line * static_cast<size_t>(height);
    const size_t needed = headBytes + imageBytes + footBytes;
    if (needed > capacity) {
        ReportOnce(work, "a frame of " + std::to_string(needed) + " bytes was cut to the prepared transfer of " +
                             std::to_string(capacity) + " bytes");
    }
    // Writes `count` bytes at `offset`, or as many as fit.
    const auto put = [&](size_t offset, const uint8_t* bytes, size_t count) {
        // With a capacity of 1000, 300 bytes at offset 900 are cut to 100, and a write starting at
        // 1000 or later is dropped. A null source means zeros.
        if (offset >= capacity) return;
        const size_t fit = std::min(count, capacity - offset);
        if (bytes) {
            std::memcpy(destination + offset, bytes, fit);
        } else {
            std::memset(destination + offset, 0, fit);
        }
    };
    if (infoBytesPerPixel) {
        uint8_t head[kHeadPacketBytes];
        WriteHeadPacket(*info, head);
        // The area is cleared first and the packet laid over its start; the other order would wipe
        // the packet.
        put(0, nullptr, headBytes);
        put(0, head, sizeof head);
    }
    // Guards the unsigned subtraction: a capacity smaller than the head area gives 0 and not a
    // huge number.
    const size_t room = capacity > headBytes ? capacity - headBytes : 0;
    switch (plan.path) {
    case OutputPath::Direct:
        if (upsideDown && bytesPerPixel == 1) {
            // The frame turned: the bytes that fit, taken from the end of the held frame backwards,
            // as whole rows and then the part of a row that still fits.
            const size_t bytes = std::min({frameBytes, imageBytes, room});
            const size_t rowBytes = static_cast<size_t>(width);
            // For a width of 100 and 250 bytes that fit, this gives 2 whole rows and a rest of 50.
            // The rows come from the last 200 bytes of the frame, the rest from the 50 bytes
            // before them.
            const size_t rows = bytes / rowBytes;
            const size_t rest = bytes - rows * rowBytes;
            const uint8_t* frameEnd = work.render.data() + frameBytes;
            uint8_t* sent = destination + headBytes;
            const bool copied =
                Rotate180Copy8(width, sent, rows * rowBytes, frameEnd - rows * rowBytes, rows * rowBytes,
                               static_cast<int32_t>(rows)) == 1 &&
                Rotate180Copy8(static_cast<int32_t>(rest), sent + rows * rowBytes, rest,
                               frameEnd - bytes, rest, 1) == 1;
            if (!copied) {
                ReportOnce(work, "a turned frame of " + std::to_string(bytes) +
                                     " bytes could not be copied to the prepared transfer");
            }
            break;
        }
        put(headBytes, work.render.data(), std::min(frameBytes, imageBytes));
        // The converted data goes over the copy just made, so it must come second. Each pair of
        // pixels takes four bytes and an odd width is rounded up: 5 pixels need 12 bytes a row.
        if (yuvMode && bytesPerPixel == 4) {
            const size_t pairs = (static_cast<size_t>(width) + 1) / 2 * 4 * static_cast<size_t>(height);
            work.scratch.resize(pairs);
            // '1' averages the colour of a pair; any other nonzero mode takes it from the first
            // pixel.
            if (yuvMode == '1') {
                work.colour->RGB32ToYUV422Average(work.render.data(), width, height, work.scratch.data());
            } else {
                work.colour->RGB32ToYUV422FirstPixel(work.render.data(), width, height, work.scratch.data());
            }
            put(headBytes, work.scratch.data(), std::min(pairs, imageBytes));
        }
        break;
    case OutputPath::Packed:
        // The smaller of the two limits keeps packed data out of the foot area as well as inside
        // the transfer.
        if (room) PackFrame(plan.form, work.render.data(), width, height, destination + headBytes, std::min(room, imageBytes));
        break;
    // No image bytes are written, but the head and foot packets still are, with the image area's
    // space kept between them.
    case OutputPath::Withheld:
        break;
    }
    if (infoBytesPerPixel) {
        uint8_t foot[kFootPacketBytes];
        WriteFootPacket(*info, foot);
        // Same order as for the head: zeros, then the packet. When the image was cut, this offset
        // lies beyond the capacity or close to it, and `put` drops what does not fit.
        put(headBytes + imageBytes, nullptr, footBytes);
        put(headBytes + imageBytes, foot, sizeof foot);
    }
}

void CCameraBoardZephSimulator::ReportPacketDone() { HookCallback(YUL_MSG_PACKET_DONE, 0, 0); }
