// Objectives, mirror cubes and the excitation shutter, in the controller's numbering.
#include <cstdio>
#include <cstring>

#include "microscope/wrapper/microscope_unit.h"
#include "microscope/wrapper/zeph_yul.h"

namespace {
// Offset in microseconds, 7 s, set for both directions before an objective or cube move.
constexpr int32_t kMoveOffsetUs = 7000000;
// Counts the terminator, so up to 127 characters of a cube name are measured.
constexpr int32_t kMaxNameSize = 128;

// Fixed shape with two numbers; callers that have a single one pass 0 for the other. Text longer
// than the buffer is cut off and still terminated.
void Trace(std::string* trace, const char* call, void* device, int32_t a, int32_t b) {
    if (!trace) return;
    char text[160];
    std::snprintf(text, sizeof text, "%s( Obj=0x%p, %d, %d )", call, device, a, b);
    *trace = text;
}
}  // namespace

// The device counts positions from 1 and the controller from 0, so 0 gives 1, 3 gives 4 and 6
// gives 7. An index outside 0 to 6, such as -1 or 7, is not reported but becomes position 1.
int32_t CZephYul::TranslateYulRevolverPositionNum(int index) { return index >= 1 && index <= 6 ? index + 1 : 1; }
// Same mapping as for the objectives, kept apart so that either can change alone.
int32_t CZephYul::TranslateYulCubePositionNum(int index) { return index >= 1 && index <= 6 ? index + 1 : 1; }
int CZephYul::TranslateYulRevolverPositionNumForController(int32_t position) {
    // Reverse of the mapping above: 2 to 7 give 1 to 6. Position 1 gives 0, and so does any value
    // out of range, so the controller cannot tell an unknown position from the first one.
    return position >= 2 && position <= 7 ? position - 1 : 0;
}
int CZephYul::TranslateYulCubePositionNumForController(int32_t position) {
    return position >= 2 && position <= 7 ? position - 1 : 0;
}

int CZephYul::SetRevolverPosition(int index) {
    // The time-out offsets are set before the move, and if that fails the move is not sent. The
    // controller gets 1 or 0; callers that need the library's result code use
    // ZephYulSetRevolverPosition, which leaves the offsets alone.
    if (!Api() || m_api->yulChangeOffsetTimeOut(m_device, kMoveOffsetUs, kMoveOffsetUs) != YUL_SUCCESS) return 0;
    return m_api->yulSetRevolverPosition(m_device, 1, TranslateYulRevolverPositionNum(index)) == YUL_SUCCESS ? 1 : 0;
}

int CZephYul::SetCubePosition(int index) {
    // Works like SetRevolverPosition: offsets first, then the move, and 0 if either fails.
    if (!Api() || m_api->yulChangeOffsetTimeOut(m_device, kMoveOffsetUs, kMoveOffsetUs) != YUL_SUCCESS) return 0;
    return m_api->yulSetCubePosition(m_device, 1, TranslateYulCubePositionNum(index)) == YUL_SUCCESS ? 1 : 0;
}

int CZephYul::SetShutterStatus(int open) {
    // Passes 0 for both offsets, where the objective and cube moves pass 7 s.
    if (!Api() || m_api->yulChangeOffsetTimeOut(m_device, 0, 0) != YUL_SUCCESS) return 0;
    // Only exactly 1 opens the shutter; other values, including other non-zero ones, close it.
    const int32_t status = open == 1 ? ZephYul::kStatusOpen : ZephYul::kStatusClosed;
    return m_api->yulSetShutterStatus(m_device, 1, ZephYul::kTargetReflected, status) == YUL_SUCCESS ? 1 : 0;
}

tagYULRESULT CZephYul::ZephYulSetRevolverPosition(int index, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    // The translated position is sent and traced, so index 2 shows up as 3 in the trace.
    const int32_t position = TranslateYulRevolverPositionNum(index);
    const tagYULRESULT result = m_api->yulSetRevolverPosition(m_device, 1, position);
    Trace(trace, "yulSetRevolverPosition", m_device, 1, position);
    return result;
}

tagYULRESULT CZephYul::ZephYulGetRevolverPosition(int* index, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    int32_t position = 0;
    const tagYULRESULT result = m_api->yulGetRevolverPosition(m_device, &position);
    // On failure the caller's index keeps its old value, so the result must be checked before
    // using it. A null index is allowed and just skips the conversion.
    if (result == YUL_SUCCESS && index) *index = TranslateYulRevolverPositionNumForController(position);
    Trace(trace, "yulGetRevolverPosition", m_device, position, 0);
    return result;
}

tagYULRESULT CZephYul::ZephYulSetCubePosition(int index, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const int32_t position = TranslateYulCubePositionNum(index);
    const tagYULRESULT result = m_api->yulSetCubePosition(m_device, 1, position);
    Trace(trace, "yulSetCubePosition", m_device, 1, position);
    return result;
}

tagYULRESULT CZephYul::ZephYulGetCubePosition(int* index, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    int32_t position = 0;
    const tagYULRESULT result = m_api->yulGetCubePosition(m_device, &position);
    // As with the objectives, the index is written on success alone, and the trace shows the
    // device's own numbering.
    if (result == YUL_SUCCESS && index) *index = TranslateYulCubePositionNumForController(position);
    Trace(trace, "yulGetCubePosition", m_device, position, 0);
    return result;
}

tagYULRESULT CZephYul::ZephYulSetObjectiveLensName(int index, int32_t size, char* name, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const int32_t position = TranslateYulRevolverPositionNum(index);
    // The caller's size and buffer go to the library unchanged, unlike ZephYulSetCubeName, which
    // measures the name itself.
    const tagYULRESULT result = m_api->yulSetObjectiveLensName(m_device, position, size, name);
    Trace(trace, "yulSetObjectiveLensName", m_device, position, size);
    return result;
}

tagYULRESULT CZephYul::ZephYulGetObjectiveLensName(int index, int32_t* size, char* name, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const int32_t position = TranslateYulRevolverPositionNum(index);
    const tagYULRESULT result = m_api->yulGetObjectiveLensName(m_device, position, size, name);
    // The size is read after the call, so the trace shows what the library left there, or 0 when
    // no size was given.
    Trace(trace, "yulGetObjectiveLensName", m_device, position, size ? *size : 0);
    return result;
}

tagYULRESULT CZephYul::ZephYulSetObjLensMag(int index, uint32_t magnification, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const int32_t position = TranslateYulRevolverPositionNum(index);
    const tagYULRESULT result = m_api->yulSetObjectiveLensMagnification(m_device, position, magnification);
    // The trace helper takes signed numbers, so a magnification above 2147483647 would show as
    // negative in the text; the device gets the unsigned value.
    Trace(trace, "yulSetObjectiveLensMagnification", m_device, position, static_cast<int32_t>(magnification));
    return result;
}

tagYULRESULT CZephYul::ZephYulGetObjLensMag(int index, uint32_t* magnification, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const int32_t position = TranslateYulRevolverPositionNum(index);
    const tagYULRESULT result = m_api->yulGetObjectiveLensMagnification(m_device, position, magnification);
    // Read after the call, so the trace shows the magnification the library filled in; a null
    // pointer is traced as 0.
    Trace(trace, "yulGetObjectiveLensMagnification", m_device, position,
          magnification ? static_cast<int32_t>(*magnification) : 0);
    return result;
}

tagYULRESULT CZephYul::ZephYulSetCubeName(int index, char* name, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const int32_t position = TranslateYulCubePositionNum(index);
    // The name's own size: the device must not read past a short name.
    const int32_t size = name ? static_cast<int32_t>(strnlen(name, kMaxNameSize - 1)) + 1 : 0;
    const tagYULRESULT result = m_api->yulSetCubeName(m_device, position, size, name);
    Trace(trace, "yulSetCubeName", m_device, position, size);
    return result;
}

tagYULRESULT CZephYul::ZephYulGetCubeName(int index, int32_t* size, char* name, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const int32_t position = TranslateYulCubePositionNum(index);
    // The buffer and its size belong to the caller and are passed through as they are; no limit
    // from kMaxNameSize is applied here.
    const tagYULRESULT result = m_api->yulGetCubeName(m_device, position, size, name);
    Trace(trace, "yulGetCubeName", m_device, position, size ? *size : 0);
    return result;
}

tagYULRESULT CZephYul::ZephYulSetShutterStatus(int open, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    // Same rule as SetShutterStatus, but the time-out offsets stay as they are and the library's
    // result code is returned.
    const int32_t status = open == 1 ? ZephYul::kStatusOpen : ZephYul::kStatusClosed;
    const tagYULRESULT result = m_api->yulSetShutterStatus(m_device, 1, ZephYul::kTargetReflected, status);
    Trace(trace, "yulSetShutterStatus( MICROSCOPE_EPI1 )", m_device, 1, status);
    return result;
}

tagYULRESULT CZephYul::ZephYulGetShutterStatus(int* open, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    int32_t status = 0;
    const tagYULRESULT result = m_api->yulGetShutterStatus(m_device, ZephYul::kTargetReflected, &status);
    // Any status other than open is reported as 0, and on failure the caller's value is left
    // unchanged.
    if (result == YUL_SUCCESS && open) *open = status == ZephYul::kStatusOpen ? 1 : 0;
    Trace(trace, "yulGetShutterStatus( MICROSCOPE_EPI1 )", m_device, ZephYul::kTargetReflected, status);
    return result;
}
