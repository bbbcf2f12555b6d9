// The real camera board: camera parameters word by word, camera tables and camera instructions.
#include <chrono>
#include <cstring>
#include <thread>

#include "board/boards/camera_board_glid.h"
#include "board/boards/camera_board_tables.h"
#include "board/boards/command_lock.h"
#include "platform/ticks.h"

namespace {

// Pauses of an instruction: before the first poll, between polls and before the mutex goes.
constexpr auto kInstructionSettle = std::chrono::microseconds(500);
// With the default bound of 100000 microseconds, this pause allows about 500 polls at most before
// InstructCamera gives up.
constexpr auto kInstructionPollPause = std::chrono::microseconds(200);
constexpr auto kInstructionRelease = std::chrono::microseconds(70);

// The words of one parameter call: whole words from `firstIndex`, whose 16-bit indexes must not wrap.
tagYULRESULT CheckWordRange(int32_t bytes, const void* words, uint16_t firstIndex) {
    if (bytes < 0) return YUL_INVALID_ARG;
    // An odd last byte is dropped: 5 bytes make 2 words. A null pointer is therefore refused only
    // when at least one whole word is to be moved.
    const int32_t count = bytes / 2;
    if (count > 0 && !words) return YUL_INVALID_ARG;
    // The sum is taken in 32 bits so that it can pass 0xFFFF. From 0xFFFE, 2 words give 0x10000
    // and fit, the last one at 0xFFFF; 3 words give 0x10001 and are refused.
    if (int32_t(firstIndex) + count > 0x10000) return YUL_INVALID_ARG;
    return YUL_SUCCESS;
}

// Whole seconds and the remainder apart: counter × 10^6 overflows after a few hours of uptime.
int64_t MicrosecondsNow() {
    const int64_t counter = platform::performanceCounter();
    const int64_t frequency = platform::performanceFrequency();
    // At 10000000 ticks per second, a counter of 25000000 gives 2 x 1000000 plus 5000000 x 1000000
    // / 10000000, which is 2500000 microseconds.
    return counter / frequency * 1000000 + counter % frequency * 1000000 / frequency;
}

}  // namespace

// ---------------------------------------------------------------- single requests

tagYULRESULT CCameraBoardGlid::SetStatus(uint32_t code, uint32_t flag, uint32_t value) {
    const tagYULAD_STATUS_SET record{flag, value};
    return SendIoControl(code, &record, sizeof record) ? YUL_SUCCESS : RefusalResult();
}

// The status is zeroed before the request, so an answer from an earlier poll can't be taken for
// this one when the driver refuses.
tagYULRESULT CCameraBoardGlid::GetStatus(uint32_t code, uint32_t flag, uint32_t* status) {
    *status = 0;
    return SendIoControl(code, &flag, sizeof flag, status, sizeof *status) ? YUL_SUCCESS : RefusalResult();
}

tagYULRESULT CCameraBoardGlid::SendCommandWord(uint16_t word) {
    return SendIoControl(IOCTL_YULAD_SET_INTRFACTOR_TO_LOCAL, &word, sizeof word) ? YUL_SUCCESS : RefusalResult();
}

// Reads with the same request as HookCallback and throws the code away. The request's own result
// is ignored because the callers are already returning an error.
void CCameraBoardGlid::DropPendingCode() {
    uint16_t code = 0;
    SendIoControl(IOCTL_YULAD_GET_INTRFACTOR_FROM_LOCAL, nullptr, 0, &code, sizeof code);
}

// A time-out of zero or less becomes 0. Without this, -1 would turn into 0xFFFFFFFF and the wait
// would have practically no bound.
bool CCameraBoardGlid::WaitAcknowledge(platform::Event& event, int32_t timeoutMs) {
    return platform::waitForSingleObject(event, static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 0)) ==
           platform::kWaitObject0;
}

// ---------------------------------------------------------------- offline words

tagYULRESULT CCameraBoardGlid::KeepWords(const uint16_t* words, int32_t bytes) {
    // Each call replaces all the words kept before; parameter number and index play no part. 5
    // bytes keep 2 words, and 0 bytes empty the store, after which ReadKeptWords fails.
    if (bytes < 0 || (bytes >= 2 && !words)) return YUL_INVALID_ARG;
    // The store has its own mutex because ReleaseCameraResources clears it without holding the
    // command mutex.
    std::lock_guard lock(m_keptMutex);
    m_keptWords.assign(words, words + bytes / 2);
    return YUL_SUCCESS;
}

tagYULRESULT CCameraBoardGlid::ReadKeptWords(uint16_t* out, int32_t* bytes) {
    std::lock_guard lock(m_keptMutex);
    // A request for more than is kept fails as a whole instead of being filled in part: with 3
    // words kept, 6 bytes succeed and 8 fail.
    if (m_keptWords.empty() || *bytes < 0 || size_t(*bytes) > m_keptWords.size() * 2) return YUL_FAILED;
    const int32_t words = *bytes / 2;
    if (words > 0 && !out) return YUL_INVALID_ARG;
    std::memcpy(out, m_keptWords.data(), size_t(words) * 2);
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- word steps

// One word over the camera link: the send record, the request flag, the read or write command,
// and the camera's acknowledge within the time-out.
tagYULRESULT CCameraBoardGlid::SendWordStep(const tagYULAD_SEND_DATA& data, int commandIndex, platform::Event& done,
                                            std::atomic<int32_t>& waiting, int32_t timeoutMs, bool readBack) {
    // The record goes to the driver before the command word, since the command carries only its
    // code; number, index and value are in the record.
    if (!SendIoControl(IOCTL_YULAD_SET_SEND_DATA, &data, sizeof data)) return RefusalResult();
    tagYULRESULT result = SetStatus(IOCTL_YULAD_SET_SEND_STATUS, 0, 1);
    if (result != YUL_SUCCESS) return result;
    // The flag goes up before the command so that the acknowledge finds it.
    done.reset();
    // The event was reset just before, so a signal left by an earlier word can't pass for this
    // one. HookCallback sets the event only while this flag is nonzero.
    waiting = 1;
    // A refused command returns with the flag still up; WriteWords and ReadWords lower it after
    // their loops.
    if ((result = SendCommandWord(CommandWord(commandIndex))) != YUL_SUCCESS) return result;
    const bool acknowledged = WaitAcknowledge(done, timeoutMs);
    waiting = 0;
    if (!acknowledged) {
        // Only calls without a first index ask for this. For the indexed ones the code stays with
        // the driver after a time-out.
        if (readBack) DropPendingCode();
        return YUL_TIMEOUT;
    }
    return YUL_SUCCESS;
}

// Sends the words one at a time, each with its own acknowledge and status checks. The first
// failure ends the call, and words already accepted stay in the camera. The time-out applies to
// each word, so a long block can take many times that value.
tagYULRESULT CCameraBoardGlid::WriteWords(uint32_t number, const uint16_t* words, int32_t bytes, uint16_t firstIndex,
                                          bool readBack) {
    if (const tagYULRESULT range = CheckWordRange(bytes, words, firstIndex); range != YUL_SUCCESS) return range;
    if (!m_setDone) return YUL_NOT_READY;
    const int32_t count = bytes / 2;

    tagYULRESULT result = YUL_SUCCESS;
    for (int32_t i = 0; i < count && result == YUL_SUCCESS; ++i) {
        // The index counts on from firstIndex: with 0x10, the third word goes to 0x12.
        // CheckWordRange has made sure that the cast cuts nothing off.
        const tagYULAD_SEND_DATA data{static_cast<uint16_t>(number), static_cast<uint16_t>(firstIndex + i), words[i]};
        if ((result = SendWordStep(data, kWriteCommandIndex, *m_setDone, m_writeWaiting, m_timeOut.Ms(),
                                   readBack)) != YUL_SUCCESS) {
            break;
        }
        uint32_t status = 0;
        // The acknowledge alone doesn't mean the word was taken. Flag 1 tells whether it was
        // accepted, otherwise YUL_FAILED; flag 2 tells whether the camera found an error in it,
        // which becomes YUL_INVALID_ARG and ends the loop through its condition.
        if ((result = GetStatus(IOCTL_YULAD_GET_SEND_STATUS, 1, &status)) != YUL_SUCCESS) break;
        if (status != YULAD_SEND_ACCEPTED) {
            result = YUL_FAILED;
            break;
        }
        if ((result = GetStatus(IOCTL_YULAD_GET_SEND_STATUS, 2, &status)) != YUL_SUCCESS) break;
        if (status != YULAD_SEND_NO_ERROR) result = YUL_INVALID_ARG;
    }
    // Covers every way out of the loop, including a refused command that left the flag up.
    m_writeWaiting = 0;
    return result;
}

// Requests and fetches one word at a time. *bytes changes only when all words arrived: 5 requested
// bytes give 2 words and come back as 4. After a failure *bytes is as before, though out may
// already hold the first words.
tagYULRESULT CCameraBoardGlid::ReadWords(uint32_t number, uint16_t* out, int32_t* bytes, uint16_t firstIndex,
                                         bool readBack) {
    if (const tagYULRESULT range = CheckWordRange(*bytes, out, firstIndex); range != YUL_SUCCESS) return range;
    if (!m_getDone) return YUL_NOT_READY;
    const int32_t count = *bytes / 2;

    tagYULRESULT result = YUL_SUCCESS;
    int32_t read = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t index = static_cast<uint16_t>(firstIndex + i);
        // A read uses the same send record as a write, with 0 in the value field; the command
        // index makes it a read.
        const tagYULAD_SEND_DATA request{static_cast<uint16_t>(number), index, 0};
        if ((result = SendWordStep(request, kReadCommandIndex, *m_getDone, m_readWaiting, m_timeOut.Ms(),
                                   readBack)) != YUL_SUCCESS) {
            break;
        }
        uint32_t status = 0;
        if ((result = GetStatus(IOCTL_YULAD_GET_RECEIVE_STATUS, 0, &status)) != YUL_SUCCESS) break;
        // The acknowledge only says that the camera has answered. The word is fetched only when
        // the receive status reports data.
        if (status != YULAD_RECEIVE_DATA) {
            result = YUL_FAILED;
            break;
        }
        tagYULAD_RECEIVE_DATA answer{};
        if (!SendIoControl(IOCTL_YULAD_GET_RECEIVE_DATA, nullptr, 0, &answer, sizeof answer)) {
            result = RefusalResult();
            break;
        }
        // The camera echoes the number and index it answers; anything else is not this word.
        if (answer.number != static_cast<uint16_t>(number) || answer.index != index) {
            Log("GetCameraParameter: answer %u/%u for %u/%u", answer.number, answer.index, number, index);
            result = YUL_IO_ERROR;
            break;
        }
        out[i] = answer.value;
        ++read;
        // Clears the receive status once the word is stored, so the check for the next word
        // doesn't see this one's. If clearing fails, the whole read fails even though the word is
        // in out.
        if ((result = SetStatus(IOCTL_YULAD_SET_RECEIVE_STATUS, 0, 0)) != YUL_SUCCESS) break;
    }
    m_readWaiting = 0;
    if (result == YUL_SUCCESS) *bytes = read * 2;
    return result;
}

// ---------------------------------------------------------------- camera tables

tagYULRESULT CCameraBoardGlid::WriteTable(uint32_t table, const uint16_t* words, int32_t bytes) {
    if (bytes < 0 || uint32_t(bytes) > YULAD_LUT_MAX_BYTES) return YUL_INVALID_ARG;  // never cut silently
    // An empty table is a success without a request, so words may be null in that case.
    if (bytes == 0) return YUL_SUCCESS;
    if (!words) return YUL_INVALID_ARG;
    void* block = nullptr;
    // The driver gets the address of this block, not of the caller's array. The block is freed
    // right after the request whether it succeeded or not, so the driver must be done with it when
    // SendIoControl returns.
    if (AllocateMemory(&block, bytes) != YUL_SUCCESS) return YUL_NO_RESOURCES;
    std::memcpy(block, words, size_t(bytes));
    const tagYULAD_LUT_BLOCK record{table, reinterpret_cast<uintptr_t>(block), static_cast<uint32_t>(bytes)};
    const tagYULRESULT result =
        SendIoControl(IOCTL_YULAD_SET_LUT_DATA, &record, sizeof record) ? YUL_SUCCESS : RefusalResult();
    FreeMemory(block);
    return result;
}

// Asks for the full byte count but hands out whole words: 7 bytes requested copy 6 and set *bytes
// to 6. If the driver refuses, out and *bytes stay as they were.
tagYULRESULT CCameraBoardGlid::ReadTable(uint32_t table, uint16_t* out, int32_t* bytes) {
    const int32_t count = *bytes;
    if (count < 0 || uint32_t(count) > YULAD_LUT_MAX_BYTES) return YUL_INVALID_ARG;  // never cut silently
    if (count == 0) return YUL_SUCCESS;
    if (count >= 2 && !out) return YUL_INVALID_ARG;
    void* block = nullptr;
    if (AllocateMemory(&block, count) != YUL_SUCCESS) return YUL_NO_RESOURCES;
    const tagYULAD_LUT_BLOCK record{table, reinterpret_cast<uintptr_t>(block), static_cast<uint32_t>(count)};
    tagYULRESULT result = YUL_SUCCESS;
    // No output buffer is passed, because the table arrives in the block whose address is in the
    // record.
    if (SendIoControl(IOCTL_YULAD_GET_LUT_DATA, &record, sizeof record)) {
        const int32_t words = count / 2;
        std::memcpy(out, block, size_t(words) * 2);
        *bytes = words * 2;
    } else {
        result = RefusalResult();
    }
    FreeMemory(block);
    return result;
}

// ---------------------------------------------------------------- parameter slots

tagYULRESULT CCameraBoardGlid::SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes) {
    Log("SetCameraParameter(%ld, %ld, %ld)", static_cast<long>(LogNumber(this)), static_cast<long>(id),
        static_cast<long>(bytes));
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    if (!lock) return YUL_IO_ERROR;
    // Offline comes before the lookup of the id, so any id is accepted and the words are only kept
    // in memory.
    if (m_offline) return KeepWords(words, bytes);
    uint32_t number = 0;
    bool table = false;
    // The second argument is true for writing and false in the read calls. The lookup fills in the
    // number to use and whether it names a table, which goes over as one block instead of word by
    // word.
    if (!ParameterTarget(id, true, number, table)) return YUL_INVALID_ARG;
    if (table) return WriteTable(number, words, bytes);
    return WriteWords(number, words, bytes, 0, true);
}

// The variant with a first index takes single parameters only: a table id is refused because
// WriteTable has no start position.
tagYULRESULT CCameraBoardGlid::SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes,
                                              uint16_t firstIndex) {
    Log("SetCameraParameter(%ld, %ld, %ld, 0x%04X)", static_cast<long>(LogNumber(this)), static_cast<long>(id),
        static_cast<long>(bytes), firstIndex);
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    if (!lock) return YUL_IO_ERROR;
    if (m_offline) return KeepWords(words, bytes);
    uint32_t number = 0;
    bool table = false;
    if (!ParameterTarget(id, true, number, table) || table) return YUL_INVALID_ARG;
    return WriteWords(number, words, bytes, firstIndex, false);
}

// Takes the parameter number as given, without the lookup, so it can't reach a table.
tagYULRESULT CCameraBoardGlid::SetCameraParam(uint32_t number, const uint16_t* words, int32_t bytes) {
    Log("SetCameraParameter(%ld, %ld, %ld)", static_cast<long>(LogNumber(this)), static_cast<long>(number),
        static_cast<long>(bytes));
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    if (!lock) return YUL_IO_ERROR;
    if (m_offline) return KeepWords(words, bytes);
    // Without this check the cast in WriteWords would turn 0x10000 into parameter 0.
    if (number > 0xFFFF) return YUL_INVALID_ARG;  // the send record carries 16 bits
    return WriteWords(number, words, bytes, 0, true);
}

tagYULRESULT CCameraBoardGlid::GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes) {
    Log("GetCameraParameter(%ld, %ld, %ld)", static_cast<long>(LogNumber(this)), static_cast<long>(id),
        static_cast<long>(bytes ? *bytes : 0));
    // Checked before the lock because each path below reads *bytes. The log line above allows for
    // null and prints 0.
    if (!bytes) return YUL_INVALID_ARG;
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    if (!lock) return YUL_IO_ERROR;
    if (m_offline) return ReadKeptWords(out, bytes);
    uint32_t number = 0;
    bool table = false;
    if (!ParameterTarget(id, false, number, table)) return YUL_INVALID_ARG;
    if (table) return ReadTable(number, out, bytes);
    return ReadWords(number, out, bytes, 0, true);
}

// Like the indexed write, this refuses tables and leaves a pending code alone after a time-out.
tagYULRESULT CCameraBoardGlid::GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes, uint16_t firstIndex) {
    Log("GetCameraParameter(%ld, %ld, %ld, 0x%04X)", static_cast<long>(LogNumber(this)), static_cast<long>(id),
        static_cast<long>(bytes ? *bytes : 0), firstIndex);
    if (!bytes) return YUL_INVALID_ARG;
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    if (!lock) return YUL_IO_ERROR;
    if (m_offline) return ReadKeptWords(out, bytes);
    uint32_t number = 0;
    bool table = false;
    if (!ParameterTarget(id, false, number, table) || table) return YUL_INVALID_ARG;
    return ReadWords(number, out, bytes, firstIndex, false);
}

tagYULRESULT CCameraBoardGlid::GetCameraParam(uint32_t number, uint16_t* out, int32_t* bytes) {
    Log("GetCameraParameter(%ld, %ld, %ld)", static_cast<long>(LogNumber(this)), static_cast<long>(number),
        static_cast<long>(bytes ? *bytes : 0));
    if (!bytes) return YUL_INVALID_ARG;
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    if (!lock) return YUL_IO_ERROR;
    if (m_offline) return ReadKeptWords(out, bytes);
    // The same 16-bit limit as for writing. ReadWords also compares the echoed number after the
    // same cast, so a larger number would match the wrong parameter.
    if (number > 0xFFFF) return YUL_INVALID_ARG;
    return ReadWords(number, out, bytes, 0, true);
}

// Reads parameter 1, then writes zero to it. The mutex is held across both steps so that no other
// locked camera call comes between them; the nested calls lock it again, which works because it is
// recursive.
tagYULRESULT CCameraBoardGlid::GetCameraError(int32_t* error) {
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    // Without the mutex nothing is read, so nothing may be cleared either.
    if (!lock) return YUL_IO_ERROR;
    uint16_t word = 0;
    int32_t bytes = 2;
    // An error that could not be read is left in the camera rather than cleared unseen.
    const tagYULRESULT read = GetCameraParam(tagE_PRMID{1}, &word, &bytes);
    if (read != YUL_SUCCESS) return read;
    // Null is allowed and still clears the error. The value is stored before the clearing, so the
    // caller has it even when the result reports that the clearing failed.
    if (error) *error = word;
    const uint16_t zero = 0;
    return SetCameraParam(tagE_PRMID{1}, &zero, 2);
}

// ---------------------------------------------------------------- instructions

tagYULRESULT CCameraBoardGlid::InstructCamera(tagE_INSID id) {
    Log("InstructCamera(%d, %d)", LogNumber(this), id);
    // Offline succeeds before the id is checked, so an id out of range is not reported there.
    if (m_offline) return YUL_SUCCESS;
    if (id < kFirstInstructionId || id > kLastInstructionId) return YUL_INVALID_ARG;
    BoardCommandLock lock(m_commandMutex, m_commandMutexBoundMs);
    if (!lock) return YUL_IO_ERROR;

    // Marks flag 3 busy before the command goes out. The poll reads the same flag, and a finished
    // state left by the previous instruction would otherwise end it at once.
    tagYULRESULT result = SetStatus(IOCTL_YULAD_SET_SEND_STATUS, 3, YULAD_SEND_BUSY);
    if (result == YUL_SUCCESS) result = SendCommandWord(CommandWord(id));
    if (result == YUL_SUCCESS) {
        // The camera takes a moment to raise its busy bit; then poll it with short pauses, bounded.
        std::this_thread::sleep_for(kInstructionSettle);
        // The bound starts after the settling pause, so the pause takes nothing away from the
        // polling time.
        const int64_t deadline = MicrosecondsNow() + m_instructionBoundUs;
        uint32_t answer = YULAD_SEND_BUSY;
        for (;;) {
            const tagYULRESULT polled = GetStatus(IOCTL_YULAD_GET_SEND_STATUS, 3, &answer);
            // The clock is read after the poll, so an answer that comes in just past the deadline
            // still counts and only a busy one becomes a time-out.
            const bool late = MicrosecondsNow() >= deadline;
            if (polled != YUL_SUCCESS) {
                // GetStatus zeroes the answer before asking. A poll refused after the deadline is
                // thus reported as a time-out unless the answer says done; before the deadline the
                // driver's own result is returned.
                result = late && answer != YULAD_SEND_DONE ? YUL_TIMEOUT : polled;
                break;
            }
            // Any answer other than busy ends the wait as a success, not just YULAD_SEND_DONE.
            if (answer != YULAD_SEND_BUSY) {
                result = YUL_SUCCESS;
                break;
            }
            if (late) {
                result = YUL_TIMEOUT;
                break;
            }
            std::this_thread::sleep_for(kInstructionPollPause);
        }
    }
    if (result != YUL_SUCCESS) DropPendingCode();
    // The lock is released only on return, so this pause also holds back the next command from
    // another thread, after failures too.
    std::this_thread::sleep_for(kInstructionRelease);
    return result;
}
