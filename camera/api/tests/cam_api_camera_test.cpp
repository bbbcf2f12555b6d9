// Create, delete, enumerate and validity of the one camera object, and the module error pair.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "camera/api/camera_name.h"
#include "camera/api/tests/cam_api_fixture.h"

namespace cam_api_test {
namespace {

// The detail expected beside CAM_ERROR_NO_MEMORY when the builder is made to fail.
constexpr tagCAM_ERROR kNoObjectDetail = static_cast<tagCAM_ERROR>(1001);

// A known prefix with a bad number still yields its model, with index -1, while an unknown prefix
// yields no model at all. Code that uses the result has to check both fields.
TEST(CameraNameTest, WholeBoardNumberIsReadAndOutOfRangeRefused) {
    struct Case {
        const char* name;
        const char* prefix;  // null: refused
        int32_t boardIndex;
    };
    // The rows sit on the edges of the rules: 10 is the highest number accepted, a trailing letter
    // or a minus sign spoils the number, and "Kelo:1" fails because the prefix is "Kelomo:", not
    // the name of the enum value.
    const Case cases[] = {
        {"Vorn:2", "Vorn:", 1},    {"Vorn:0", "Vorn:", 0},    {"Vorn:", "Vorn:", 0},
        {"Xalo:12", "Xalo:", -1},  {"Xalo:10", "Xalo:", 9},   {"Kelomo:3", "Kelomo:", 2},
        {"Trel:5", "Trel:", 4},    {"Vorn:1a", "Vorn:", -1},  {"Vorn:-1", "Vorn:", -1},
        {"Zeph:1", nullptr, -1},   {"vorn:1", nullptr, -1},   {"Kelo:1", nullptr, -1},
        {"", nullptr, -1},         {nullptr, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        const cam_api::ParsedCameraName parsed = cam_api::ParseCameraName(c.name);
        if (c.prefix == nullptr) {
            EXPECT_EQ(parsed.model, nullptr);
            // A refused name has no model to look into, so the checks below would not apply.
            continue;
        }
        ASSERT_NE(parsed.model, nullptr);
        EXPECT_STREQ(parsed.model->prefix, c.prefix);
        EXPECT_EQ(parsed.boardIndex, c.boardIndex);
    }
}

// Follows a name through to the built object: the prefix selects kind and buffer size, the number
// selects the board.
TEST_F(CamApiTest, CreateBuildsTheNamedModelOnItsBoard) {
    struct Case {
        const char* name;
        CameraModelKind kind;
        uint32_t bytes;
        int32_t board;
    };
    const Case cases[] = {
        {"Vorn:2", CameraModelKind::Vorn, 5570560, 1},
        {"Kelomo:1", CameraModelKind::Kelo, 5570560, 0},
        {"Xalo:3", CameraModelKind::Xalo, 11141120, 2},
        {"Trel:", CameraModelKind::Trel, 11162880, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The map is keyed by board index, not by the number in the name, so "Vorn:2" needs its
        // board under key 1.
        boards = {{c.board, FakeBoard{}}};
        FakeCamera* camera = Create(c.name);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->kind, c.kind);
        EXPECT_EQ(camera->bufferBytes, c.bytes);
        EXPECT_EQ(camera->boardIndex, c.board);
        EXPECT_EQ(ModuleError(), CAM_ERROR_NONE);
        EXPECT_EQ(CAM_IsCameraObjectValidEx(camera), 1);
        // Each round must delete its camera, because creation is refused while another one is
        // current.
        EXPECT_EQ(CAM_DeleteCameraEx(camera, 1), 1);
        // The object is gone by now; the old pointer serves only as an address to compare.
        EXPECT_EQ(CAM_IsCameraObjectValidEx(camera), 0);
    }
}

// Covers the refusals that need no camera: a zero flag, an unknown prefix, a number out of range
// and a null name. A bad board number reports the same error as an unknown model.
TEST_F(CamApiTest, CreateRefusalsSetTheModulePair) {
    struct Case {
        const char* name;
        int flag;
        tagCAM_ERROR error;
    };
    const Case cases[] = {
        {"Vorn:1", 0, CAM_ERROR_BAD_CALL},
        {"Zeph:1", 1, CAM_ERROR_UNKNOWN_MODEL},
        {"Xalo:12", 1, CAM_ERROR_UNKNOWN_MODEL},
        {nullptr, 1, CAM_ERROR_UNKNOWN_MODEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        tagCAM_ERROR detail;
        EXPECT_EQ(CAM_CreateCameraEx(c.name, c.flag), nullptr);
        EXPECT_EQ(ModuleError(&detail), c.error);
        EXPECT_EQ(detail, CAM_DETAIL_NONE);
    }
    // Still zero after the whole table, so these refusals come before the builder is called.
    EXPECT_EQ(built, 0);

    failBuild = true;
    tagCAM_ERROR detail;
    // Name and flag are valid here, which leaves the builder as the only cause of failure.
    EXPECT_EQ(CAM_CreateCameraEx("Vorn:1", 1), nullptr);
    EXPECT_EQ(ModuleError(&detail), CAM_ERROR_NO_MEMORY);
    EXPECT_EQ(detail, kNoObjectDetail);
}

TEST_F(CamApiTest, SecondCreateIsRefusedAndLeavesTheFirstCamera) {
    FakeCamera* first = Create("Vorn:1");
    ASSERT_NE(first, nullptr);
    // This name would be accepted on its own, so the refusal is due to the camera that already
    // exists.
    EXPECT_EQ(CAM_CreateCameraEx("Xalo:1", 1), nullptr);
    EXPECT_EQ(ModuleError(), CAM_ERROR_CAMERA_EXISTS);
    EXPECT_EQ(CAM_IsCameraObjectValidEx(first), 1);
    EXPECT_EQ(FakeCamera::LiveCount().load(), 1);
}

// Initialisation can end in an error or in a warning, and only the error costs the caller the
// camera.
TEST_F(CamApiTest, InitialisationFailureDestroysTheCameraAndWarningKeepsIt) {
    boards[0].initError = CAM_ERROR_NO_HEAD;
    EXPECT_EQ(CAM_CreateCameraEx("Vorn:1", 1), nullptr);
    tagCAM_ERROR error = CAM_ERROR_NONE;
    // Creation returned no handle, so the reason can be read only from the module pair, through a
    // null handle.
    EXPECT_EQ(CAM_GetLastErrorEx(nullptr, 1, &error), 1);
    EXPECT_EQ(error, CAM_ERROR_NO_HEAD);
    EXPECT_EQ(FakeCamera::LiveCount().load(), 0);

    // A warning returns a usable camera and leaves the module pair as it was.
    boards[0].initError = CAM_WARNING_LUT_FILE_MISSING;
    // The value 42 is a marker: if creation wrote the warning or a success into the module pair,
    // the check below would find something else.
    CAM_SetLastErrorEx(nullptr, 1, static_cast<tagCAM_ERROR>(42), nullptr);
    FakeCamera* camera = Create("Vorn:1");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(ModuleError(), 42);
    EXPECT_EQ(CAM_GetLastErrorEx(camera, 1, &error), 1);
    EXPECT_EQ(error, CAM_WARNING_LUT_FILE_MISSING);
}

// Handle -1 stands for the current camera in deletion: it fails when there is none and deletes the
// one there is. Null and a foreign address are refused without reaching the camera.
TEST_F(CamApiTest, DeleteRules) {
    EXPECT_EQ(CAM_DeleteCameraEx(reinterpret_cast<CAM_HANDLE>(-1), 1), 0);  // no camera

    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    // A baseline taken after creation, so that calls made while creating do not count against the
    // refused deletions.
    const int calls = camera->calls;
    int other = 0;
    EXPECT_EQ(CAM_DeleteCameraEx(&other, 1), 0);
    EXPECT_EQ(ModuleError(), CAM_ERROR_BAD_CALL);
    EXPECT_EQ(CAM_DeleteCameraEx(nullptr, 1), 0);
    EXPECT_EQ(camera->calls, calls) << "a foreign handle reached the camera";

    // The camera refuses its deletion: it stays, and the mode reached it.
    camera->deleteAnswer = 0;
    // Mode 0 is not refused by the interface but handed to the camera, whose answer decides
    // whether the object is destroyed.
    EXPECT_EQ(CAM_DeleteCameraEx(camera, 0), 0);
    EXPECT_EQ(camera->lastOperation, "DeleteCamera");
    EXPECT_EQ(camera->lastMode, 0);
    EXPECT_EQ(CAM_IsCameraObjectValidEx(camera), 1);

    camera->deleteAnswer = 1;
    EXPECT_EQ(CAM_DeleteCameraEx(reinterpret_cast<CAM_HANDLE>(-1), 1), 1);
    EXPECT_EQ(CAM_IsCameraObjectValidEx(camera), 0);
    EXPECT_EQ(FakeCamera::LiveCount().load(), 0);
}

TEST_F(CamApiTest, ValidityIsTheOneCurrentCamera) {
    EXPECT_EQ(CAM_IsCameraObjectValidEx(nullptr), 0);
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    int other = 0;
    EXPECT_EQ(CAM_IsCameraObjectValidEx(camera), 1);
    EXPECT_EQ(CAM_IsCameraObjectValidEx(&other), 0);
    // Deletion accepts -1 for the current camera, but the validity check does not, even while a
    // camera exists.
    EXPECT_EQ(CAM_IsCameraObjectValidEx(reinterpret_cast<CAM_HANDLE>(-1)), 0);
    EXPECT_EQ(CAM_DeleteCameraEx(reinterpret_cast<CAM_HANDLE>(-1), 1), 1);
    EXPECT_EQ(CAM_IsCameraObjectValidEx(camera), 0);
}

// There are two error pairs, the module's and the camera's. The handle selects which one is
// written, and reading the camera's pair also overwrites the module's.
TEST_F(CamApiTest, ModuleErrorPair) {
    // Without a camera the pair is the module's own.
    EXPECT_EQ(CAM_SetLastErrorEx(nullptr, 1, static_cast<tagCAM_ERROR>(57), nullptr), 1);
    tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_ERROR_NONE;
    EXPECT_EQ(CAM_GetLastErrorEx(nullptr, 1, &error), 1);
    EXPECT_EQ(error, 57);
    EXPECT_EQ(CAM_EST_GetDetailErrorEx(nullptr, 1, &error, &detail), 1);
    EXPECT_EQ(error, 57);
    // Setting an error through the interface gives no detail, so the detail reads as none.
    EXPECT_EQ(detail, CAM_DETAIL_NONE);

    // With a camera, reading its error copies it into the module pair.
    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(CAM_SetLastErrorEx(camera, 1, static_cast<tagCAM_ERROR>(88), nullptr), 1);
    EXPECT_EQ(camera->error, 88);
    // Writing 88 to the camera has not touched the module pair; the 57 set earlier was replaced by
    // creation. Only the read that follows carries 88 across.
    EXPECT_EQ(ModuleError(), CAM_ERROR_NONE);  // creation's success
    EXPECT_EQ(CAM_GetLastErrorEx(camera, 1, &error), 1);
    EXPECT_EQ(error, 88);
    EXPECT_EQ(ModuleError(), 88);

    // The fake's fields are set directly, so 61 and 3 can reach the module pair only through the
    // detailed read below.
    camera->error = static_cast<tagCAM_ERROR>(61);
    camera->detail = static_cast<tagCAM_ERROR>(3);
    EXPECT_EQ(CAM_EST_GetDetailErrorEx(camera, 1, &error, &detail), 1);
    EXPECT_EQ(error, 61);
    EXPECT_EQ(detail, 3);
    EXPECT_EQ(ModuleError(&detail), 61);
    EXPECT_EQ(detail, 3);

    // The camera refuses mode 0 and says so through the output.
    EXPECT_EQ(CAM_GetLastErrorEx(camera, 0, &error), 0);
    EXPECT_EQ(error, CAM_ERROR_BAD_CALL);

    // A stale handle is refused and reported through the module pair.
    int other = 0;
    // The output receives the error even though the call answers 0, so the caller learns the
    // reason without a second call.
    EXPECT_EQ(CAM_GetLastErrorEx(&other, 1, &error), 0);
    EXPECT_EQ(error, CAM_ERROR_BAD_CALL);
    EXPECT_EQ(CAM_SetLastErrorEx(&other, 1, CAM_ERROR_NONE, nullptr), 0);
}

// ---- enumeration ----

struct NameBuffers {
    // Filling with 'x' makes an untouched buffer distinguishable from one that was emptied. The
    // pointers refer to this object's own strings, so a copy of the struct would still point into
    // the original.
    NameBuffers(int count, int size) : storage(count, std::string(size, 'x')) {
        for (auto& s : storage) pointers.push_back(s.data());
    }
    // Goes through c_str() to stop at the terminator the library wrote; the string's own length
    // stays at the full buffer size.
    std::string Name(int i) const { return std::string(storage[i].c_str()); }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

TEST_F(CamApiTest, EnumerationListsConnectedHeadsByModel) {
    // Each id has a row in the head table, and the number is the board index plus 1: index 1 with
    // "R8162X" becomes "Kelomo:2".
    boards = {{0, FakeBoard{CAM_ERROR_NONE, true, "W5912X"}},
              {1, FakeBoard{CAM_ERROR_NONE, true, "R8162X"}},
              {2, FakeBoard{CAM_ERROR_NONE, true, "R5874X"}}};
    NameBuffers names(10, 33);
    EXPECT_EQ(CAM_EnumCameraEx(1, names.pointers.data(), 10, 33), 1);
    EXPECT_EQ(names.Name(0), "Vorn:1");
    EXPECT_EQ(names.Name(1), "Kelomo:2");
    EXPECT_EQ(names.Name(2), "Xalo:3");
    // An empty name follows the last one found and marks the end of the list.
    EXPECT_EQ(names.Name(3), "");
    EXPECT_EQ(built, 5);  // boards 1 to 5 probed, each probe destroyed
    EXPECT_EQ(FakeCamera::LiveCount().load(), 0);
    EXPECT_EQ(CAM_IsCameraObjectValidEx(last), 0);

    // Only as many boards as buffers are probed.
    NameBuffers two(2, 33);
    // The third board is still connected, yet two buffers leave no room for it and the call
    // succeeds with the first two.
    EXPECT_EQ(CAM_EnumCameraEx(1, two.pointers.data(), 2, 33), 1);
    EXPECT_EQ(two.Name(0), "Vorn:1");
    EXPECT_EQ(two.Name(1), "Kelomo:2");
}

TEST_F(CamApiTest, EnumerationRefusals) {
    NameBuffers names(10, 33);
    struct Case {
        int mode, count, size;
        tagCAM_ERROR error;
    };
    // These values lie just outside the accepted ranges, as the other tests here succeed with
    // counts 2 and 10 and with sizes 7 and 33.
    const Case cases[] = {
        {0, 10, 33, CAM_ERROR_BAD_CALL}, {1, 1, 33, CAM_ERROR_ENUM_RANGE}, {1, 11, 33, CAM_ERROR_ENUM_RANGE},
        {1, 10, 6, CAM_ERROR_ENUM_RANGE}, {1, 10, 34, CAM_ERROR_ENUM_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.count << " " << c.size);
        EXPECT_EQ(CAM_EnumCameraEx(c.mode, names.pointers.data(), c.count, c.size), 0);
        EXPECT_EQ(ModuleError(), c.error);
    }
    EXPECT_EQ(CAM_EnumCameraEx(1, nullptr, 10, 33), 0);
    EXPECT_EQ(ModuleError(), CAM_ERROR_ENUM_RANGE);
    // None of the refused calls got as far as building a probe.
    EXPECT_EQ(built, 0);

    FakeCamera* camera = Create();
    ASSERT_NE(camera, nullptr);
    // The arguments are valid, so only the existing camera stands in the way: enumeration builds
    // cameras of its own.
    EXPECT_EQ(CAM_EnumCameraEx(1, names.pointers.data(), 10, 33), 0);
    EXPECT_EQ(ModuleError(), CAM_ERROR_NOT_ENABLED);
}

// Each of the first four boards fails in a different way, and a good one comes last to show that
// the scan goes on past them.
TEST_F(CamApiTest, EnumerationSkipsBoardsItCannotName) {
    FakeBoard unknownHead{CAM_ERROR_NONE, true, "Q0000X"};
    FakeBoard notConnected{CAM_ERROR_NONE, false, "R5874X"};
    FakeBoard headUnreadable{CAM_ERROR_NONE, true, "R5874X", true};
    FakeBoard deleteRefused{CAM_ERROR_NONE, true, "R5874X", false, false};
    boards = {{0, unknownHead}, {1, notConnected}, {2, headUnreadable}, {3, deleteRefused},
              {4, FakeBoard{CAM_ERROR_NONE, true, "R6147X"}}};
    NameBuffers names(10, 33);
    EXPECT_EQ(CAM_EnumCameraEx(1, names.pointers.data(), 10, 33), 1);
    // Names are packed to the front of the list but keep their board's number: index 4 fills the
    // first buffer as "Trel:5".
    EXPECT_EQ(names.Name(0), "Trel:5");
    EXPECT_EQ(names.Name(1), "");
    EXPECT_EQ(FakeCamera::LiveCount().load(), 0) << "every probe is destroyed";

    // Nothing found: result 0 with the last probe's error, first buffer emptied.
    boards.clear();
    NameBuffers none(3, 33);
    EXPECT_EQ(CAM_EnumCameraEx(1, none.pointers.data(), 3, 33), 0);
    EXPECT_EQ(none.Name(0), "");
    EXPECT_EQ(ModuleError(), CAM_ERROR_NO_HEAD);

    // A name that does not fit the buffers is not listed cut short.
    boards = {{0, FakeBoard{CAM_ERROR_NONE, true, "R8162X"}}, {1, FakeBoard{CAM_ERROR_NONE, true, "R5874X"}}};
    // Seven bytes hold six characters and the terminator. "Kelomo:1" needs nine and is left out,
    // while "Xalo:2" needs exactly seven and moves up to the first buffer.
    NameBuffers small(3, 7);
    EXPECT_EQ(CAM_EnumCameraEx(1, small.pointers.data(), 3, 7), 1);
    EXPECT_EQ(small.Name(0), "Xalo:2");
}

// In board mode a board is listed even if no head is connected. Index 0 has no head id and gets
// the prefix of the probe model, while index 1 is named by its id.
TEST_F(CamApiTest, BoardModeListsBoardsWithoutAHead) {
    FakeBoard noHead{CAM_WARNING_LUT_FILE_MISSING, false, "", false};
    boards = {{0, noHead}, {1, FakeBoard{CAM_ERROR_NONE, false, "R8162X"}}};
    NameBuffers names(4, 33);
    // The first name buffer doubles as input: this text asks for board mode and is then
    // overwritten by the first name.
    std::strcpy(names.pointers[0], "__BOARD__");
    EXPECT_EQ(CAM_EnumCameraEx(1, names.pointers.data(), 4, 33), 1);
    EXPECT_EQ(names.Name(0), "Vorn:1");
    EXPECT_EQ(names.Name(1), "Kelomo:2");
    EXPECT_EQ(names.Name(2), "");

    // Outside board mode neither is listed.
    NameBuffers plain(4, 33);
    // The boards are the same, but the first buffer holds only filler, so nothing is found and the
    // answer is 0.
    EXPECT_EQ(CAM_EnumCameraEx(1, plain.pointers.data(), 4, 33), 0);
}

}  // namespace
}  // namespace cam_api_test
