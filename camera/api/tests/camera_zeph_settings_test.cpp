// Settings forwarded to the part objects of a camera on the simulator: one round trip per family,
// the enable table's refusal, and the operations that do more than forward.
#include <gtest/gtest.h>

#include "camera/core/func_enable_tables.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

// Holds one camera per test, created but not initialised; tests that need working parts call
// Initialise themselves.
class CameraSettingsTest : public camtest::CameraTest {
protected:
    void SetUp() override {
        // The base fixture has to run first, as Environment and Create belong to it.
        CameraTest::SetUp();
        camera = Create(Environment());
        ASSERT_TRUE(camera);
    }
    void TearDown() override {
        // The camera is shut down before its object is destroyed. The check covers a SetUp that
        // failed to create one, since TearDown runs in that case too.
        if (camera) camera->DeleteCamera(1);
        camera.reset();
    }
    std::unique_ptr<CCameraXalo> camera;
};

TEST_F(CameraSettingsTest, RefusedBeforeInitialisationWithoutTouchingThePart) {
    // The starting value -1 is compared after the refusal, so an output written before the enable
    // check would be noticed.
    int32_t gain = -1;
    tagCAM_IP_COLOR_SPACE_MODE space{};
    EXPECT_EQ(camera->GetEXPIsoGain(1, &gain), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    EXPECT_EQ(gain, -1);
    // Both directions of the colour space follow the setter's row.
    EXPECT_EQ(camera->SetIPColorSpace(1, space), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    EXPECT_EQ(camera->GetIPColorSpace(1, &space), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    // Compares the two rows in each state, not just the uninitialised one exercised above, so a
    // later change to one row alone fails here.
    for (int32_t state = 0; state < kCameraStateCount; ++state) {
        EXPECT_EQ(FuncEnableVorn(func_row::SetIPColorSpace, state), FuncEnableVorn(func_row::GetIPColorSpace, state));
    }
}

TEST_F(CameraSettingsTest, OneRoundTripPerFamily) {
    ASSERT_TRUE(Initialise(*camera));

    // Exposure.
    int32_t gain = 0;
    EXPECT_EQ(camera->SetEXPIsoGain(1, 182), 1) << LastError(*camera);
    EXPECT_EQ(camera->GetEXPIsoGain(1, &gain), 1);
    EXPECT_EQ(gain, 182);
    EXPECT_EQ(camera->SetEXPIsoGain(0, 182), 0) << "the part refuses mode 0";
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    uint32_t target = 0;
    EXPECT_EQ(camera->SetEXPTargetValue(1, 120), 1);
    EXPECT_EQ(camera->GetEXPTargetValue(1, &target), 1);
    EXPECT_EQ(target, 120u);

    // Focus indicator: its region as set, outside a recording.
    const tagCAM_RECTANGLE_EX region{10, 20, 109, 119};
    tagCAM_RECTANGLE_EX read{};
    EXPECT_EQ(camera->SetFCSRegion(1, &region), 1) << LastError(*camera);
    EXPECT_EQ(camera->GetFCSRegion(1, &read), 1);
    EXPECT_EQ(read, region);

    // White and black balance.
    double red = 0, green = 0, blue = 0;
    EXPECT_EQ(camera->SetWBRGBGain(1, 1.5, 1.0, 1.25), 1) << LastError(*camera);
    EXPECT_EQ(camera->GetWBRGBGain(1, &red, &green, &blue), 1);
    // The gains pass through the device's own number format and may come back slightly changed,
    // hence a tolerance, whereas the integer settings are compared exactly.
    EXPECT_NEAR(red, 1.5, 0.02);
    EXPECT_NEAR(blue, 1.25, 0.02);
    int16_t r = 0, g = 0, b = 0;
    EXPECT_EQ(camera->SetBBRGBOffset(1, 10, 20, 30), 1) << LastError(*camera);
    EXPECT_EQ(camera->GetBBRGBOffset(1, &r, &g, &b), 1);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);

    // Image processing.
    int32_t process = -1;
    EXPECT_EQ(camera->SetIPProcess(1, 0), 1) << LastError(*camera);
    EXPECT_EQ(camera->GetIPProcess(1, &process), 1);
    EXPECT_EQ(process, 0);
    tagCAM_IP_CONTRAST_MODE contrast{};
    EXPECT_EQ(camera->SetIPContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(2)), 1) << LastError(*camera);
    EXPECT_EQ(camera->GetIPContrastMode(1, &contrast), 1);
    EXPECT_EQ(contrast, 2);
    // This model refuses the sharpness effect even after initialisation, so the error differs from
    // the enable table's.
    EXPECT_EQ(camera->SetIPSharpnessEffect(1, 1.0), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_SUPPORTED);
}

// A one-time exposure runs on live frames; stopping it leaves manual exposure.
TEST_F(CameraSettingsTest, StoppingOneTimeExposureLeavesManualExposure) {
    ASSERT_TRUE(Initialise(*camera));
    EXPECT_EQ(camera->StopExpOneTime(1), 0) << "not without live view";
    EXPECT_EQ(Error(*camera), CAM_ERROR_NOT_ENABLED);
    // Room for 680 by 512 pixels at four bytes, 1,392,640 bytes. Live view writes into it in the
    // background, so it must stay alive until StopLVMovie returns.
    std::vector<uint8_t> buffer(680 * 512 * 4);
    ASSERT_EQ(camera->StartLVMovie(0, buffer.data()), 1) << LastError(*camera);
    ASSERT_EQ(camera->SetEXPMode(0, CAM_EXP_ONETIME_NORMAL), 1) << LastError(*camera);
    EXPECT_EQ(camera->StopExpOneTime(1), 1) << LastError(*camera);
    // Starts at a mode other than the expected one, so a getter that left it unwritten would fail.
    tagCAM_EXP_MODE mode = CAM_EXP_AUTO_NORMAL;
    EXPECT_EQ(camera->GetEXPMode(1, &mode), 1);
    EXPECT_EQ(mode, CAM_EXP_MANUAL);
    EXPECT_EQ(camera->StopLVMovie(1), 1);
}

TEST_F(CameraSettingsTest, CustomGreyWeightsReachEveryPart) {
    ASSERT_TRUE(Initialise(*camera));
    double red = 0, green = 0, blue = 0;
    EXPECT_EQ(camera->SetIPCustomBWCoefficient(0, 0.3, 0.6, 0.1), 0);
    EXPECT_EQ(Error(*camera), CAM_ERROR_BAD_CALL);
    const int set = camera->SetIPCustomBWCoefficient(1, 0.3, 0.6, 0.1);
    ASSERT_EQ(set, 1) << LastError(*camera);
    EXPECT_EQ(camera->GetIPCustomBWCoefficient(1, &red, &green, &blue), 1);
    // Two steps of 1/256 are allowed. For example 0.3 * 256 is 76.8, stored as 76 or 77, which
    // reads back as about 0.297 or 0.301; both lie within 1/128 of 0.3.
    EXPECT_NEAR(red, 0.3, 1.0 / 128);  // the head keeps weights in 1/256 steps
    EXPECT_NEAR(green, 0.6, 1.0 / 128);
    EXPECT_NEAR(blue, 0.1, 1.0 / 128);
}

TEST_F(CameraSettingsTest, StatusOnTheSimulator) {
    ASSERT_TRUE(Initialise(*camera));
    char text[64] = {};
    EXPECT_EQ(camera->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(6), text), 1) << LastError(*camera);
    EXPECT_STREQ(text, "R5874X");
    EXPECT_EQ(camera->GetSerialNumber(1, static_cast<tagCAM_DEVICE_ID>(1), text), 1);
    EXPECT_STREQ(text, "1A12345");
    tagCAM_CONNECT_STATUS status = CAM_NOT_CONNECTED;
    EXPECT_EQ(camera->GetCameraConnectionStatus(1, &status), 1);
    EXPECT_EQ(status, CAM_CONNECTED);
    // Starts at 100 so that the comparison below fails if nothing is written. The exact
    // temperature is left open.
    double celsius = 100;
    EXPECT_EQ(camera->GetCCDTemperature(1, &celsius), 1) << LastError(*camera);
    EXPECT_LT(celsius, 100);
}

}  // namespace
