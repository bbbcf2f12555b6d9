// Software tables and the frame step.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/core/image_packet_marker.h"
#include "camera/imageproc/image_processer_zeph.h"
#include "camera/imageproc/shared_table.h"
#include "imaging/tone_tables.h"

namespace {

// Combines the gain, default and user curves into 8-, 10- and 12-bit lookup tables and runs frames
// through them. Setters change an input and raise m_inputGeneration; the 10- and 12-bit tables are
// rebuilt by the frame step once their recorded generation differs, while the 8-bit ones are
// rebuilt by direct calls. The frame step prepares and publishes under the settings lock, then
// tones pixels from the applied tables under m_frameLock alone. Both functions that need the two
// locks take m_frameLock first, and new code must keep that order.
bool Aligned(const void* p, size_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

}  // namespace

// A count that matches none of the three lengths changes nothing.
void CImageProcesserZeph::CalcSWLUT(int channel, int count) {
    // Tested in this order: on the monochrome model the 10-bit tables have 4096 entries too.
    if (count == kSoftwareLength8) {
        CalcSWLUTInto(channel, SoftwareTable::Bits8);
    } else if (count == m_sizes.length10) {
        CalcSWLUTInto(channel, SoftwareTable::Bits10);
    } else if (count == kSoftwareLength12) {
        CalcSWLUTInto(channel, SoftwareTable::Bits12);
    }
}

void CImageProcesserZeph::CalcSWLUTInto(int channel, SoftwareTable target) {
    if (channel < 0 || channel > 3) return;
    const int32_t count = target == SoftwareTable::Bits8    ? kSoftwareLength8
                          : target == SoftwareTable::Bits10 ? m_sizes.length10
                                                            : kSoftwareLength12;
    const int first = channel == 3 ? 0 : channel;
    const int last = channel == 3 ? 2 : channel;
    auto computed = [&] {
        for (int c = first; c <= last; ++c) {
            // Records which inputs the table was made from, so PrepareFrameTables can skip it
            // until the generation moves. The 8-bit tables have no such record.
            if (target == SoftwareTable::Bits10) m_computed10[c] = m_inputGeneration;
            if (target == SoftwareTable::Bits12) m_computed12[c] = m_inputGeneration;
        }
    };
    if (IsRawColorMode()) {
        // The model's own raw form does the work here; the gain, default and user curves are not
        // applied in these modes.
        InitializeSWLUTforRAW(m_obCorrection);
        if (target == SoftwareTable::Bits12 && m_sizes.length10 == kSoftwareLength12) {
            // The raw form leaves 16-bit frames as they are.
            for (int c = first; c <= last; ++c) {
                for (int i = 0; i < kSoftwareLength12; ++i) SoftwareData12(c)[i] = static_cast<int16_t>(i);
            }
            m_dirty12 = true;
        }
        // Marked as current in the raw form too, otherwise each frame would repeat the work.
        computed();
        return;
    }
    const int32_t n = m_sizes.length;
    const int32_t offset = m_lutOffset[0] + m_obCorrection;  // the red offset serves every channel
    const int16_t* gain = GainTable();
    const int16_t* all = &m_tables->swUser[Offset(kSoftwareAll)];
    for (int c = first; c <= last; ++c) {
        const int16_t* curve = &m_tables->defaultCopy[Offset(c)];
        const int16_t* user = &m_tables->swUser[Offset(c)];
        for (int32_t i = 0; i < count; ++i) {
            // The index is scaled up to the model's length, then passes through gain, default
            // curve, channel curve and all-channel curve, limited to the table at each step. With
            // 4096 entries and count 256, i = 128 looks up 2048; identity curves bring it back as
            // 128. With a gain of 2.0 the gain table gives 4095, which ends as 255.
            const int32_t x = Index(gain[Index(ConvertIndexTo11Bit(i, count, n))]);
            const int32_t w = all[Index(user[Index(curve[x])])];
            const int32_t v = ReturnIndexFrom11Bit(w, count, n);
            switch (target) {
            case SoftwareTable::Bits8:
                // The offset is in 12-bit units, hence the shift to 8 bits: an offset of 32 adds 2
                // here, 8 in a 1024-entry table and 32 in the 12-bit table. The clamp keeps a
                // large or negative sum from wrapping in the byte.
                SoftwareData8(c)[i] = static_cast<uint8_t>(std::clamp((offset >> 4) + (v & 0xFF), 0, 255));
                break;
            case SoftwareTable::Bits10: {
                const int32_t added = m_sizes.length10 == 1024 ? (offset >> 2) : offset;
                SoftwareData10(c)[i] = static_cast<int16_t>(std::clamp(static_cast<int16_t>(v) + added, 0, 1023));
                break;
            }
            case SoftwareTable::Bits12:
                SoftwareData12(c)[i] = static_cast<int16_t>(std::clamp(v + offset, 0, 4095));
                break;
            }
        }
    }
    // The flags accumulate over several recalculations; only PublishChangedTables clears them.
    m_dirty8 |= target == SoftwareTable::Bits8;
    m_dirty10 |= target == SoftwareTable::Bits10;
    m_dirty12 |= target == SoftwareTable::Bits12;
    computed();
}

int CImageProcesserZeph::SetEXPAdjustmentGainToLUT(double gain) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    int16_t* g = m_tables->gain.data();
    for (int32_t i = 0; i < m_sizes.length; ++i) {
        const double v = i * gain;
        // Truncated and limited to the last entry: with 4096 entries and a gain of 1.5, entry 101
        // holds 151 and entry 3000 holds 4095. A negative or NaN product fails the comparison and
        // becomes 0.
        g[i] = static_cast<int16_t>(v >= 0 ? std::min<double>(m_sizes.length - 1, std::trunc(v)) : 0);
    }
    SoftwareInputsChanged();
    // Done at once because PrepareFrameTables has no 8-bit case; the result waits behind m_dirty8
    // until it is published.
    CalcSWLUT(3, kSoftwareLength8);
    return 1;
}

int CImageProcesserZeph::SetLUTOffset(int16_t red, int16_t green, int16_t blue) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    m_lutOffset[0] = red;
    m_lutOffset[1] = green;
    m_lutOffset[2] = blue;
    SoftwareInputsChanged();
    CalcSWLUT(3, kSoftwareLength8);
    return 1;
}

int CImageProcesserZeph::SetOBCorrection(int32_t correction) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    m_obCorrection = correction;
    // No table is rebuilt here. In software mode the next packed 30-bit or 16-bit frame finds its
    // tables stale and rebuilds them with the new correction.
    SoftwareInputsChanged();
    return 1;
}

void CImageProcesserZeph::PrepareFrameTables(int32_t type) {
    auto stale = [this](const uint64_t* computed, int channels) {
        for (int c = 0; c < channels; ++c) {
            // Any difference counts as stale. The generation starts at 1 and the records at 0, so
            // the first such frame always computes its tables.
            if (computed[c] != m_inputGeneration) return true;
        }
        return false;
    };
    if (type == kLutFramePacked30) {
        if (stale(m_computed10, 3)) CalcSWLUT(3, m_sizes.length10);
    } else if (type == kLutFrameMono16) {
        if (m_sizes.length10 == kSoftwareLength12) {
            // On the monochrome model this count lands in its 10-bit tables (which the black
            // balancer reads); the 16-bit frames go through the 12-bit table, so that is
            // computed too.
            if (stale(m_computed10, 1)) CalcSWLUT(0, kSoftwareLength12);
            if (stale(m_computed12, 1)) CalcSWLUTInto(0, SoftwareTable::Bits12);
        } else if (stale(m_computed12, 1)) {
            // One channel is enough for 16-bit frames, since ExecLUTProcess tones them with the
            // first table only.
            CalcSWLUT(0, kSoftwareLength12);
        }
    }
}

// The caller holds both locks. Entries are copied into the existing storage, so pointers handed
// out by GetLUT1 and GetLUT2 keep pointing at the applied tables; swapping the vectors would break
// that.
void CImageProcesserZeph::PublishChangedTables() {
    Tables& t = *m_tables;
    if (m_dirty8) PublishSharedEntries(t.applied8.data(), t.sw8.data(), t.sw8.size());
    if (m_dirty10) PublishSharedEntries(t.applied10.data(), t.sw10.data(), t.sw10.size());
    if (m_dirty12) PublishSharedEntries(t.applied12.data(), t.sw12.data(), t.sw12.size());
    m_dirty8 = m_dirty10 = m_dirty12 = false;
}

// A pointer into the applied table, not a copy: its contents change when a frame step publishes.
// Null when the tables could not be allocated.
const uint8_t* CImageProcesserZeph::GetLUT1() { return m_tables ? m_tables->applied8.data() : nullptr; }

const int16_t* CImageProcesserZeph::GetLUT2() { return m_tables ? m_tables->applied10.data() : nullptr; }

int CImageProcesserZeph::ExecLUTProcess(void* frame, size_t frameBytes, int32_t type, int32_t width, int32_t height) {
    // Held until the frame is finished, so no other frame step can publish into the applied tables
    // while pixels are read through them.
    std::lock_guard<std::mutex> frameStep(m_frameLock);
    tagE_IP_LUT_MODE lutMode = E_IP_LUT_HARDWARE;
    {
        // This scope ends before the pixel work, so setters wait for the table preparation but not
        // for a whole frame.
        Lock lock = TakeLock();
        if (!Ready(lock)) return 0;
        lutMode = m_lutMode;
        if (lutMode == E_IP_LUT_SOFTWARE) PrepareFrameTables(type);
        // Runs in hardware mode and for a null frame as well, so pending changes still reach the
        // applied tables.
        PublishChangedTables();
    }
    if (!frame) return Fail(CAM_ERROR_BAD_CALL);
    if (lutMode == E_IP_LUT_HARDWARE) return 1;  // the camera applied the curves

    auto* start = static_cast<uint8_t*>(frame);
    uint8_t* pixels = CImagePacketMarker().SkipHead(start, frameBytes);
    // What remains after the skipped head. The Apply functions must get this count, not
    // frameBytes, as they start at pixels.
    const size_t bytes = frameBytes - static_cast<size_t>(pixels - start);
    const Tables& t = *m_tables;
    switch (type) {
    case kLutFrameRGB32: {
        // Checked after the head is skipped, because the skip decides the address that is read as
        // 32-bit words.
        if (!Aligned(pixels, 4)) return Fail(CAM_ERROR_BAD_CALL);
        const uint8_t* lut = t.applied8.data();
        // The three channel tables lie back to back, at offsets 0, 256 and 512.
        if (!ApplyLUTRGB32(reinterpret_cast<uint32_t*>(pixels), bytes, width, height, lut, lut + kSoftwareLength8,
                           lut + 2 * kSoftwareLength8)) {
            return Fail(CAM_ERROR_BAD_CALL);
        }
        return 1;
    }
    case kLutFramePacked30: {
        if (!Aligned(pixels, 4)) return Fail(CAM_ERROR_BAD_CALL);
        const auto* lut = reinterpret_cast<const uint16_t*>(t.applied10.data());
        const size_t n = static_cast<size_t>(m_sizes.length10);
        const uint16_t* byField[3] = {};
        // Reorders the tables from channel order to the order of the bit fields in the packed
        // word, which is what ApplyLUT30 is given.
        for (size_t c = 0; c < 3; ++c) byField[kPacked30ChannelField[c]] = lut + c * n;
        if (!ApplyLUT30(reinterpret_cast<uint32_t*>(pixels), bytes, width, height, byField[0], byField[1],
                        byField[2])) {
            return Fail(CAM_ERROR_BAD_CALL);
        }
        return 1;
    }
    case kLutFrameMono16: {
        const auto* lut = reinterpret_cast<const uint16_t*>(t.applied12.data());
        if (!Aligned(pixels, 2) || !ApplyLUT16(reinterpret_cast<uint16_t*>(pixels), bytes, width, height, lut)) {
            return Fail(CAM_ERROR_BAD_CALL);
        }
        return 1;
    }
    default:
        // A frame type without a table is left unchanged and counts as success.
        return 1;
    }
}

int CImageProcesserZeph::TakeFrameTablesRGB32(uint8_t* tables) {
    if (!tables) return 0;
    // Asked on the board-completion thread: a busy processor is no error, the frame is then toned
    // in its frame step as usual.
    std::unique_lock<std::mutex> frameStep(m_frameLock, std::try_to_lock);
    if (!frameStep.owns_lock()) return 0;
    // Neither attempt waits, and no failure here is recorded in the error pair. A return of 0
    // leaves the caller's buffer untouched.
    Lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || !m_tables || m_lutMode != E_IP_LUT_SOFTWARE) return 0;
    PrepareFrameTables(kLutFrameRGB32);
    // Publishes a pending 8-bit change first, so the copy matches what a frame step would use now.
    PublishChangedTables();
    // Copies 3 x 256 = 768 bytes, which the caller's buffer must be able to hold.
    std::memcpy(tables, m_tables->applied8.data(), 3 * size_t{kSoftwareLength8});
    return 1;
}
