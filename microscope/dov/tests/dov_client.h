/*
 * Lets tests drive an upright microscope device through plain C calls while a simulator answers on
 * the other end of the line. For each test the fixture starts the server, maps the port, creates
 * the device, hooks up the recorder and then initializes the device with serial settings that name
 * the same port. Tear-down goes the other way: the device exits and is released before the server
 * stops. Logging in is left to the test, and the device handle, null until creation succeeds,
 * tells tear-down whether there is a device to close.
 */
#pragma once
// The yul functions the upright plug-in's tests call through the front library, with the
// argument types of the plug-in's exports, and a fixture that serves a simulated upright
// microscope on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdint>

#include "board/core/yul_types.h"
#include "microscope/comm/tests/comm_test_support.h"
#include "sim/microscope/sim_server.h"

extern "C" {
// C linkage leaves the parameter types out of the symbol, so the linker can't notice a declaration
// that differs from the export; change both together. The new handle comes back through device,
// and count gives the number of entries in arguments.
int32_t yulCreate(void** device, int32_t type, int32_t count, int32_t* arguments);
int32_t yulRelease(void* device, int32_t value, int32_t* pointer);
// The fixture passes twelve settings here, in the order noted at its Initialize.
int32_t yulInitialize(void* device, int32_t count, int32_t* arguments);
int32_t yulExit(void* device);
// The user pointer is handed over with the callback, so what it points to must outlive the
// registration.
int32_t yulRegisterCallback(void* device, YUL_CALLBACK callback, void* user);
int32_t yulSetRemoteStatus(void* device, int32_t asynchronous, int32_t unit, int32_t status);
int32_t yulGetRemoteStatus(void* device, int32_t unit, int32_t* status);
int32_t yulChangeTimeOut(void* device, int32_t transmitUs, int32_t receiveUs);
int32_t yulQueryComponentCategory(void* device, int32_t* count, int32_t* values);
// The length goes by value here, so the call can't report a size back through it; the name getters
// below take a pointer instead.
int32_t yulGetMicroscopeVersionString(void* device, int32_t id, int32_t length, char* buffer);
int32_t yulGetMSLastError(void* device, int32_t* value, char* text, int32_t* length);
int32_t yulFreeCommand(void* device, const char* line, int32_t* length, char* reply);
int32_t yulSetRevolverPosition(void* device, int32_t asynchronous, int32_t position);
int32_t yulGetRevolverPosition(void* device, int32_t* position);
int32_t yulSetNoticeRevolvingNosepiece(void* device, int32_t status);
int32_t yulSetObjectiveLensName(void* device, int32_t position, int32_t length, const char* name);
int32_t yulGetObjectiveLensName(void* device, int32_t position, int32_t* length, char* name);
int32_t yulSetObjectiveLensMagnification(void* device, int32_t position, int32_t magnification);
int32_t yulSetObjectiveLensParameters(void* device, int32_t position, int32_t parameter, int32_t value);
int32_t yulSetObservation(void* device, int32_t reserved, int32_t observation);
// The values are const input, with count giving how many there are.
int32_t yulSetObservationConfiguration(void* device, int32_t row, int32_t observation, int32_t count,
                                       const int32_t* values);
int32_t yulSetCubePosition(void* device, int32_t asynchronous, int32_t position);
int32_t yulGetCubePosition(void* device, int32_t* position);
int32_t yulSetCubeName(void* device, int32_t position, int32_t length, const char* name);
int32_t yulGetCubeName(void* device, int32_t position, int32_t* length, char* name);
int32_t yulSetCondenserPosition(void* device, int32_t asynchronous, int32_t position);
int32_t yulGetCondenserPosition(void* device, int32_t* position);
int32_t yulSetTopLensPosition(void* device, int32_t asynchronous, int32_t position);
int32_t yulGetTopLensPosition(void* device, int32_t* position);
int32_t yulSetLampVoltage(void* device, int32_t asynchronous, int32_t target, uint32_t voltage);
int32_t yulGetLampVoltage(void* device, int32_t target, uint32_t* voltage);
int32_t yulSetShutterStatus(void* device, int32_t asynchronous, int32_t target, int32_t status);
int32_t yulGetShutterStatus(void* device, int32_t target, int32_t* status);
int32_t yulSetLightFilterPosition(void* device, int32_t asynchronous, int32_t target, int32_t position);
int32_t yulGetLightFilterPosition(void* device, int32_t target, int32_t* position);
int32_t yulSetSwitchLEDStatus(void* device, int32_t bit, int32_t state);
int32_t yulSetBuzzerParameters(void* device, int32_t parameter, int32_t value);
int32_t yulSetBuzzerStatus(void* device, int32_t status);
int32_t yulGetMicroscopeSensorStatus(void* device, int32_t unit, int32_t sensor, int32_t* state);
int32_t yulSetASLevel(void* device, int32_t asynchronous, int32_t target, int32_t rate);
int32_t yulGetASLevel(void* device, int32_t target, int32_t* rate);
int32_t yulInitializeSamplePosition(void* device, int32_t asynchronous, int32_t axis);
// Sample positions, distances and limits are 64-bit, unlike the 32-bit positions of the revolver,
// cube and condenser, so a getter needs an int64_t to write into.
int32_t yulSetSamplePosition(void* device, int32_t asynchronous, int32_t axis, int64_t position);
int32_t yulGetSamplePosition(void* device, int32_t axis, int64_t* position);
int32_t yulMoveSample(void* device, int32_t asynchronous, int32_t axis, int64_t distance);
int32_t yulSetSampleNearLimit(void* device, int32_t axis, int64_t limit);
int32_t yulGetSampleNearLimit(void* device, int32_t axis, int64_t* limit);
int32_t yulSetSampleFarLimit(void* device, int32_t axis, int64_t limit);
int32_t yulSetSampleMovementParameters(void* device, int32_t axis, int32_t parameter, int64_t value);
int32_t yulGetSampleMovementParameters(void* device, int32_t axis, int32_t parameter, int64_t* value);
int32_t yulGetStroke(void* device, int32_t axis, int64_t* stroke);
int32_t yulSetFocusPolling(void* device, int32_t status, int32_t interval);
int32_t yulGetFocusStatus(void* device, int32_t* status);
int32_t yulSetJogStepSize(void* device, int32_t jog, int32_t size);
int32_t yulSetAFStatus(void* device, int32_t asynchronous, int32_t mode);
int32_t yulGetAFStatus(void* device, int32_t* status);
int32_t yulSetAFSearchZone(void* device, int64_t zone);
int32_t yulSetAFSearchCenterPosition(void* device, int64_t centre);
int32_t yulGetAFSearchCenterPosition(void* device, int64_t* centre);
int32_t yulGetAFParameterTables(void* device, int32_t observation, int32_t position, int32_t* count, int32_t* value);
int32_t yulReadConfigurationData(void* device, int32_t unit, int32_t reserved, const char* name);
int32_t yulWriteConfigurationData(void* device, int32_t unit, int32_t reserved, const char* name);
int32_t yulQueryComponentVersion(void* device, uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*);
int32_t yulGetAnalyzerStatus(void* device, int32_t* status);
int32_t yulSetPrismStatus(void* device, int32_t asynchronous, int32_t position);
int32_t yulSetAberLensPosition(void* device, int32_t asynchronous, int32_t position);
int32_t yulGetAberLensPosition(void* device, int32_t* position);
int32_t yulSetAberLensStepSize(void* device, int32_t position, int32_t step);
int32_t yulGetAberLensStepSize(void* device, int32_t position, int32_t* step);
int32_t yulPrepareAFAdjustment(void* device);
int32_t yulSetTopLensParameters(void* device, int32_t topLens, int32_t parameter, int32_t type);
}

namespace dovtest {

// Used both for the simulator's port mapping and for the device's settings; if the two differed,
// the device would open a port the simulator had not mapped.
constexpr int kPort = 17;
constexpr int32_t kFocus = 2;

// GoogleTest builds a new fixture object for each test, so the server, recorder and handle are not
// carried over from one test to the next.
class DovFixture : public ::testing::Test {
protected:
    // The server and its port mapping come first so that the line exists when the device is
    // initialized. A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown
    // still runs.
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.MapPort(kPort));
        // The transport list has a single entry, which matches the count of 1 passed to yulCreate.
        int32_t transport = YUL_OBJECT_RS232C;
        ASSERT_EQ(yulCreate(&device, YUL_OBJECT_UPRIGHT_MICROSCOPE, 1, &transport), 0);
        ASSERT_NE(device, nullptr);
        // Registered before Initialize, so the recorder is in place for notifications raised
        // during start-up. TearDown releases the device while the recorder member still exists.
        ASSERT_EQ(yulRegisterCallback(device, &commtest::Recorder::Callback, &recorder), 0);
        // This stays last because a failed ASSERT inside a helper returns from the helper alone;
        // statements placed after it would still run.
        Initialize();
    }
    void TearDown() override {
        // The handle is still null if SetUp stopped before the device was created. If just
        // yulInitialize failed, the handle is set and both calls below are made.
        if (device) {
            // Exit comes before release because the handle must not be used once released. The
            // results are not checked, so a failing exit doesn't keep the release or the server
            // stop from running.
            yulExit(device);
            yulRelease(device, 0, nullptr);
        }
        server.Stop();
    }
    void Initialize() {
        // queues, tx µs, rx µs (3 s reply wait, as the controller), port, CR LF, baud, parity check, parity, stop, bits, flow
        int32_t settings[12] = {512, 512, 1000000, 3000000, kPort, 1, 9600, 0, 0, 0, 8, 0};
        // The count must match the array's length. The port is the fifth entry, and the times are
        // in microseconds, so 1000000 allows one second for sending.
        ASSERT_EQ(yulInitialize(device, 12, settings), 0);
    }
    // SetUp doesn't call this, so a test that needs the remote state calls it first. The arguments
    // are asynchronous 0, unit 0 and status 1. A failure here ends just this helper, so the
    // calling test goes on unless it checks for fatal failures.
    void Login() { ASSERT_EQ(yulSetRemoteStatus(device, 0, 0, 1), 0); }

    // The simulated series has to agree with the upright type that SetUp passes to yulCreate.
    zephsim::CSimServer server{zephsim::DefaultConfig(zephsim::Series::Upright)};
    commtest::Recorder recorder;
    // Starts as null so that TearDown can tell whether yulCreate delivered a device.
    void* device = nullptr;
};

}  // namespace dovtest
