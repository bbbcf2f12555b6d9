/*
 * Stands in for a real camera core, so tests can see which operation a call reached and choose
 * what it answers. Operations record their name, call mode and count through Reached, then reply
 * from public fields that the test sets. Those generated from the function table pass through
 * ReachedWith, which first runs the test's hook; the written-out ones call Reached directly.
 * InitializeCamera selects the board whose settings then decide the connection status, the head
 * text and whether deletion succeeds. It also overwrites the error pair and deleteAnswer, so a
 * test must set those afterwards.
 */
#pragma once
// A camera object for the C interface's tests: every operation records that it was reached and
// with which call mode, and answers what the test asks. The operations of the forwarding rows are
// made from the same table as the forwarders; the others are written out.
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>

#include "camera/core/camera_core.h"

namespace cam_api_test {

// What the board at an index answers when a fake camera is initialised on it.
struct FakeBoard {
    // A value from CAM_WARNING_LUT_FILE_MISSING upward still lets initialisation succeed, with the
    // warning left as the camera's error.
    tagCAM_ERROR initError = CAM_ERROR_NONE;
    bool connected = true;
    std::string headId = "W5912X";
    bool headReadFails = false;
    bool deleteSucceeds = true;
};

class FakeCamera : public CCameraCore {
public:
    // Number of fakes now alive, by which a test can tell whether a camera was really destroyed. A
    // static inside an inline function gives all sources that include this header one shared
    // counter.
    static std::atomic<int>& LiveCount() {
        static std::atomic<int> count{0};
        return count;
    }

    FakeCamera(CameraModelKind kind, uint32_t bufferBytes, std::map<int32_t, FakeBoard> boards)
        : kind(kind), bufferBytes(bufferBytes), m_boards(std::move(boards)) {
        ++LiveCount();
    }
    ~FakeCamera() override { --LiveCount(); }

    // ---- what the test reads ----
    CameraModelKind kind;
    uint32_t bufferBytes;
    int32_t boardIndex = -1;
    std::string lastOperation;
    int lastMode = -1;  // the first argument, when it is the call mode
    int calls = 0;
    int answer = 1;     // what a forwarded operation answers
    tagCAM_ERROR error = CAM_ERROR_NONE;
    tagCAM_ERROR detail = CAM_DETAIL_NONE;
    std::string versionText = "V01.01";
    CAM_IMAGE_INFO imageInfo{};
    int32_t internalValue = 0;
    int deleteAnswer = 1;
    // Runs in every forwarded operation before it is recorded, on the caller's thread.
    std::function<void(const char* operation)> inside;

    template <typename... Args>
    int Reached(const char* operation, Args... args) {
        std::lock_guard lock(m_recordGuard);  // deletion may run beside a call
        lastOperation = operation;
        ++calls;
        // Cleared first, so an operation without a call mode does not show the previous one's.
        lastMode = -1;
        // The outer test keeps an empty argument list from asking for a first element, which would
        // not compile. The inner one goes by type alone: any leading int is recorded, while a
        // leading uint32_t leaves -1.
        if constexpr (sizeof...(Args) > 0) {
            using First = std::tuple_element_t<0, std::tuple<Args...>>;
            if constexpr (std::is_same_v<First, int>) lastMode = std::get<0>(std::tuple<Args...>(args...));
        }
        return answer;
    }

    // ---- forwarded operations, from the table ----
#define CAM_PARAMETERS(...) __VA_ARGS__
// Each table row becomes one override. The row's parameter and argument lists come in parentheses,
// and putting CAM_PARAMETERS before them strips these: (int mode) becomes int mode.
#define CAM_FORWARD(function, operation, callMode, parameters, arguments) \
    int operation(CAM_PARAMETERS parameters) override { return ReachedWith(#operation, CAM_PARAMETERS arguments); }
#include "camera/api/cam_function_table.inc"
#undef CAM_PARAMETERS

    // ---- the rest, written out ----
    int InitializeCamera(int32_t board, int32_t*) override {
        Reached("InitializeCamera");
        boardIndex = board;
        auto it = m_boards.find(board);
        // An index without an entry acts as a board with no head: not connected, its head text
        // unreadable, though deletion still succeeds.
        m_board = it != m_boards.end() ? it->second : FakeBoard{CAM_ERROR_NO_HEAD, false, "", true, true};
        error = m_board.initError;
        deleteAnswer = m_board.deleteSucceeds ? 1 : 0;
        detail = CAM_DETAIL_NONE;
        return error == CAM_ERROR_NONE || error >= CAM_WARNING_LUT_FILE_MISSING;
    }
    int SetDestinationCapacity(int kind, uint32_t bytes) override {
        // The kind is an int in first place, so it also shows up in lastMode.
        Reached("SetDestinationCapacity", kind);
        capacityKind = kind;
        capacityBytes = bytes;
        return answer;
    }
    int capacityKind = -1;
    uint32_t capacityBytes = 0;
    int DeleteCamera(int mode) override {
        Reached("DeleteCamera", mode);
        return deleteAnswer;
    }
    int SetLastError(int mode, tagCAM_ERROR value, void*) override {
        Reached("SetLastError", mode);
        // Mode 0 is refused: the error becomes CAM_ERROR_BAD_CALL and the given value is not
        // stored.
        if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
        error = value;
        detail = CAM_DETAIL_NONE;
        return 1;
    }
    int GetLastError(int mode, tagCAM_ERROR* value) override {
        Reached("GetLastError", mode);
        // Runs before the read below, so a caller using mode 0 gets CAM_ERROR_BAD_CALL in the
        // value as well as a result of 0.
        if (mode == 0) Fail(CAM_ERROR_BAD_CALL);
        *value = error;
        return mode != 0;
    }
    int GetDetailError(int mode, tagCAM_ERROR* value, tagCAM_ERROR* valueDetail) override {
        Reached("GetDetailError", mode);
        if (mode == 0) Fail(CAM_ERROR_BAD_CALL);
        *value = error;
        *valueDetail = detail;
        return mode != 0;
    }
    int GetVersion(int mode, tagCAM_DEVICE_ID device, char* text) override {
        Reached("GetVersion", mode);
        // Device 6 is answered from the selected board and ignores `answer`; other devices get
        // versionText.
        if (device == 6) {
            if (m_board.headReadFails) return Fail(CAM_ERROR_BOARD_IO);
            std::strcpy(text, m_board.headId.c_str());
            return 1;
        }
        std::strcpy(text, versionText.c_str());
        return answer;
    }
    int GetSerialNumber(int mode, tagCAM_DEVICE_ID, char* text) override {
        Reached("GetSerialNumber", mode);
        // Seven characters and the terminator, so the caller needs exactly eight bytes.
        std::memcpy(text, "SN12345", 8);
        return answer;
    }
    int GetCameraConnectionStatus(int mode, tagCAM_CONNECT_STATUS* status) override {
        Reached("GetCameraConnectionStatus", mode);
        *status = m_board.connected ? CAM_CONNECTED : CAM_NOT_CONNECTED;
        return 1;
    }
    int GetFCSIndicatorValue(int mode, int32_t* value, int32_t* maximum, int32_t* rawValue,
                             int32_t* rawMaximum) override {
        // The four values differ, so a forwarder that swaps two pointers is noticed.
        Reached("GetFCSIndicatorValue", mode);
        *value = 11;
        *maximum = 12;
        *rawValue = 13;
        *rawMaximum = 14;
        return answer;
    }
    int GetImageInformation(CAM_IMAGE_INFO* record) override {
        Reached("GetImageInformation");
        *record = imageInfo;
        return answer;
    }
    int SetCameraParam(uint32_t parameter, uint16_t*, int32_t) override {
        Reached("SetCameraParam");
        lastParameter = parameter;
        return answer;
    }
    int GetCameraParam(uint32_t parameter, uint16_t*, int32_t*) override {
        Reached("GetCameraParam");
        lastParameter = parameter;
        return answer;
    }
    int GetInternalParam(int32_t parameter, int32_t* value) override {
        Reached("GetInternalParam");
        // Shares the unsigned field with the other parameter calls; -1 is recorded as 4294967295.
        lastParameter = static_cast<uint32_t>(parameter);
        *value = internalValue;
        return answer;
    }
    int LnkUartOpen(int mode) override { return Reached("LnkUartOpen", mode); }
    int GetVersionFromHW(tagCAM_DEVICE_ID, char*) override { return Reached("GetVersionFromHW"); }
    int LnkSendFrameComplete() override { return Reached("LnkSendFrameComplete"); }

    uint32_t lastParameter = 0;

private:
    template <typename... Args>
    int ReachedWith(const char* operation, Args... args) {
        // Called before m_recordGuard is taken, so the hook may block or call the camera again
        // without a deadlock. An operation made inside the hook is recorded before the outer one.
        if (inside) inside(operation);
        return Reached(operation, args...);
    }
    int Fail(tagCAM_ERROR value) {
        error = value;
        detail = CAM_DETAIL_NONE;
        return 0;
    }

    std::map<int32_t, FakeBoard> m_boards;
    // A copy of the chosen entry; until InitializeCamera runs it holds FakeBoard's defaults, a
    // connected board.
    FakeBoard m_board;
    std::mutex m_recordGuard;
};

}  // namespace cam_api_test
