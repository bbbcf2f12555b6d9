// YulAd: the I/O-control dispatcher and the register handlers.
#include <cstring>

#include "driver/yulad/yulad_device.h"

namespace zeph::driver {

namespace {

using namespace kmdf;

// Minimum input and output lengths the handlers check.
struct Lengths {
    // A code missing from the table below is refused by Dispatch before its switch, so a new case
    // there also needs an entry here.
    uint32_t code;
    // Bytes of input the handler needs; 0 means none. Dispatch pre-reads the first 32 bits only
    // when this is at least 4.
    uint32_t in;
    // Bytes of output the handler writes through Answer, so it must match the size of the type
    // passed there; 0 means the handler returns a bare status.
    uint32_t out;
};
// The LUT entries ask for no output even when reading, because LutData moves the entries through
// an allocated memory block and the request carries only the block's description.
constexpr Lengths kLengths[] = {
    {IOCTL_YULAD_SET_SMPCH, 4, 0},          {IOCTL_YULAD_SET_SAMPLING_CLOCK, 4, 0},
    {IOCTL_YULAD_SET_CK_IN_EX_SEL, 4, 0},   {IOCTL_YULAD_SET_SAMPLING_MODE, 4, 0},
    {IOCTL_YULAD_START_SCAN, 4, 0},         {IOCTL_YULAD_STOP_SCAN, 4, 0},
    {IOCTL_YULAD_SET_ACTIVE_REGION, 4, 0},  {IOCTL_YULAD_SET_BPS, 4, 0},
    {IOCTL_YULAD_SET_SYNCHRONOUS_TIMING, 32, 0}, {IOCTL_YULAD_SET_SYNCHRONOUS_MODE, 4, 0},
    {IOCTL_YULAD_SET_DMA, 4, 0},            {IOCTL_YULAD_SET_LPF, 8, 0},
    {IOCTL_YULAD_SET_GAIN_OFFSET, 16, 0},   {IOCTL_YULAD_ALLOC_MEMORY, 4, sizeof(YULAD_MEMORY_ADDRESS)},
    {IOCTL_YULAD_FREE_MEMORY, sizeof(YULAD_MEMORY_ADDRESS), 0}, {IOCTL_YULAD_WAIT_MESSAGE, 0, 12},
    {IOCTL_YULAD_READ_WORD, 8, 2},          {IOCTL_YULAD_WRITE_WORD, 12, 0},
    {IOCTL_YULAD_READ_DWORD, 8, 4},         {IOCTL_YULAD_WRITE_DWORD, 12, 0},
    {IOCTL_YULAD_ASSIGN_CHANNEL, 8, 0},     {IOCTL_YULAD_PREPARE_TO_SCAN, 16, 0},
    {IOCTL_YULAD_QUERY_DRIVER_INFO, 0, 16}, {IOCTL_YULAD_SET_CALLBACK_CONDITION, 16, 0},
    {IOCTL_YULAD_GET_INFO, 0, 24},          {IOCTL_YULAD_SET_SEND_DATA, 6, 0},
    {IOCTL_YULAD_GET_RECEIVE_DATA, 0, 6},   {IOCTL_YULAD_SET_SEND_STATUS, 8, 0},
    {IOCTL_YULAD_GET_SEND_STATUS, 4, 4},    {IOCTL_YULAD_SET_RECEIVE_STATUS, 8, 0},
    {IOCTL_YULAD_GET_RECEIVE_STATUS, 4, 4}, {IOCTL_YULAD_SET_INTRFACTOR_TO_LOCAL, 2, 0},
    {IOCTL_YULAD_GET_INTRFACTOR_FROM_LOCAL, 0, 2}, {IOCTL_YULAD_SET_LUT_DATA, sizeof(tagYULAD_LUT_BLOCK), 0},
    {IOCTL_YULAD_GET_LUT_DATA, sizeof(tagYULAD_LUT_BLOCK), 0},
};

// Linear search; the returned pointer refers to the constant table and stays valid. A null result
// makes Dispatch answer STATUS_INVALID_DEVICE_REQUEST.
const Lengths* LengthsOf(uint32_t code) {
    for (const Lengths& entry : kLengths) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

// Copies instead of casting, so the input buffer needs no particular alignment for T.
template <typename T>
T InputAs(const RequestPtr& request) {
    // Zeroed first because the copy stops at the shorter of the two sizes: fields beyond a short
    // input read as 0 and nothing past the buffer is touched.
    T value{};
    const auto input = request->Input();
    std::memcpy(&value, input.data(), std::min(sizeof value, input.size()));
    return value;
}

// Completes the request itself with the whole of value, so a caller must return straight after it.
// The output length is not checked here; Dispatch has compared it with the table already.
template <typename T>
NTSTATUS Answer(const RequestPtr& request, const T& value) {
    request->CompleteWithData(&value, sizeof value);
    return STATUS_SUCCESS;
}

// The answer of a camera-link status register for a flag: 0 bit 0 (0/1), 1 bit 1 (2/3), 2 the
// error field (4-7), and on the send side 3 the done bit (8/9).
bool StatusAnswer(uint32_t reg, uint32_t flag, bool send, uint32_t& status) {
    // A false return leaves status unchanged, and the callers turn it into
    // STATUS_INVALID_PARAMETER.
    switch (flag) {
    case 0: status = reg & 1u; return true;
    case 1: status = (reg & 2u) ? 3 : 2; return true;
    // Bits 2-3 hold the error field: a register value of 0x8 gives (8 >> 2) & 3 = 2, so the answer
    // is 6.
    case 2: status = 4 + ((reg >> 2) & 3u); return true;
    case 3:
        if (!send) return false;
        status = (reg & 0x10u) ? 9 : 8;
        return true;
    default: return false;
    }
}

}  // namespace

// Reads skip the code and length checks and are reported as pending. For control codes the order
// of checks decides the status: an unknown code is reported as such even while the registers are
// not mapped.
NTSTATUS YulAdDevice::Dispatch(const RequestPtr& request) {
    if (request->IsRead()) {
        Read(request);
        return STATUS_PENDING;
    }
    const uint32_t code = request->Code();
    const Lengths* lengths = LengthsOf(code);
    if (!lengths) return STATUS_INVALID_DEVICE_REQUEST;
    if (!mapped_) return STATUS_UNSUCCESSFUL;
    if (request->Input().size() < lengths->in || request->OutputLength() < lengths->out) return STATUS_BUFFER_TOO_SMALL;
    // Stays 0 for codes whose minimum input is below 4 bytes; a handler with a 2-byte input has to
    // read it with InputAs itself.
    const uint32_t word = lengths->in >= 4 ? InputAs<uint32_t>(request) : 0;

    switch (code) {
    case IOCTL_YULAD_SET_SMPCH:
        // Kept because AssignChannel overwrites the low four bits of 0x2030 and takes them back
        // from here when its input is 0.
        channelConfig_ = word;
        WB(0x2030, (RB(0x2030) & 0xFFF0) | word);
        return STATUS_SUCCESS;
    case IOCTL_YULAD_SET_SAMPLING_CLOCK:
        // Bit 11 of the clock word is refused when secondConverter_ is set, before the register is
        // written.
        if (secondConverter_ && (word & 0x800)) {
            Debug("YULAD: SetSamplingClock()/Not support SamplingClock.\n");
            return STATUS_INVALID_PARAMETER;
        }
        WB(0x2044, word);
        return STATUS_SUCCESS;
    // The mask clears bits 6-8. The caller's value is not shifted, so it must arrive already
    // placed in those bits.
    case IOCTL_YULAD_SET_CK_IN_EX_SEL: WB(0x2030, (RB(0x2030) & 0xFE3F) | word); return STATUS_SUCCESS;
    case IOCTL_YULAD_SET_SAMPLING_MODE: {
        // The mode is split over two registers: 1 sets bit 22 of 0x1020, 2 sets bit 4 of 0x2030, 3
        // sets both and 0 leaves both clear.
        const uint32_t bit4 = word == 2 || word == 3;
        const uint32_t bit22 = word == 1 || word == 3;
        WB(0x2030, (RB(0x2030) & ~0x10u) | (bit4 << 4));
        Pause(1);
        // Bit 22 is cleared first and set again below if the mode wants it. When kind_ is 1, bit
        // 18 is cleared along with it.
        CB(0x1020, kind_ == 1 ? 0x440000u : 0x400000u);
        if (bit22) SB(0x1020, 0x400000u);
        return STATUS_SUCCESS;
    }
    case IOCTL_YULAD_START_SCAN: return StartScan(word);
    case IOCTL_YULAD_STOP_SCAN: return StopScan(word, request->File());
    case IOCTL_YULAD_SET_ACTIVE_REGION: WB(0x1000, word); return STATUS_SUCCESS;
    // The value goes into the upper half of 0x1004 and the lower half keeps its contents; bits of
    // the value above 15 are shifted out.
    case IOCTL_YULAD_SET_BPS: WB(0x1004, (RB(0x1004) & 0xFFFF) | (word << 16)); return STATUS_SUCCESS;
    case IOCTL_YULAD_SET_SYNCHRONOUS_TIMING: {
        const tagYULAD_SYNCHRONOUS_TIMING timing = InputAs<tagYULAD_SYNCHRONOUS_TIMING>(request);
        const uint32_t* w = timing.value;
        // Only kind_ 1 gets the timing written to the registers here; for the others it is merely
        // remembered in timing_ and lineLength_. Elements 0 and 2 are used in neither case.
        if (kind_ == 1) {
            WB(0x2014, w[1]);
            WB(0x201C, w[3]);
            WB(0x2020, w[4]);
            // Bit 12 belongs to IOCTL_YULAD_SET_SYNCHRONOUS_MODE and has to survive a change of
            // timing.
            WB(0x2024, (RB(0x2024) & 0x1000) | w[5]);
            WB(0x2028, w[6]);
            WB(0x202C, w[7]);
        } else {
            timing_ = {w[1], w[3], w[4], w[5], w[6]};
            lineLength_ = w[7];
        }
        return STATUS_SUCCESS;
    }
    case IOCTL_YULAD_SET_SYNCHRONOUS_MODE:
        // Only 0 and 4 are valid; they clear and set bit 12 of 0x2024, and every other value is
        // refused with the register untouched.
        if (word == 0) {
            CB(0x2024, 0x1000);
        } else if (word == 4) {
            SB(0x2024, 0x1000);
        } else {
            return STATUS_INVALID_PARAMETER;
        }
        return STATUS_SUCCESS;
    case IOCTL_YULAD_SET_DMA:
        transferMode_ = word;
        // A failed flush is only logged: the new transfer mode is already stored, and the caller
        // still gets success.
        if (!NT_SUCCESS(FlushFileObjectSpecificRequests(request->File(), false))) {
            Debug("Error: SetDma / FlushFileObjectSpecificRequests\n");
        }
        return STATUS_SUCCESS;
    case IOCTL_YULAD_SET_LPF: {
        const auto record = InputAs<tagYULAD_LOW_PASS_FILTER>(request);
        return SetLpf(record.channel, record.cutOffHz);
    }
    case IOCTL_YULAD_SET_GAIN_OFFSET: return SetGainOffset(InputAs<tagYULAD_GAIN_OFFSET>(request));
    case IOCTL_YULAD_ALLOC_MEMORY: return AllocMemory(request);
    case IOCTL_YULAD_FREE_MEMORY: return FreeMemory(request);
    case IOCTL_YULAD_WAIT_MESSAGE: return WaitMessage(request);
    case IOCTL_YULAD_READ_WORD:
    case IOCTL_YULAD_WRITE_WORD:
    case IOCTL_YULAD_READ_DWORD:
    case IOCTL_YULAD_WRITE_DWORD: return RegisterAccess(request);
    case IOCTL_YULAD_ASSIGN_CHANNEL: {
        const auto record = InputAs<tagYULAD_ASSIGN_CHANNEL>(request);
        return AssignChannel(record.input, record.channel);
    }
    case IOCTL_YULAD_PREPARE_TO_SCAN: return PrepareToScan(InputAs<tagYULAD_PREPARE_TO_SCAN>(request));
    case IOCTL_YULAD_QUERY_DRIVER_INFO: {
        uint32_t words[4];
        // The low byte of 0x2050 lands in bits 24-31 and the low 16 bits of 0x2054 in bits 8-23: 2
        // and 0x0103 give 0x02010300.
        words[0] = (RB(0x2050) << 24) | ((RB(0x2054) * 256) & 0xFFFFFF);
        words[1] = RB(0x103C) << 8;
        words[2] = RP(0x44);
        words[3] = RP(0x40);
        return Answer(request, words);
    }
    case IOCTL_YULAD_SET_CALLBACK_CONDITION:
        return SetCallbackCondition(InputAs<tagYULAD_CALLBACK_CONDITION>(request));
    case IOCTL_YULAD_GET_INFO: {
        const uint8_t zeros[24] = {};
        return Answer(request, zeros);
    }
    case IOCTL_YULAD_SET_SEND_DATA: {
        const auto data = InputAs<tagYULAD_SEND_DATA>(request);
        WB(0x2108, data.number);
        // The index takes the upper 16 bits and the value the lower: index 2 with value 5 is
        // written as 0x00020005.
        WB(0x210C, (uint32_t(data.index) << 16) | data.value);
        return STATUS_SUCCESS;
    }
    case IOCTL_YULAD_GET_RECEIVE_DATA: {
        const uint32_t first = RB(0x2118);
        const uint32_t second = RB(0x211C);
        // The second register is unpacked in the same layout as the send side uses, upper half
        // first, so the three words come out as number, index and value.
        const uint16_t out[3] = {static_cast<uint16_t>(first), static_cast<uint16_t>(second >> 16),
                                 static_cast<uint16_t>(second)};
        return Answer(request, out);
    }
    case IOCTL_YULAD_SET_SEND_STATUS: {
        const auto set = InputAs<tagYULAD_STATUS_SET>(request);
        // Only flags 0 and 3 can be set on the send side; flags 1 and 2 can be queried through
        // StatusAnswer but are refused here.
        if (set.flag == 0 && set.value == 0) {
            CB(0x2104, 1);
        } else if (set.flag == 0 && set.value == 1) {
            SB(0x2104, 1);
        } else if (set.flag == 3) {
            if (set.value == 8) {
                CB(0x2104, 0x10);
            } else {
                SB(0x2104, 0x10);
            }
        } else {
            Debug("SetSendStatus / STATUS_INVALID_PARAMETER.\n");
            return STATUS_INVALID_PARAMETER;
        }
        return STATUS_SUCCESS;
    }
    case IOCTL_YULAD_GET_SEND_STATUS: {
        uint32_t status = 0;
        if (!StatusAnswer(RB(0x2104), word, true, status)) return STATUS_INVALID_PARAMETER;
        return Answer(request, status);
    }
    case IOCTL_YULAD_SET_RECEIVE_STATUS: {
        const auto set = InputAs<tagYULAD_STATUS_SET>(request);
        // Flags 0 to 2 accept the same values that StatusAnswer reports for them, so a status that
        // was read can be written back unchanged.
        switch (set.flag) {
        case 0:
            if (set.value > 1) {
                Debug("Error: SetReceiveStatus /ID_STS_TXRDY: Invalid Parameter.\n");
                return STATUS_INVALID_PARAMETER;
            }
            set.value ? SB(0x2114, 1) : CB(0x2114, 1);
            return STATUS_SUCCESS;
        case 1:
            if (set.value != 2 && set.value != 3) {
                Debug("Error: SetReceiveStatus / ID_STS_TXDN: Invalid Parameter.\n");
                return STATUS_INVALID_PARAMETER;
            }
            set.value == 3 ? SB(0x2114, 2) : CB(0x2114, 2);
            return STATUS_SUCCESS;
        case 2:
            if (set.value < 4 || set.value > 7) {
                Debug("Error: SetReceiveStatus / ID_STS_TXER: Invalid Parameter.\n");
                return STATUS_INVALID_PARAMETER;
            }
            // The values 4-7 become 0-3 in bits 2-3, with the other bits kept: 6 is written as (6
            // - 4) << 2 = 0x8.
            WB(0x2114, (RB(0x2114) & ~0xCu) | ((set.value - 4) << 2));
            return STATUS_SUCCESS;
        default: Debug("Error: SetReceiveStatus / Invalid Parameter.\n"); return STATUS_INVALID_PARAMETER;
        }
    }
    case IOCTL_YULAD_GET_RECEIVE_STATUS: {
        uint32_t status = 0;
        if (!StatusAnswer(RB(0x2114), word, false, status)) {
            Debug("Error: GetReceiveStatus / Invalid Parameter\n");
            return STATUS_INVALID_PARAMETER;
        }
        return Answer(request, status);
    }
    case IOCTL_YULAD_SET_INTRFACTOR_TO_LOCAL: WB(0x2100, InputAs<uint16_t>(request)); return STATUS_SUCCESS;
    case IOCTL_YULAD_GET_INTRFACTOR_FROM_LOCAL: {
        const uint16_t value = static_cast<uint16_t>(RB(0x2110));
        return Answer(request, value);
    }
    case IOCTL_YULAD_SET_LUT_DATA: return LutData(request, true);
    case IOCTL_YULAD_GET_LUT_DATA: return LutData(request, false);
    default: return STATUS_INVALID_DEVICE_REQUEST;
    }
}

// Serves all four read and write codes; direction and width come from the request's code, while
// the input record has one layout for all of them.
NTSTATUS YulAdDevice::RegisterAccess(const RequestPtr& request) {
    const uint32_t code = request->Code();
    const bool write = code == IOCTL_YULAD_WRITE_WORD || code == IOCTL_YULAD_WRITE_DWORD;
    const bool word = code == IOCTL_YULAD_READ_WORD || code == IOCTL_YULAD_WRITE_WORD;
    const auto access = InputAs<tagYULAD_REGISTER_ACCESS>(request);
    // 16-bit access exists for space 0 only. The 32-bit codes also reach the bridge space.
    if (word && access.space != 0) {
        Debug("YULAD: %s()/This space not support.\n", write ? "WriteWord" : "ReadWord");
        return STATUS_UNSUCCESSFUL;
    }
    if (access.space != SimPciBoard::kBoardSpace && access.space != SimPciBoard::kBridgeSpace) {
        Debug("YULAD: %s()/This space not support.\n", write ? "WriteDword" : "ReadDword");
        return write ? STATUS_UNSUCCESSFUL : STATUS_INVALID_PARAMETER;
    }
    // A word access is rounded down to the register that contains it, while an unaligned 32-bit
    // access fails the check below. That check adds in 64 bits, since 0xFFFFFFFC + 4 would wrap to
    // 0 in 32 bits and pass.
    const uint32_t offset = word ? access.offset & ~3u : access.offset;
    // Whole 32-bit registers inside the window only, checked before any access.
    if (offset % 4 != 0 || uint64_t(offset) + 4 > board_.WindowBytes(access.space)) return STATUS_INVALID_PARAMETER;
    if (write) {
        board_.Write(access.space, offset, access.value);
        return STATUS_SUCCESS;
    }
    const uint32_t value = board_.Read(access.space, offset);
    if (word) {
        // A nonzero offset within the register selects the upper half: with 0x12345678 at 0x1000,
        // offset 0x1002 gives 0x1234 and offset 0x1000 gives 0x5678.
        const uint16_t half = static_cast<uint16_t>((access.offset & 3u) ? value >> 16 : value);
        return Answer(request, half);
    }
    return Answer(request, value);
}

// Kind 0 computes a 12-bit gain code, kinds 1 and 2 an offset code; both go out through the select
// register 0x2000 followed by the data register 0x2004. The arithmetic is done in 64 bits so the
// products cannot overflow.
NTSTATUS YulAdDevice::SetGainOffset(const tagYULAD_GAIN_OFFSET& record) {
    const int64_t a = record.value;
    const int64_t b = record.gainCentiDb;
    uint32_t select = 0;
    uint32_t code = 0;
    if (record.kind == 0) {
        select = record.channel;
        // A gain of 0 gives 11665408 / 45696 = 255, and 1000 gives 52625408 / 45696 = 1151.
        int64_t value = (b * 40960 + 0xB20000) / 45696;
        // With the second converter the code is inversely proportional to record.value: 200 gives
        // 2048. Zero and negative values count as 1, which avoids dividing by zero and ends at the
        // 4095 limit.
        if (secondConverter_) value = 409600 / (a > 0 ? a : 1);
        code = (value < 0 || value > 4095) ? 4095u : static_cast<uint32_t>(value);
    } else if (record.kind == 1 || record.kind == 2) {
        select = record.channel + 8;
        // Moves the value one step towards zero, so -1, 0 and 1 all produce code 0.
        const int64_t stepped = a > 0 ? a - 1 : a < 0 ? a + 1 : 0;
        const int64_t g = stepped * 2048 / 10000;
        if (stepped > 0) {
            // The sign is inverted and the result kept as 12-bit two's complement: 5001 gives g =
            // 1024 and code -1025 & 0xFFF = 0xBFF, while -5001 gives 0x400.
            code = static_cast<uint32_t>(-g - 1) & 0xFFF;
        } else if (stepped < 0) {
            code = static_cast<uint32_t>(-g) & 0xFFF;
        }
        // Kinds 1 and 2 share the same arithmetic and channel selection; bit 12 is what tells them
        // apart.
        if (record.kind == 1) code |= 0x1000;
    }
    Pause(25);
    WB(0x2000, select);
    Pause(25);
    WB(0x2004, code);
    // A gain is read back and written once more if either register differs. The second write is
    // not checked again, and success is returned in any case.
    if (record.kind == 0) {
        Pause(25);
        const uint32_t readSelect = RB(0x2000);
        Pause(25);
        const uint32_t readCode = RB(0x2004);
        if (readSelect != select || readCode != code) {
            Pause(25);
            WB(0x2000, select);
            Pause(25);
            WB(0x2004, code);
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS YulAdDevice::SetLpf(uint32_t channel, uint32_t frequency) {
    // The present divider is carried over, because 0x2008 is written as a whole and only the
    // lowest cut-off range computes a new one.
    uint32_t divider = RB(0x2008) & 0xFF;
    // Code 4 stands when no branch below picks another: up to 5000000 without the second
    // converter, and from 250001 to 500000 with it.
    uint32_t code = 4;
    if (!secondConverter_) {
        CB(0x2030, 0x200);
        if (frequency > 10000000) {
            code = 1;
        } else if (frequency > 5000000) {
            code = 2;
        }
    } else if (frequency <= 250000) {
        // A cut-off of 0 has no divider: refused rather than divided by.
        if (frequency == 0) return STATUS_INVALID_PARAMETER;
        SB(0x2030, 0x200);
        // 100000 gives 14 - 1 = 13. The quotient is at least 5 in this branch, so the subtraction
        // cannot wrap; the result is then held to 5-255 to fit its byte.
        divider = 1414214u / frequency - 1;
        if (divider <= 4) divider = 5;
        if (divider > 255) divider = 255;
        code = 8;
    } else if (frequency > 1000000) {
        code = 1;
    } else if (frequency > 500000) {
        code = 2;
    }
    // The divider takes bits 0-7, the code bits 8-11 and the channel the bits from 12 up: 13, 8
    // and 2 make 0x280D.
    WB(0x2008, divider | (code << 8) | (channel << 12));
    return STATUS_SUCCESS;
}

NTSTATUS YulAdDevice::AssignChannel(uint32_t input, uint32_t channel) {
    // Input 0 ends the assignment: the enable bit is cleared and the low bits of 0x2030 return to
    // the configuration last set with IOCTL_YULAD_SET_SMPCH.
    if (input == 0) {
        CB(0x2048, 1);
        WB(0x2030, (RB(0x2030) & ~0xFu) | (channelConfig_ & 0xF));
        return STATUS_SUCCESS;
    }
    WB(0x2030, (RB(0x2030) & ~0xFu) | 8u);
    // Channels outside 1-6 become code 0. Input 1 keeps its code in bits 1-3 of 0x2048 and input 2
    // in bits 4-6, so channel 5 on input 2 is stored as 0x50.
    const uint32_t code = channel >= 1 && channel <= 6 ? channel : 0;
    if (input == 1) {
        WB(0x2048, (RB(0x2048) & ~0xEu) | (code << 1));
    } else if (input == 2) {
        WB(0x2048, (RB(0x2048) & ~0x70u) | (code << 4));
    } else {
        return STATUS_UNSUCCESSFUL;
    }
    // The enable bit is set last, once the new routing is in the register.
    SB(0x2048, 1);
    return STATUS_SUCCESS;
}

NTSTATUS YulAdDevice::LutData(const RequestPtr& request, bool write) {
    const auto block = InputAs<tagYULAD_LUT_BLOCK>(request);
    const char* name = write ? "SetLUTData" : "GetLUTData";
    // Held until the copy is finished, because the block found here and its memory are used
    // throughout the loop.
    std::lock_guard lock(memoryLock_);
    MemoryBlock* found = FindBlockLocked(block.address);
    if (!found || block.length > found->bytes) {
        if (write) Debug("Error: SetLUTData()/UmdAddress error.\n");
        return STATUS_INVALID_PARAMETER;
    }
    // Table and length are checked before the window is touched: nothing is half written.
    if (block.table > 3 || block.length > YULAD_LUT_MAX_BYTES) {
        Debug("Error: %s / Invalid Parameter\n", name);
        return STATUS_INVALID_PARAMETER;
    }
    // 0x2200 stays 0 while the table is accessed and returns to 1 at the end. There is no exit in
    // between, and a new one would have to restore it.
    WB(0x2200, 0);
    Pause(100);
    WB(0x2204, block.table);
    WB(0x2208, 0);
    uint8_t* memory = found->system;
    // Entries are 16 bits wide, so an odd last byte of length is ignored.
    for (uint32_t j = 0; j < block.length / 2; ++j) {
        // The window at 0x2800 shows 512 entries at a time and 0x2208 selects the page. Entry 513
        // is on page 1 at 0x2804; page 0 was selected before the loop.
        if (j > 0 && j % 512 == 0) WB(0x2208, j / 512);
        const uint32_t reg = 0x2800 + 4 * (j % 512);
        if (write) {
            uint16_t entry = 0;
            std::memcpy(&entry, memory + 2 * j, 2);
            WB(reg, entry);
        } else {
            // Only the low 12 bits of an entry are returned; the rest is cleared in memory.
            const uint16_t entry = static_cast<uint16_t>(RB(reg) & 0x0FFF);
            std::memcpy(memory + 2 * j, &entry, 2);
        }
    }
    WB(0x2200, 1);
    return STATUS_SUCCESS;
}

}  // namespace zeph::driver
