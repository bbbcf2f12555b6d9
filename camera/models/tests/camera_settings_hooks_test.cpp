// Settings that do more than forward: measuring regions scaled while a recording runs at another
// live width, the monochrome model's mounting in the orientation, and the version devices each
// model has.
#include <functional>

#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_kelo.h"
#include "camera/models/camera_trel.h"
#include "camera/models/camera_vorn.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

using namespace camtest;

// Opens the recording geometry and the parts to the test.
template <class Model>
class Open : public Model {
public:
    using Model::Model;
    // Puts the camera into the condition of a recording that started at one live size and now runs
    // at another, with no recorder started and no frame taken. The origin is read, changed and
    // stored back, so its other fields keep what the camera put there.
    void Record(int32_t startWidth, int32_t startHeight, int32_t width, int32_t height) {
        CRecordingMachine::Origin origin = this->m_recording.GetOrigin();
        origin.condition.width = startWidth;
        origin.condition.height = startHeight;
        this->m_recording.SetOrigin(origin);
        this->m_lvWidth = width;
        this->m_lvHeight = height;
        this->m_state = E_CAMSTATE_RECORDING;
    }
    // Changes the state alone. The live size and the recording's origin stay as Record left them,
    // so a test can tell that the state by itself decides whether regions are scaled.
    void EndRecord() { this->m_state = E_CAMSTATE_READY; }
    // Asks the exposure part directly, past the camera's own getter. GetEXPAeRegion converts the
    // region back to the application's scale and would hide whether it was scaled on the way in.
    tagCAM_RECTANGLE_EX ExposureRegionInPart() {
        tagCAM_RECTANGLE_EX region{};
        this->m_exposure->GetRegion(1, &region);
        return region;
    }
    // Reads the orientation as the image processor holds it, before the camera's getter turns it
    // back into the application's value.
    tagCAM_IP_ORIENTATION ProcessorOrientation() {
        tagCAM_IP_ORIENTATION orientation{};
        int32_t option = 0;
        this->m_imageProcessor->GetOrientation(1, &orientation, &option);
        return orientation;
    }
};

class CameraSettingsHooks : public CameraTest {
protected:
    // Gives a test a camera of the wanted model, initialised on a simulated board with the given
    // head. The checks are EXPECT because gtest's ASSERT macros need a function that returns void.
    // A failed step is therefore recorded, but the camera is still returned and the test goes on
    // with it.
    template <class Model>
    std::unique_ptr<Open<Model>> Ready(const char* head, uint32_t bytes) {
        // The key names the simulator and its head, so it is set before the camera is built and
        // InitializeCamera runs.
        SetKey("VirtualCamera", "Name0", std::string("CCameraBoardZephSimulator:") + head);
        auto camera = std::make_unique<Open<Model>>(bytes, Environment());
        EXPECT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
        EXPECT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
        EXPECT_TRUE(Initialise(*camera)) << LastError(*camera);
        return camera;
    }
};

// The recording started at 340 x 256 and the live view is now 680 x 512, a factor of 2. Corners
// are inclusive, so the right edge 339 becomes (339 + 1) * 2 - 1 = 679 and the bottom 255 becomes
// 511: the whole frame stays the whole frame. The getter must undo this exactly.
TEST_F(CameraSettingsHooks, RegionsAreScaledWhileARecordingRunsAtAnotherWidth) {
    auto camera = Ready<CCameraXalo>("Xalo", CCameraXalo::kTransferBufferBytes);
    camera->Record(340, 256, 680, 512);
    const tagCAM_RECTANGLE_EX region{0, 0, 339, 255};
    ASSERT_EQ(camera->SetEXPAeRegion(1, &region), 1) << LastError(*camera);
    EXPECT_EQ(camera->ExposureRegionInPart(), (tagCAM_RECTANGLE_EX{0, 0, 679, 511}));
    tagCAM_RECTANGLE_EX read{};
    ASSERT_EQ(camera->GetEXPAeRegion(1, &read), 1);
    EXPECT_EQ(read, region);
    EXPECT_EQ(camera->SetBBRegion(1, nullptr), 1) << "null passes as the default region";
    camera->EndRecord();
    // Outside a recording the region passes as it is.
    const tagCAM_RECTANGLE_EX plain{10, 20, 109, 119};
    // The two sizes still differ here, so scaling by mistake would show as {20, 40, 219, 239}.
    ASSERT_EQ(camera->SetEXPAeRegion(1, &plain), 1);
    EXPECT_EQ(camera->ExposureRegionInPart(), plain);
}

// The mounting maps orientation n to 3 - n, so 0 and 3 change places, as do 1 and 2. The
// processor's value and the camera's answer are both checked: a setter and getter that both left
// the mapping out would still agree with each other.
TEST_F(CameraSettingsHooks, MonochromeOrientationFollowsTheMounting) {
    auto camera = Ready<CCameraKelo>("Kelomo", CCameraKelo::kTransferBufferBytes);
    const int32_t mounted[4] = {3, 2, 1, 0};
    for (int32_t orientation = 0; orientation < 4; ++orientation) {
        ASSERT_EQ(camera->SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(orientation), 0), 1)
            << LastError(*camera);
        EXPECT_EQ(camera->ProcessorOrientation(), mounted[orientation]);
        tagCAM_IP_ORIENTATION read{};
        int32_t option = 0;
        ASSERT_EQ(camera->GetIPOrientation(1, &read, &option), 1);
        EXPECT_EQ(read, orientation);
    }
}

// Device 6 is answered by the same camera that refuses device 9, so the refusal concerns the
// device and not the call as a whole.
TEST_F(CameraSettingsHooks, TheOlderModelsHaveNoVersionDeviceNine) {
    char text[64] = {};
    auto kelo = Ready<CCameraKelo>("Kelomo", CCameraKelo::kTransferBufferBytes);
    EXPECT_EQ(kelo->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(9), text), 0);
    EXPECT_EQ(Error(*kelo), static_cast<tagCAM_ERROR>(130));
    EXPECT_EQ(kelo->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(6), text), 1);
    // The first camera goes before the next is made. Both would report into the same m_reports,
    // and Ready sets the same board key again for the new head.
    kelo.reset();
    auto xalo = Ready<CCameraXalo>("Xalo", CCameraXalo::kTransferBufferBytes);
    EXPECT_EQ(xalo->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(9), text), 1) << LastError(*xalo);
}

TEST_F(CameraSettingsHooks, OlderModelsReplaceWhatTheyLack) {
    {
        auto vorn = Ready<CCameraVorn>("Vorn", CCameraVorn::kTransferBufferBytes);
        EXPECT_EQ(vorn->SetEXPGainedExposureMode(1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(0)), 1);
        EXPECT_EQ(vorn->SetEXPGainedExposureMode(1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(1)), 0);
        EXPECT_EQ(Error(*vorn), static_cast<tagCAM_ERROR>(37));
        // Starts at 5 so that the 0 checked below proves that the refused read still wrote its
        // output.
        auto reduction = static_cast<tagCAM_IP_NOISE_REDUCTION>(5);
        EXPECT_EQ(vorn->GetIPNoiseReduction(1, &reduction), 0);
        EXPECT_EQ(Error(*vorn), static_cast<tagCAM_ERROR>(10));
        EXPECT_EQ(reduction, 0);
        EXPECT_EQ(vorn->SetIPDarkImageTimes(1, 2), 0);
        EXPECT_EQ(vorn->SetEXPCCDSensitivityMode(1, static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(0)), 0);
    }
    {
        auto kelo = Ready<CCameraKelo>("Kelomo", CCameraKelo::kTransferBufferBytes);
        // Three different offsets go in, and green and blue both read back as the first one, 10,
        // instead of 20 and 30.
        ASSERT_EQ(kelo->SetBBRGBOffset(1, 10, 20, 30), 1) << LastError(*kelo);
        int16_t r = 0, g = 0, b = 0;
        ASSERT_EQ(kelo->GetBBRGBOffset(1, &r, &g, &b), 1);
        EXPECT_EQ(g, 10);
        EXPECT_EQ(b, 10);
        tagCAM_EST_DECIMAL matrix[3][4] = {};
        EXPECT_EQ(kelo->GetIP3x4Matrix(1, matrix), 0);
        EXPECT_EQ(Error(*kelo), static_cast<tagCAM_ERROR>(10));
        EXPECT_EQ(kelo->SetIPDarkImageTimes(1, 2), 1) << LastError(*kelo);
    }
    // The successor forwards them again.
    auto xalo = Ready<CCameraXalo>("Xalo", CCameraXalo::kTransferBufferBytes);
    EXPECT_EQ(xalo->SetEXPGainedExposureMode(1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(1)), 1) << LastError(*xalo);
}

TEST_F(CameraSettingsHooks, OnlyTheNewestModelHasALinkStatus) {
    auto trel = Ready<CCameraTrel>("Trel", CCameraTrel::kTransferBufferBytes);
    // Starts at 7 so that a call which succeeds without writing the status is noticed.
    auto status = static_cast<tagCAM_LNK_STATUS>(7);
    ASSERT_EQ(trel->LnkGetStatus(1, &status), 1) << LastError(*trel);
    EXPECT_EQ(status, 0);
    // Clears the stored error so that the check after the null call sees only what that call
    // stored. Both this failure and the one on the other model return 0; the stored error is what
    // tells them apart.
    trel->SetLastError(1, CAM_ERROR_NONE, nullptr);
    EXPECT_EQ(trel->LnkGetStatus(1, nullptr), 0);
    EXPECT_EQ(Error(*trel), CAM_ERROR_NONE) << "a missing output stores no error";
    trel.reset();
    auto xalo = Ready<CCameraXalo>("Xalo", CCameraXalo::kTransferBufferBytes);
    EXPECT_EQ(xalo->LnkGetStatus(1, &status), 0);
    EXPECT_EQ(Error(*xalo), CAM_ERROR_NOT_SUPPORTED);
}

TEST_F(CameraSettingsHooks, ExternalTriggerOnTheSuccessorModels) {
    auto xalo = Ready<CCameraXalo>("Xalo", CCameraXalo::kTransferBufferBytes);
    // The four flags alternate 1, 0, 1, 0, so a mix-up of two neighbours in the setter or the
    // getter shows up when they are read back.
    ASSERT_EQ(xalo->SetExternalTriggerCondition(1, 1, 1, 0.25, 0, 1, 0), 1) << LastError(*xalo);
    int enable = 0, f1 = 0, f2 = 0, f3 = 0, f4 = 0;
    double delay = 0;
    ASSERT_EQ(xalo->GetExternalTriggerCondition(1, &enable, &f1, &delay, &f2, &f3, &f4), 1) << LastError(*xalo);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(f1, 1);
    EXPECT_DOUBLE_EQ(delay, 0.25);
    EXPECT_EQ(f2, 0);
    EXPECT_EQ(f3, 1);
    EXPECT_EQ(f4, 0);
    EXPECT_EQ(xalo->SetExternalTriggerCondition(1, 1, 1, 2.5, 0, 1, 0), 0);
    EXPECT_EQ(Error(*xalo), static_cast<tagCAM_ERROR>(3));
    ASSERT_EQ(xalo->GetExternalTriggerCondition(1, &enable, &f1, &delay, &f2, &f3, &f4), 1);
    EXPECT_DOUBLE_EQ(delay, 0.25) << "a refused delay changes nothing";

    // Each state differs from the one set before it, and the variable read into starts at -1,
    // which is none of them, so a stale or unwritten value cannot match.
    for (int32_t state : {2, 1, 0}) {
        ASSERT_EQ(xalo->SetExternalTriggerState(1, static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(state)), 1);
        auto read = static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(-1);
        ASSERT_EQ(xalo->GetExternalTriggerState(1, &read), 1);
        EXPECT_EQ(read, state);
    }
    // A bad state stores its own error rather than leaving an old one.
    xalo->SetLastError(1, CAM_ERROR_NONE, nullptr);
    // The refused delay above stored the same error number, 3, so without the clearing this check
    // could pass on that leftover.
    EXPECT_EQ(xalo->SetExternalTriggerState(1, static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(3)), 0);
    EXPECT_EQ(Error(*xalo), static_cast<tagCAM_ERROR>(3));
    xalo.reset();
    auto vorn = Ready<CCameraVorn>("Vorn", CCameraVorn::kTransferBufferBytes);
    EXPECT_EQ(vorn->SetExternalTriggerState(1, static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(1)), 0);
    EXPECT_EQ(Error(*vorn), CAM_ERROR_NOT_SUPPORTED);
}

TEST_F(CameraSettingsHooks, TheNewestModelCannotInitialiseWithoutABoard) {
    // Built directly and not through Ready, so InitializeCamera is never called and the camera has
    // no board when InitCamera runs.
    CCameraTrel camera(CCameraTrel::kTransferBufferBytes, Environment());
    ASSERT_EQ(camera.RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    EXPECT_EQ(camera.InitCamera(0, nullptr), 0);
    EXPECT_EQ(Error(camera), CAM_ERROR_BOARD);
    // The pointer argument carries the number 2, not an address. There is still no board, yet the
    // error is a different one, so the kind is refused before the missing board is reported.
    EXPECT_EQ(camera.InitCamera(0, reinterpret_cast<void*>(intptr_t{2})), 0);
    EXPECT_EQ(Error(camera), CAM_ERROR_REFUSED) << "kind 2";
}

// The operations only some models have: a model without one answers the not-supported pair
// (10, 1000) and nothing else; a model with it answers by its own rules, never that pair.
TEST_F(CameraSettingsHooks, OperationsOnlySomeModelsHaveAreNotSupportedOnTheOthers) {
    // One bit per group of models, so that an operation can name several. Successors | Newest is
    // 6: 6 & 2 is not zero, so Xalo has the operation, while 6 & 1 is zero for Kelomo. Vorn is
    // given 0, matches no mask and must refuse every operation in the table.
    enum Has { Monochrome = 1, Successors = 2, Newest = 4 };
    struct Operation {
        const char* name;
        int models;
        std::function<int(CCameraZeph&)> call;
    };
    // The table's calls capture these by reference, so they must live as long as the table. They
    // are shared by all the models, and what one call writes is still there for the next.
    int32_t value = 0;
    uint32_t count = 0;
    uint8_t bytes[4] = {};
    CAM_IMAGE_INFO info{};
    auto shutter = static_cast<tagCAM_LIGHTPATH_SHUTTER_STATE>(0);
    tagCAM_EST_UPDATE_DATA update{};
    const Operation operations[] = {
        {"SetLightPathShutterState", Monochrome,
         [&](CCameraZeph& c) { return c.SetLightPathShutterState(0, shutter); }},
        {"GetLightPathShutterState", Monochrome,
         [&](CCameraZeph& c) { return c.GetLightPathShutterState(1, &shutter); }},
        {"GetLightPathShutterCounter", Monochrome,
         [&](CCameraZeph& c) { return c.GetLightPathShutterCounter(1, &count); }},
        {"SetLVShiftBitsFor16", Successors | Newest, [&](CCameraZeph& c) { return c.SetLVShiftBitsFor16(1, 2); }},
        {"GetLVShiftBitsFor16", Successors | Newest, [&](CCameraZeph& c) { return c.GetLVShiftBitsFor16(1, &value); }},
        {"SetLVBytesAChannel", Successors | Newest, [&](CCameraZeph& c) { return c.SetLVBytesAChannel(1, 1); }},
        {"GetLVBytesAChannel", Successors | Newest, [&](CCameraZeph& c) { return c.GetLVBytesAChannel(1, &value); }},
        {"Update", Successors | Newest, [&](CCameraZeph& c) { return c.Update(0, &update); }},
        {"GetFWMemoryData", Successors | Newest, [&](CCameraZeph& c) { return c.GetFWMemoryData(1, 0, 4, bytes); }},
        {"SetBehaviorMode", Successors | Newest,
         [&](CCameraZeph& c) { return c.SetBehaviorMode(1, static_cast<tagCAM_EST_BEHAVIOR_MODE>(0), 0); }},
        {"GetImageInformation", Newest, [&](CCameraZeph& c) { return c.GetImageInformation(&info); }},
    };
    // Holds a way to make the camera and not the camera itself, so that the loop has one open at a
    // time.
    struct Model {
        const char* head;
        int is;
        std::function<std::unique_ptr<CCameraZeph>()> make;
    };
    const Model models[] = {
        {"Kelomo", Monochrome, [&] { return Ready<CCameraKelo>("Kelomo", CCameraKelo::kTransferBufferBytes); }},
        {"Vorn", 0, [&] { return Ready<CCameraVorn>("Vorn", CCameraVorn::kTransferBufferBytes); }},
        {"Xalo", Successors, [&] { return Ready<CCameraXalo>("Xalo", CCameraXalo::kTransferBufferBytes); }},
        {"Trel", Newest, [&] { return Ready<CCameraTrel>("Trel", CCameraTrel::kTransferBufferBytes); }},
    };
    for (const Model& model : models) {
        auto camera = model.make();
        for (const Operation& operation : operations) {
            SCOPED_TRACE(testing::Message() << model.head << " " << operation.name);
            // Without this, an earlier refusal could be taken for this call's answer. On Trel the
            // shutter operations are refused first; a following SetLVShiftBitsFor16 that succeeded
            // without touching the stored error would then look unsupported.
            camera->SetLastError(1, CAM_ERROR_NONE, nullptr);
            // The result matters only where the operation is missing. A model that has it may
            // still refuse these arguments, as long as it stores another error.
            const int result = operation.call(*camera);
            tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_DETAIL_NONE;
            camera->GetDetailError(1, &error, &detail);
            if (operation.models & model.is) {
                EXPECT_NE(error, CAM_ERROR_NOT_SUPPORTED);
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(error, CAM_ERROR_NOT_SUPPORTED);
                EXPECT_EQ(detail, CAM_DETAIL_NONE);
            }
        }
    }
}

}  // namespace
