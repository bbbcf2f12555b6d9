// The device base class's text utilities, and a device class built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "microscope/core/yul_microscope_core.h"

namespace {

using Core = CYulMicroscopeCore;

TEST(MicroscopeText, DecimalConversions) {
    char buffer[32];
    EXPECT_STREQ(Core::LongLongToA(1000000005LL, buffer, sizeof buffer), "1000000005");
    EXPECT_STREQ(Core::LongLongToA(-1500000000LL, buffer, sizeof buffer), "-1500000000");
    EXPECT_STREQ(Core::LongLongToA(7, buffer, sizeof buffer), "7");
    char small[4];
    // Four bytes hold three digits and the terminating zero, so the leading digits are kept and
    // 456 is dropped.
    Core::LongLongToA(123456, small, sizeof small);
    EXPECT_STREQ(small, "123") << "cut to the buffer";

    EXPECT_EQ(Core::AToLongLong("-1500000000"), -1500000000LL);
    EXPECT_EQ(Core::AToLongLong("-123456789"), -123456789LL);
    EXPECT_EQ(Core::AToLongLong("123"), 123);
    // The input has 23 digits. Reading stops after the nineteenth, which gives
    // 1234567890123456789, a value that still fits a signed 64-bit integer.
    EXPECT_EQ(Core::AToLongLong("12345678901234567890123"), 1234567890123456789LL) << "19 characters at most";
    int64_t value = 0;
    // The second argument is optional. When given, it receives the same number that is returned.
    EXPECT_EQ(Core::AToLongLong("42", &value), 42);
    EXPECT_EQ(value, 42);
}

TEST(MicroscopeText, HexadecimalConversions) {
    EXPECT_EQ(Core::AToHex("1F"), 31);
    // The digits read before the stop still count, so the result is 1, neither 31 nor an error
    // value.
    EXPECT_EQ(Core::AToHex("1f"), 1) << "lower case ends the number";
    // Twelve F digits go in and ten are used, which sets the low 40 bits.
    EXPECT_EQ(Core::AToHex("FFFFFFFFFFFF"), 0xFFFFFFFFFFLL) << "ten digits at most";
    // A carriage return left at the end of a reply does not disturb the number: 1 × 16 + 15 = 31.
    EXPECT_EQ(Core::TToHex("1F\r"), 31);
    char buffer[16];
    // Zero must still produce one digit, not an empty text.
    EXPECT_STREQ(Core::LongToHexString(0, buffer, sizeof buffer), "0");
    EXPECT_STREQ(Core::LongToHexString(0xABC12, buffer, sizeof buffer), "ABC12");
}

TEST(MicroscopeText, BitTestCoversAllSixtyFourBits) {
    struct Case {
        int64_t value;
        int bit;
        int expected;
    };
    // The rows probe both 32-bit halves. Bit 40 taken modulo 32 would be bit 8, so the row with
    // only bit 8 set catches a bit number cut to five bits. In -1 all 64 bits are set, so the
    // zeros expected for bits 64 and -1 can come only from a range check.
    const Case cases[] = {
        {1, 0, 1},
        {int64_t{1} << 30, 30, 1},
        {int64_t{1} << 32, 31, 0},  // an upper-word bit does not answer for bit 31
        {int64_t{1} << 31, 31, 1},
        {int64_t{1} << 40, 40, 1},
        {int64_t{1} << 8, 40, 0},   // bit 40 is not bit 8
        {-1, 63, 1},
        {-1, 64, 0},
        {-1, -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Core::_bittest(&c.value, c.bit), c.expected) << c.bit;
}

TEST(MicroscopeText, DispatchTables) {
    // Both tables hold the same rows in a different order. The last row has no text and carries
    // the same 99 that the lookups below take as their third argument.
    const tagID_DISPATCH_TABLE obmFirst[] = {{1, "OBM"}, {2, "OB"}, {99, nullptr}};
    const tagID_DISPATCH_TABLE obFirst[] = {{2, "OB"}, {1, "OBM"}, {99, nullptr}};
    int32_t id = 0;
    // A row matches when its text begins the input, so the trailing " 3" does no harm.
    EXPECT_EQ(Core::ExchangeStringToEnum("OBM 3", obmFirst, 99, &id), 1);
    EXPECT_EQ(id, 1);
    // "OB" also begins "OBM 3", so here the shorter name wins with 2. A table must list a longer
    // name before any shorter one that begins it.
    EXPECT_EQ(Core::ExchangeStringToEnum("OBM 3", obFirst, 99, &id), 2) << "row order decides";
    // A miss both returns 99 and stores it, replacing the 2 left in id by the call before.
    EXPECT_EQ(Core::ExchangeStringToEnum("XY", obFirst, 99, &id), 99);
    EXPECT_EQ(id, 99);

    char text[8] = "keep";
    EXPECT_STREQ(Core::ExchangeEnumToString(2, obmFirst, 99, text, sizeof text), "OB");
    EXPECT_STREQ(text, "OB");
    // The successful lookup overwrote the buffer, so it is filled again to show whether the
    // failing one writes to it.
    std::strcpy(text, "keep");
    // No row has id 5. The null return is the only sign of the miss, since the buffer keeps its
    // old text.
    EXPECT_EQ(Core::ExchangeEnumToString(5, obmFirst, 99, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "keep") << "nothing copied";
}

TEST(MicroscopeText, SplitAtAPattern) {
    char head[16];
    // The text before the first blank goes to head, and the result points just past the blank,
    // which appears in neither part.
    const char* rest = Core::GetStringToTarget("1RPOS 3,OK", " ", head, sizeof head);
    EXPECT_STREQ(head, "1RPOS");
    EXPECT_STREQ(rest, "3,OK");
    // Without the pattern there is no rest, yet head receives the whole text, so a null result
    // does not mean that head is empty.
    EXPECT_EQ(Core::GetStringToTarget("1RPOS", " ", head, sizeof head), nullptr);
    EXPECT_STREQ(head, "1RPOS");
    // A null source empties head, so the "1RPOS" from the previous call cannot be taken for a new
    // result.
    EXPECT_EQ(Core::GetStringToTarget(nullptr, " ", head, sizeof head), nullptr);
    EXPECT_STREQ(head, "");
    char tiny[4];
    Core::GetStringToTarget("ABCDEFG HI", " ", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "ABC") << "cut to the destination";
}

// A device class of the kind the plug-ins build: every operation in its slot.
class TestDevice final : public CYulMicroscopeCore {
public:
    // The base does the real work here: the test below relies on this call to start the task
    // thread.
    tagYULRESULT Initialize(int32_t count, int32_t* settings) override {
        return CYulMicroscopeCore::Initialize(count, settings);
    }
    tagYULRESULT Exit() override { return CYulMicroscopeCore::Exit(); }
    uint32_t AddRef() override { return CYulMicroscopeCore::AddRef(); }
    tagYULRESULT QueryComponentVersion(uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) override { return YUL_SUCCESS; }
    // This deletes nothing, so whoever creates a TestDevice must delete it.
    uint32_t Release(int32_t, int32_t*) override { return 0; }
    // The plain stubs from here on report success without storing or writing anything, so a
    // getter's output keeps whatever the caller put there.
    tagYULRESULT SetRemoteStatus(int32_t, tagYUL_MS_UNIT, tagYUL_MS_REMOTESTATUS) override { return YUL_SUCCESS; }
    tagYULRESULT GetRemoteStatus(tagYUL_MS_UNIT, tagYUL_MS_REMOTESTATUS*) override { return YUL_SUCCESS; }
    tagYULRESULT SetObservation(int32_t, tagYUL_MS_OBSERVATION) override { return YUL_SUCCESS; }
    tagYULRESULT GetObservation(tagYUL_MS_OBSERVATION*) override { return YUL_SUCCESS; }
    tagYULRESULT SetCubePosition(int32_t, tagYUL_MS_CUBEPOSITION) override { return YUL_SUCCESS; }
    tagYULRESULT GetCubePosition(tagYUL_MS_CUBEPOSITION*) override { return YUL_SUCCESS; }
    tagYULRESULT SetRevolverPosition(int32_t, tagYUL_MS_REVOLVERPOSITION p) override {
        m_revolver = p;
        // The position is recorded as the detail beside error code 0, which lets the test read it
        // back through GetLastYulErr.
        SetLastYulErr(0, p);
        return YUL_SUCCESS;
    }
    tagYULRESULT GetRevolverPosition(tagYUL_MS_REVOLVERPOSITION* p) override {
        *p = m_revolver;
        return YUL_SUCCESS;
    }
    tagYULRESULT SetFSLevel(int32_t, tagYUL_IOTARGET, int32_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetFSLevel(tagYUL_IOTARGET, int32_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetASLevel(int32_t, tagYUL_IOTARGET, int32_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetASLevel(tagYUL_IOTARGET, int32_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetLampVoltage(int32_t, tagYUL_IOTARGET, uint32_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetLampVoltage(tagYUL_IOTARGET, uint32_t*) override { return YUL_SUCCESS; }
    tagYULRESULT GetLampVoltageRange(tagYUL_IOTARGET, uint32_t*, uint32_t*) override { return YUL_SUCCESS; }
    tagYULRESULT InitializeSamplePosition(int32_t, tagYUL_AXIS) override { return YUL_SUCCESS; }
    tagYULRESULT SetSamplePosition(int32_t, tagYUL_AXIS, int64_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetSamplePosition(tagYUL_AXIS, int64_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetSampleUpperLimit(tagYUL_AXIS, int64_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetSampleUpperLimit(tagYUL_AXIS, int64_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetSampleLowerLimit(tagYUL_AXIS, int64_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetSampleLowerLimit(tagYUL_AXIS, int64_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetSampleEscapeStatus(tagYUL_AXIS, tagYUL_STATUS) override { return YUL_SUCCESS; }
    tagYULRESULT GetSampleEscapeStatus(tagYUL_AXIS, tagYUL_STATUS*) override { return YUL_SUCCESS; }
    tagYULRESULT SetSampleEscapeDistance(tagYUL_AXIS, tagYUL_MS_REVOLVERPOSITION, int64_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetSampleEscapeDistance(tagYUL_AXIS, tagYUL_MS_REVOLVERPOSITION, int64_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetPerfocalPosition(int32_t, int64_t*) override { return YUL_SUCCESS; }
    tagYULRESULT GetPerfocalPosition(int32_t*, int64_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetPerfocalStatus(tagYUL_STATUS) override { return YUL_SUCCESS; }
    tagYULRESULT GetPerfocalStatus(tagYUL_STATUS*) override { return YUL_SUCCESS; }
    tagYULRESULT SetAFStatus(int32_t, tagYUL_MS_AFSTATUS) override { return YUL_SUCCESS; }
    tagYULRESULT GetAFStatus(tagYUL_MS_AFSTATUS*) override { return YUL_SUCCESS; }
    tagYULRESULT SetAFSearchCenterPosition(int64_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetAFSearchCenterPosition(int64_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetAFSearchZone(int64_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetAFSearchZone(int64_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetShutterStatus(int32_t, tagYUL_IOTARGET, tagYUL_STATUS) override { return YUL_SUCCESS; }
    tagYULRESULT GetShutterStatus(tagYUL_IOTARGET, tagYUL_STATUS*) override { return YUL_SUCCESS; }
    tagYULRESULT SetLightFilterStatus(int32_t, tagYUL_IOTARGET, int32_t, tagYUL_STATUS) override { return YUL_SUCCESS; }
    tagYULRESULT GetLightFilterStatus(tagYUL_IOTARGET, int32_t, tagYUL_STATUS*) override { return YUL_SUCCESS; }
    tagYULRESULT ChangeTimeOut(int32_t, int32_t) override { return YUL_SUCCESS; }

private:
    // A getter called before any setter yields 1. The test sets 4, which differs from this and
    // from its own starting 0.
    tagYUL_MS_REVOLVERPOSITION m_revolver = 1;
};

TEST(MicroscopeCore, ADeviceClassRunsItsTaskAndIsDeletedThroughItsBase) {
    CYulMicroscopeCore* device = new TestDevice();
    // No settings are needed: a count of zero with a null pointer is accepted.
    ASSERT_EQ(device->Initialize(0, nullptr), YUL_SUCCESS);
    EXPECT_NE(device->WaitEventsThreadId(), 0u) << "the task thread runs";
    ASSERT_EQ(device->SetRevolverPosition(1, 4), YUL_SUCCESS);
    tagYUL_MS_REVOLVERPOSITION position = 0;
    device->GetRevolverPosition(&position);
    EXPECT_EQ(position, 4);
    // Starting at 99 shows that the call really writes the 0 expected below.
    uint32_t code = 99;
    int32_t detail = 0;
    EXPECT_EQ(device->GetLastYulErr(&code, &detail), 0);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(detail, 4);
    // Exit runs while the object is still whole. Once destruction reaches the base part, virtual
    // calls no longer arrive at TestDevice's overrides.
    EXPECT_EQ(device->Exit(), YUL_SUCCESS);
    delete device;  // through the base: the device's own destructor runs
}

}  // namespace
