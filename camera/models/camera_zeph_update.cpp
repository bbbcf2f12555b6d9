// The firmware update's steps, driven by the head's notifications on the task thread: the head
// enters update mode, accepts the target area, takes the image in checksummed packets (each
// resent at most three times) and leaves update mode. Nothing here waits on the head.
#include <algorithm>

#include "board/boards/virtual_camera.h"
#include "camera/models/camera_zeph.h"

namespace {

constexpr int32_t kParamStatus = 0;
constexpr int32_t kParamUpdateArea = 91;
constexpr int32_t kParamPacketLength = 92;
constexpr int32_t kParamUpdateState = 93;
constexpr int32_t kParamChecksum = 94;
constexpr uint16_t kUpdateModeBit = 0x100;
constexpr uint32_t kPacketMemory = 0x41000;
constexpr tagE_INSID kInstructionBegin = 30;
constexpr tagE_INSID kInstructionWrite = 31;
constexpr tagE_INSID kInstructionResend = 32;
constexpr tagCAM_ERROR kErrorNotReady = static_cast<tagCAM_ERROR>(143);
constexpr tagCAM_ERROR kErrorPacket = static_cast<tagCAM_ERROR>(144);
constexpr int32_t kMaxResends = 3;

// Maps the target to the head's area code by table: target 0 gives 1, target 3 gives 0, and 4 or
// more gives 0xFF.
uint32_t EncodeUpdateArea(uint32_t target) {
    static constexpr uint32_t kAreas[4] = {1, 2, 3, 0};
    return target < 4 ? kAreas[target] : 0xFF;
}

}  // namespace

// A plain sum of the bytes, modulo 2^32: bytes 1, 2 and 255 give 258. It stops at the end of the
// image, so a range running past it adds nothing more.
uint32_t CCameraZeph::PacketChecksum(uint32_t offset, uint32_t size) const {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size && offset + i < m_updateBytes.size(); ++i) sum += m_updateBytes[offset + i];
    return sum;
}

// Writes the packet at `offset` of `size` bytes (even; an odd image ends in a zero pad byte).
tagYULRESULT CCameraZeph::WriteUpdatePacket(uint32_t offset, uint32_t size) {
    // The packet's place is kept because step 3 needs it later for the checksum, the progress and
    // the next offset.
    m_updateOffset = offset;
    m_updateSize = size;
    // The size is rounded up to whole 32-bit words, with the spare bytes zero: 6 bytes take 2
    // words. The copy below does not check bounds, so offset + size must lie within m_updateBytes.
    std::vector<uint32_t> words((size + 3) / 4, 0);
    std::copy_n(m_updateBytes.begin() + offset, size, reinterpret_cast<uint8_t*>(words.data()));
    // The length goes as two 16-bit words, low half first: 0x12345 is sent as 0x2345, 0x0001.
    const uint16_t length[2] = {static_cast<uint16_t>(size & 0xFFFF), static_cast<uint16_t>(size >> 16)};
    tagYULRESULT result = m_board->SetCameraParam(static_cast<tagE_PRMID>(kParamPacketLength), length, 4);
    if (result == YUL_SUCCESS) {
        result = m_board->WriteRegister(YUL_SPACE_BOARD, kPacketMemory - 0x1000, static_cast<uint32_t>(words.size()),
                                        words.data());
    }
    // The write instruction comes last, and only if the length and the data both went through, so
    // the head is not told to take a partly set up packet.
    if (result == YUL_SUCCESS) result = m_board->InstructCamera(kInstructionWrite);
    return result;
}

// Leaves update mode and tells the application how the update ended; the next update may start.
void CCameraZeph::EndUpdate(tagCAM_ERROR error) {
    uint16_t status = 0;
    // Only the update mode bit is cleared; the other status bits go back as read. If the status
    // can't be read the write is skipped, but the update still ends on this side.
    if (ReadCameraWord(kParamStatus, &status)) WriteCameraWord(kParamStatus, status & ~kUpdateModeBit);
    m_updateStep = 0;
    m_updateBytes.clear();
    RaiseReport(CAM_CB_UPDATE_ENDED, 0, error);
}

// Records the board failure first, then asks GetDetailError for the error to report;
// CAM_ERROR_BOARD stands if that call leaves it unchanged.
void CCameraZeph::EndUpdateWithBoard(tagYULRESULT result) {
    FailBoard(result);
    tagCAM_ERROR error = CAM_ERROR_BOARD, detail = CAM_DETAIL_NONE;
    GetDetailError(1, &error, &detail);
    EndUpdate(error);
}

// Runs one step per call and returns once the head has been given its next order; the next call
// picks up from m_updateStep. The steps go 1, 2, 3 (repeated for each packet), 4 and back to 0.
void CCameraZeph::ExecUpdateStep() {
    if (!m_board) return;
    switch (m_updateStep.load()) {
    case 1: {
        uint16_t status = 0;
        int32_t bytes = 2;
        tagYULRESULT result = m_board->GetCameraParam(static_cast<tagE_PRMID>(kParamStatus), &status, &bytes);
        if (result != YUL_SUCCESS) return EndUpdateWithBoard(result);
        if (!(status & kUpdateModeBit)) return EndUpdate(CAM_ERROR_NONE);
        const uint32_t area = EncodeUpdateArea(m_updateTarget);
        const uint16_t words[2] = {static_cast<uint16_t>(area), 0};
        result = m_board->SetCameraParam(static_cast<tagE_PRMID>(kParamUpdateArea), words, 2);
        if (result != YUL_SUCCESS) return EndUpdateWithBoard(result);
        RaiseReport(CAM_CB_UPDATE_HEAD_READY, 0, CAM_ERROR_NONE);
        // The step moves on before the instruction, so a notification that answers it is already
        // handled as step 2.
        m_updateStep = 2;
        m_updateResends = 0;
        result = m_board->InstructCamera(kInstructionBegin);
        if (result != YUL_SUCCESS) return EndUpdateWithBoard(result);
        return;
    }
    case 2: {
        uint16_t state = 0;
        if (!ReadCameraWord(kParamUpdateState, &state)) return EndUpdate(CAM_ERROR_BOARD);
        if ((state & 0xFF) != 2) return EndUpdate(kErrorNotReady);
        m_updateStep = 3;
        RaiseReport(CAM_CB_UPDATE_WRITING, 0, CAM_ERROR_NONE);
        const uint32_t length = static_cast<uint32_t>(m_updateLength);
        // An image of 100 bytes or more is cut into hundredths, rounded up to an even size. 12345
        // bytes give 123, then 124: 99 full packets and a last one of 70 bytes, for the padded
        // length 12346.
        uint32_t packet = length < 100 ? length : length / 100;
        packet += packet & 1;
        m_updatePacket = packet;
        m_updateWritten = 0;
        const tagYULRESULT result = WriteUpdatePacket(0, std::min<uint32_t>(packet, PaddedUpdateLength()));
        if (result != YUL_SUCCESS) return EndUpdateWithBoard(result);
        return;
    }
    case 3: {
        uint16_t state = 0;
        if (!ReadCameraWord(kParamUpdateState, &state)) return EndUpdate(CAM_ERROR_BOARD);
        const uint16_t code = state & 0xFF;
        bool good = false;
        // Code 4 means the head's checksum can be compared with ours; code 6 goes straight to a
        // resend; any other code ends the update.
        if (code == 4) {
            uint16_t words[2] = {};
            int32_t bytes = 4;
            const tagYULRESULT result = m_board->GetCameraParam(static_cast<tagE_PRMID>(kParamChecksum), words, &bytes);
            if (result != YUL_SUCCESS) return EndUpdateWithBoard(result);
            good = (uint32_t{words[0]} | (uint32_t{words[1]} << 16)) == PacketChecksum(m_updateOffset, m_updateSize);
        } else if (code != 6) {
            return EndUpdate(kErrorPacket);
        }
        if (!good) {
            // The count is per packet, as a good packet sets it back to 0. A packet thus gets its
            // first try and three resends, and the fourth failure ends the update.
            if (m_updateResends >= kMaxResends) return EndUpdate(kErrorPacket);
            ++m_updateResends;
            // Remembered so that the progress report for this packet carries kErrorPacket even
            // though it went through in the end.
            m_updateResent = 1;
            const tagYULRESULT result = m_board->InstructCamera(kInstructionResend);
            if (result != YUL_SUCCESS) return EndUpdateWithBoard(result);
            return;
        }
        m_updateWritten = m_updateOffset + m_updateSize;
        const uint32_t padded = PaddedUpdateLength();
        // Counted from the packet's start, in 64 bits so the product can't overflow: offset 6200
        // of 12346 gives 50. The clamp lifts the first packet's 0 to 1 and leaves 100 to step 4.
        const uint32_t percent =
            std::clamp<uint32_t>(static_cast<uint32_t>(uint64_t{m_updateOffset} * 100 / std::max<uint32_t>(padded, 1)), 1, 99);
        RaiseReport(CAM_CB_UPDATE_PROGRESS, percent, m_updateResent ? kErrorPacket : CAM_ERROR_NONE);
        m_updateResent = 0;
        m_updateResends = 0;
        if (m_updateWritten < padded) {
            const tagYULRESULT result =
                WriteUpdatePacket(m_updateWritten, std::min<uint32_t>(m_updatePacket, padded - m_updateWritten));
            if (result != YUL_SUCCESS) return EndUpdateWithBoard(result);
            return;
        }
        // Every packet is in: the model closes the transfer and the head leaves update mode.
        uint16_t status = 0;
        if (!ReadCameraWord(kParamStatus, &status)) return EndUpdate(CAM_ERROR_BOARD);
        if (!UpdateAllPacketEnd()) return EndUpdate(CAM_ERROR_BOARD);
        // Set before the write, so the head's answer to leaving update mode finds step 4.
        m_updateStep = 4;
        if (!WriteCameraWord(kParamStatus, status & ~kUpdateModeBit)) m_updateStep = 3;
        return;
    }
    case 4: {
        uint16_t status = 0;
        if (!ReadCameraWord(kParamStatus, &status)) return EndUpdate(CAM_ERROR_BOARD);
        if (status & kUpdateModeBit) return EndUpdate(CAM_ERROR_NONE);
        // A finished update is reported as 100 percent and does not pass through EndUpdate,
        // because the mode bit is already clear.
        m_updateStep = 0;
        m_updateBytes.clear();
        RaiseReport(CAM_CB_UPDATE_PROGRESS, 100, CAM_ERROR_NONE);
        return;
    }
    // Step 0 lands here, so notifications outside an update do nothing.
    default: return;
    }
}

// The image length rounded up to even, 12345 to 12346, which is the total that the packets must
// reach.
uint32_t CCameraZeph::PaddedUpdateLength() const {
    return static_cast<uint32_t>(m_updateLength + (m_updateLength & 1));
}
