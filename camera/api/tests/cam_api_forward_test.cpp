// The forwarders: every row reaches exactly its operation of the current camera with the
// caller's arguments, and nothing reaches a camera through a handle that is not the current one.
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#include "camera/api/cam_function_info.h"
#include "camera/api/tests/cam_api_fixture.h"

namespace cam_api_test {
namespace {

// Arguments for a call made only to see where it goes: 1 for every int (the call mode among
// them), zero or null for everything else.
template <typename T>
T ArgumentValue() {
    if constexpr (std::is_same_v<T, int>) {
        return 1;
    } else {
        return T{};
    }
}

// Args is deduced from the export's own signature, so one template serves all rows; the pack
// expands to one placeholder per parameter after the handle.
template <typename... Args>
int CallWithPlaceholders(int (*function)(CAM_HANDLE, Args...), CAM_HANDLE camera) {
    return function(camera, ArgumentValue<Args>()...);
}

// Looks at the type alone: a leading int after the handle counts as the call mode. An export with
// no parameter after the handle would fail deduction and stop the build.
template <typename First, typename... Rest>
constexpr bool FirstIsMode(int (*)(CAM_HANDLE, First, Rest...)) {
    return std::is_same_v<First, int>;
}

// One exported function with the operation it should end in. The typed signature is hidden behind
// call, so rows with different parameter lists fit in one array.
struct ForwardRow {
    const char* function;
    const char* operation;
    int (*call)(CAM_HANDLE);
    bool takesMode;
};

// Including the table with this macro defined turns each CAM_FORWARD entry into a row. The
// operation name is stringised and later compared with the name the fake camera reports, so a
// table entry and its camera method must agree in spelling. The lambda captures nothing, which
// lets it convert to a plain function pointer.
const ForwardRow kForwardRows[] = {
#define CAM_FORWARD(function, operation, callMode, parameters, arguments) \
    {#function, #operation, [](CAM_HANDLE camera) { return CallWithPlaceholders(&function, camera); }, FirstIsMode(&function)},
#include "camera/api/cam_function_table.inc"
};

TEST(CamFunctionTableTest, ListsEveryExportOnce) {
    std::set<std::string> names;
    int forwarded = 0;
    for (const cam_api::FunctionInfo& info : cam_api::FunctionTable()) {
        EXPECT_EQ(std::strncmp(info.name, "CAM_", 4), 0) << info.name;
        // insert reports false in second when the name is already in the set, so a duplicate fails
        // here by name instead of just lowering the total below.
        EXPECT_TRUE(names.insert(info.name).second) << info.name << " listed twice";
        forwarded += info.forwarded ? 1 : 0;
    }
    EXPECT_EQ(names.size(), 191u);  // the 188 of the set, the destination capacity and the two sized texts
    // FunctionTable and the rows above are counted separately, so an entry marked as forwarded in
    // one but absent from the other shows up as a difference.
    EXPECT_EQ(forwarded, static_cast<int>(std::size(kForwardRows)));
}

TEST_F(CamApiTest, EveryForwarderReachesItsOperationWithTheCallersMode) {
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    for (const ForwardRow& row : kForwardRows) {
        SCOPED_TRACE(row.function);
        // Both answers are tried because a forwarder that returned a fixed 1 or 0 would pass with
        // one of them. The call count must rise by exactly one, which also catches a forwarder
        // that asks the camera twice.
        for (int answer : {1, 0}) {
            camera->answer = answer;
            const int before = camera->calls;
            EXPECT_EQ(row.call(camera), answer);
            EXPECT_EQ(camera->calls, before + 1);
            EXPECT_EQ(camera->lastOperation, row.operation);
            // Rows without a leading int have no mode to compare, so lastMode is left out for
            // them.
            if (row.takesMode) {
                EXPECT_EQ(camera->lastMode, 1);
            }
        }
    }
}

TEST_F(CamApiTest, EveryForwarderRefusesAHandleThatIsNotTheCamera) {
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    int notACamera = 0;
    for (const ForwardRow& row : kForwardRows) {
        SCOPED_TRACE(row.function);
        // Null and the address of an unrelated int cover a missing handle and a plausible but
        // foreign one. The camera stays alive meanwhile, so its unchanged call count shows that
        // the refusal came before it.
        for (CAM_HANDLE handle : {static_cast<CAM_HANDLE>(nullptr), static_cast<CAM_HANDLE>(&notACamera)}) {
            // The module error is cleared before each call; otherwise the bad-call error left by
            // the previous row would satisfy the check even if this row stored nothing.
            CAM_SetLastErrorEx(nullptr, 1, CAM_ERROR_NONE, nullptr);
            const int before = camera->calls;
            EXPECT_EQ(row.call(handle), 0);
            EXPECT_EQ(camera->calls, before);
            EXPECT_EQ(ModuleError(), CAM_ERROR_BAD_CALL);
        }
    }
    // A deleted camera's handle is refused too.
    ASSERT_EQ(CAM_DeleteCameraEx(camera, 1), 1);
    // From here camera is used as a bare handle value. The object is gone, so nothing may be read
    // through the pointer.
    tagCAM_RATIONAL speed{};
    EXPECT_EQ(CAM_EXP_GetManualShutterSpeedEx(camera, 1, &speed), 0);
    EXPECT_EQ(ModuleError(), CAM_ERROR_BAD_CALL);
}

TEST_F(CamApiTest, ArgumentsPassUnchanged) {
    // Three operations with different argument shapes are recorded: doubles, a struct pointer, and
    // a long mixed list where neighbouring integers could be swapped unnoticed. Each override
    // still ends in Reached, which supplies the answer and keeps lastMode up to date.
    struct RecordingCamera : FakeCamera {
        using FakeCamera::FakeCamera;
        int SetWBRGBGain(int mode, double r, double g, double b) override {
            gains[0] = r, gains[1] = g, gains[2] = b;
            return Reached("SetWBRGBGain", mode);
        }
        int SetEXPAeRegion(int mode, const tagCAM_RECTANGLE_EX* r) override {
            region = r;
            return Reached("SetEXPAeRegion", mode);
        }
        int StartRECRecord(int mode, uint32_t channel, uint32_t duration, uint32_t interval, tagCAM_REC_RECORD_MODE,
                           uint8_t* buffer, uint32_t size, char* file, tagCAM_REC_FORMAT format,
                           tagCAM_DISK_SIZE_EX* disk) override {
            record = {channel, duration, interval, size, static_cast<uint32_t>(format)};
            recordBuffer = buffer, recordFile = file, recordDisk = disk;
            return Reached("StartRECRecord", mode);
        }
        double gains[3] = {};
        const tagCAM_RECTANGLE_EX* region = nullptr;
        std::array<uint32_t, 5> record{};
        uint8_t* recordBuffer = nullptr;
        char* recordFile = nullptr;
        tagCAM_DISK_SIZE_EX* recordDisk = nullptr;
    };
    // Replaces the factory from SetUp for this test, so the fixture's last and built are not
    // updated here. TearDown clears this one just as it would the first.
    cam_api::SetCameraFactory([this](CameraModelKind kind, uint32_t bytes) -> std::unique_ptr<CCameraCore> {
        return std::make_unique<RecordingCamera>(kind, bytes, boards);
    });
    auto* camera = static_cast<RecordingCamera*>(static_cast<CCameraCore*>(CAM_CreateCameraEx("Vorn:1", 1)));
    ASSERT_NE(camera, nullptr);

    EXPECT_EQ(CAM_WB_SetRGBGainEx(camera, 1, 1.25, 0.5, 2.0), 1);
    // Exact comparison works because 1.25, 0.5 and 2.0 have exact binary forms and the values
    // should pass through without arithmetic.
    EXPECT_EQ(camera->gains[0], 1.25);
    EXPECT_EQ(camera->gains[1], 0.5);
    EXPECT_EQ(camera->gains[2], 2.0);

    const tagCAM_RECTANGLE_EX region{1, 2, 3, 4};
    EXPECT_EQ(CAM_AE_SetRegionEx(camera, 0, &region), 1);
    // The addresses are compared, not the contents, so a forwarder that passed a pointer to its
    // own copy would fail.
    EXPECT_EQ(camera->region, &region);
    EXPECT_EQ(camera->lastMode, 0);

    uint8_t buffer[4];
    char file[] = "movie.avi";
    tagCAM_DISK_SIZE_EX disk{1};
    EXPECT_EQ(CAM_REC_StartRecordEx(camera, 0, 2, 3000, 100, static_cast<tagCAM_REC_RECORD_MODE>(1), buffer, 4, file,
                                    static_cast<tagCAM_REC_FORMAT>(1), &disk),
              1);
    // The integers differ except where the type already separates them: channel 2, duration 3000,
    // interval 100, size 4, format 1. An exchange of two neighbours would therefore change the
    // array.
    EXPECT_EQ(camera->record, (std::array<uint32_t, 5>{2, 3000, 100, 4, 1}));
    EXPECT_EQ(camera->recordBuffer, buffer);
    EXPECT_EQ(camera->recordFile, file);
    EXPECT_EQ(camera->recordDisk, &disk);
}

TEST_F(CamApiTest, DestinationCapacityReachesTheCamera) {
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(CAM_SetDestinationCapacityEx(camera, 1, 5570560u), 1);
    EXPECT_EQ(camera->lastOperation, std::string("SetDestinationCapacity"));
    EXPECT_EQ(camera->capacityKind, 1);
    EXPECT_EQ(camera->capacityBytes, 5570560u);
    // The refused call uses kind 0 and 1 byte, unlike the accepted one, so a leak to the camera
    // would change capacityKind from 1.
    int other = 0;
    EXPECT_EQ(CAM_SetDestinationCapacityEx(&other, 0, 1u), 0);
    EXPECT_EQ(camera->capacityKind, 1) << "a handle that is not the camera reaches nothing";
}

TEST_F(CamApiTest, ImageInformationModeZeroIsAnsweredHere) {
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    camera->imageInfo.infoValid = 1;
    camera->imageInfo.width = 1434;
    camera->imageInfo.height = 1050;
    camera->imageInfo.dataType = 1;
    camera->imageInfo.sampleWidthFlag = 1;
    camera->imageInfo.headF = 7;
    camera->imageInfo.headG = 9;
    // An arbitrary value that stands in for an earlier error; mode 0 must leave it as it is.
    camera->error = static_cast<tagCAM_ERROR>(77);

    CAM_IMAGE_INFO record{};
    int32_t values[8] = {};
    // With mode 0 both functions answer 0 before the camera is asked, which the unchanged call
    // count shows.
    const int before = camera->calls;
    EXPECT_EQ(CAM_GetImageInformation(camera, 0, &record), 0);
    EXPECT_EQ(CAM_SIA_GetImageInformation(camera, 0, values), 0);
    EXPECT_EQ(camera->calls, before);
    EXPECT_EQ(camera->error, 77) << "no error is stored on refusal";

    EXPECT_EQ(CAM_GetImageInformation(camera, 1, &record), 1);
    EXPECT_EQ(record.width, 1434);
    EXPECT_EQ(CAM_SIA_GetImageInformation(camera, 1, values), 1);
    // Width and height open the list and headF and headG close it. memcmp compares all eight
    // integers at once, so the two zero entries are checked as well.
    const int32_t expected[8] = {1434, 1050, 0, 1, 0, 2, 7, 9};
    EXPECT_EQ(std::memcmp(values, expected, sizeof(values)), 0);

    camera->imageInfo.infoValid = 0;  // not valid for the public view
    EXPECT_EQ(CAM_SIA_GetImageInformation(camera, 1, values), 0);
    camera->answer = 0;  // the model keeps no record
    EXPECT_EQ(CAM_GetImageInformation(camera, 1, &record), 0);
}

TEST_F(CamApiTest, FocusIndicatorValuesSplitIntoTwoFunctions) {
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    int32_t value = 0, maximum = 0;
    // The first export hands out 11 and 12, the second 13 and 14, and the second still ends in
    // GetFCSIndicatorValue. The choice between the pairs is therefore made on the interface side.
    EXPECT_EQ(CAM_FCS_GetIndicatorValueEx(camera, 1, &value, &maximum), 1);
    EXPECT_EQ(value, 11);
    EXPECT_EQ(maximum, 12);
    EXPECT_EQ(CAM_FCS_GetRealIndicatorValueEx(camera, 1, &value, &maximum), 1);
    EXPECT_EQ(value, 13);
    EXPECT_EQ(maximum, 14);
    EXPECT_EQ(camera->lastOperation, "GetFCSIndicatorValue");
}

// A version text goes whole, terminated, into the buffer the interface defines for its device, an
// empty one as an empty text; the sized forms check the caller's size instead.
TEST_F(CamApiTest, VersionAndSerialTextsFitTheirBuffers) {
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    const tagCAM_DEVICE_ID headVersion = static_cast<tagCAM_DEVICE_ID>(4);
    const tagCAM_DEVICE_ID boardVersion = static_cast<tagCAM_DEVICE_ID>(8);
    // Reads the error stored in the camera, not the module's. The read itself reaches the camera
    // and counts as a call, which matters for the count near the end.
    const auto error = [&] {
        tagCAM_ERROR value = CAM_ERROR_NONE;
        CAM_GetLastErrorEx(camera, 1, &value);
        return value;
    };
    struct Case {
        const char* what;
        const char* cameraText;
        std::function<int(char*)> call;
        int result;
        const char* text;  // what the buffer holds afterwards
    };
    // The limits include the terminator. Nine characters need ten bytes and fit the head's buffer;
    // ten characters need eleven and are refused there, yet accepted for the board. In the sized
    // forms V01.01 needs seven bytes, so 6 fails and 7 passes.
    const Case cases[] = {
        {"head version", "V01.01", [&](char* t) { return CAM_GetVersionEx(camera, 1, headVersion, t); }, 1, "V01.01"},
        {"nine characters", "123456789", [&](char* t) { return CAM_GetVersionEx(camera, 1, headVersion, t); }, 1,
         "123456789"},
        {"too long for the head's buffer", "0123456789",
         [&](char* t) { return CAM_GetVersionEx(camera, 1, headVersion, t); }, 0, "before"},
        {"a board's longer text", "0123456789",
         [&](char* t) { return CAM_GetVersionEx(camera, 1, boardVersion, t); }, 1, "0123456789"},
        {"nothing read", "", [&](char* t) { return CAM_GetVersionEx(camera, 1, headVersion, t); }, 1, ""},
        {"sized, too small", "V01.01", [&](char* t) { return CAM_GetVersionSizedEx(camera, 1, headVersion, t, 6); }, 0,
         "before"},
        {"sized, just fits", "V01.01", [&](char* t) { return CAM_GetVersionSizedEx(camera, 1, headVersion, t, 7); }, 1,
         "V01.01"},
        {"sized, nothing read", "", [&](char* t) { return CAM_GetVersionSizedEx(camera, 1, headVersion, t, 16); }, 1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera->versionText = c.cameraText;
        char text[80];
        // The fill exposes a missing terminator: a nine-character text without one would run on
        // into the # characters. The word before, written over the start, must survive a refused
        // call.
        std::memset(text, '#', sizeof(text));
        std::strcpy(text, "before");
        EXPECT_EQ(c.call(text), c.result);
        EXPECT_STREQ(text, c.text);
        if (c.result == 0) {
            EXPECT_EQ(error(), CAM_ERROR_INTERNAL);
        }
    }
    // The camera's refusal passes through.
    camera->answer = 0;
    char text[16];
    EXPECT_EQ(CAM_GetVersionEx(camera, 0, headVersion, text), 0);
    camera->answer = 1;

    // Seven characters and the terminator fill these eight bytes exactly, so a size of 7 is
    // refused below and 8 is accepted. A null buffer is refused even with a sufficient size.
    char serial[8];
    EXPECT_EQ(CAM_GetSerialNumberEx(camera, 1, static_cast<tagCAM_DEVICE_ID>(0), serial), 1);
    EXPECT_STREQ(serial, "SN12345");
    const int before = camera->calls;
    EXPECT_EQ(CAM_GetSerialNumberSizedEx(camera, 1, static_cast<tagCAM_DEVICE_ID>(0), serial, 7), 0);
    EXPECT_EQ(CAM_GetSerialNumberSizedEx(camera, 1, static_cast<tagCAM_DEVICE_ID>(0), nullptr, 8), 0);
    EXPECT_EQ(error(), CAM_ERROR_INTERNAL);
    EXPECT_EQ(camera->calls, before + 3);  // the two error stores and the read, no serial read
    EXPECT_EQ(CAM_GetSerialNumberSizedEx(camera, 1, static_cast<tagCAM_DEVICE_ID>(0), serial, 8), 1);
    EXPECT_STREQ(serial, "SN12345");
}

TEST_F(CamApiTest, ServiceFunctionsIgnoreTheirSecondArgument) {
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    uint16_t words[2] = {};
    int32_t bytes = 4;
    // The second argument is 0 here and the call still succeeds, so it is not treated as a call
    // mode. The LNK call at the end is the contrast: its argument does arrive as the mode.
    EXPECT_EQ(CAM_EST_SetCameraEx(camera, 0, 92, words, 4), 1);
    EXPECT_EQ(camera->lastOperation, "SetCameraParam");
    EXPECT_EQ(camera->lastParameter, 92u);
    EXPECT_EQ(CAM_EST_GetCameraEx(camera, 0, 77, words, &bytes), 1);
    EXPECT_EQ(camera->lastParameter, 77u);
    camera->internalValue = 60;
    int32_t value = 0;
    EXPECT_EQ(CAM_EST_GetInternalParameterEx(camera, 0, 4, &value), 1);
    EXPECT_EQ(camera->lastParameter, 4u);
    EXPECT_EQ(value, 60);
    EXPECT_EQ(CAM_LNK_Open(camera, 1, nullptr), 1);
    EXPECT_EQ(camera->lastOperation, "LnkUartOpen");
    EXPECT_EQ(camera->lastMode, 1);
}

// Calls racing with the deletion never reach a destroyed camera.
TEST_F(CamApiTest, DeletionWaitsForCallsInsideTheCamera) {
    // The overlap depends on thread timing, so the race is repeated with a new camera each round.
    // Waiting for started keeps the deletion from running before the caller thread exists.
    for (int round = 0; round < 20; ++round) {
        FakeCamera* camera = Create();
        ASSERT_NE(camera, nullptr);
        std::atomic<bool> started{false};
        std::atomic<int> refused{0};
        std::thread caller([&] {
            int32_t iso = 0;
            started = true;
            for (int i = 0; i < 2000; ++i) {
                if (CAM_EXP_GetIsoEx(camera, 1, &iso) == 0) ++refused;
            }
        });
        while (!started) std::this_thread::yield();
        EXPECT_EQ(CAM_DeleteCameraEx(camera, 1), 1);
        caller.join();
        int32_t iso = 0;
        // After the join no other thread is calling, so this refusal no longer depends on timing:
        // the deleted handle is simply not current.
        EXPECT_EQ(CAM_EXP_GetIsoEx(camera, 1, &iso), 0);
    }
}

// A call inside the camera holds its deletion until it returns, and a call it makes on its own
// thread is served; calls that come while the deletion waits are refused, as the camera is on its
// way out.
TEST_F(CamApiTest, DeletionWaitsForTheCallStillInsideTheCamera) {
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    // entered tells the test that the call is inside the camera, and leave lets the test decide
    // when it may return. Together they fix an order that the race above leaves to chance.
    std::promise<void> entered, leave;
    std::shared_future<void> left = leave.get_future().share();
    std::atomic<bool> first{true};
    std::atomic<int> nested{-1};
    camera->inside = [&](const char* operation) {
        // The nested call below runs this same hook. exchange lets just the first entry through;
        // without it the nested call would recurse, and entered would be set twice, which throws.
        if (std::strcmp(operation, "GetEXPIso") != 0 || !first.exchange(false)) return;
        int32_t iso = 0;
        // Made on the thread that is already inside, and finished before entered is set, so it
        // runs before the deletion starts.
        nested = CAM_EXP_GetIsoEx(camera, 1, &iso);
        entered.set_value();
        left.wait();
    };
    std::atomic<int> outer{-1};
    std::thread caller([&] {
        int32_t iso = 0;
        outer = CAM_EXP_GetIsoEx(camera, 1, &iso);
    });
    entered.get_future().wait();
    // The deletion blocks until the call leaves, so it needs its own thread. The async policy is
    // required: a deferred task would not start, and wait_for would report deferred instead of
    // timeout.
    auto deletion = std::async(std::launch::async, [&] { return CAM_DeleteCameraEx(camera, 1); });
    // Besides showing that the deletion is still blocked, this wait gives it time to mark the
    // camera as leaving, which the two refusals below rely on.
    EXPECT_EQ(deletion.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    int32_t iso = 0;
    EXPECT_EQ(CAM_EXP_GetIsoEx(camera, 1, &iso), 0);
    EXPECT_EQ(CAM_IsCameraObjectValidEx(camera), 0);
    // Must come before deletion.get(), or the test would wait for a deletion that waits for the
    // held call.
    leave.set_value();
    EXPECT_EQ(deletion.get(), 1);
    caller.join();
    // The held call finishes normally with 1 although the deletion was already pending.
    EXPECT_EQ(outer.load(), 1);
    EXPECT_EQ(nested.load(), 1);
    EXPECT_EQ(FakeCamera::LiveCount().load(), 0);
}

}  // namespace
}  // namespace cam_api_test
