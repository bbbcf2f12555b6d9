/*
 * Lays out a packed 2084-byte record of fixed-size numbers and texts, and pins its offsets at
 * compile time. Packing stops the compiler from inserting gaps, so explicit pad members keep the
 * 32-bit values on multiples of four. Since the record may arrive from another process,
 * TerminateExifTexts has to run on a received copy before its texts are read as C strings.
 */
#pragma once
// The image information record of one capture, as the controller writes it into the shared
// block and the image manager keeps it. Its byte layout is shared with another program, so every
// offset is fixed; fields the controller does not fill stay zero.
#include <cstddef>
#include <cstdint>

namespace transfer {

#pragma pack(push, 1)

// Eight bytes, numerator first. A ratio left at zero has denominator 0, so test the denominator
// before dividing.
struct ExifSignedRatio {
    int32_t numerator;
    int32_t denominator;
};

struct ExifUnsignedRatio {
    uint32_t numerator;
    uint32_t denominator;
};

// One channel of a level set.
struct ExifLevelEntry {
    // The members add up to 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes, so a set of four entries takes 64.
    uint16_t inputShadow;
    uint16_t inputHighlight;
    uint32_t gammaNumerator;
    uint32_t gammaDenominator;
    uint16_t outputShadow;
    uint16_t outputHighlight;
};

// Members named value, spare or pad with a number carry their byte offset in that name; inserting
// or resizing anything before them would make the names wrong as well as the layout.
struct tagEXIFINFO {
    // The 19 characters of the pattern and the terminator fill the field exactly.
    char dateTime[20];                           // "yyyy:mm:dd hh:mm:ss", local time
    char imageDescription[128];
    char hostComputer[128];
    char make[128];
    char model[128];
    // Starts at 20 + 4 x 128 = 532, after the first date and four long texts.
    char spare532[128];
    char dateTimeOriginal[20];
    char dateTimeSaved[20];                      // filled by the image manager when it saves
    ExifSignedRatio shutterSpeedApex;
    uint16_t meteringMode;
    uint16_t lightSource;
    ExifUnsignedRatio exposureTime;
    uint16_t colorMode;
    // colorMode ends at 722; these two bytes bring the next ratio to 724.
    uint8_t pad722[2];
    ExifUnsignedRatio makerFixedRatio;
    char makerNoteText[128];
    ExifUnsignedRatio makerExposureTime;
    uint16_t spotSize;
    uint8_t pad870[2];
    int32_t exposureAdjustment;
    int32_t exposureAdjustmentScale;
    uint16_t aeLock;
    uint16_t sharpness;
    uint16_t scaleImprinted;
    uint16_t orientation;
    char serialNumber[128];
    uint16_t value1016;
    uint8_t pad1018[2];
    ExifSignedRatio objectiveMagnification;
    uint16_t value1028;
    uint16_t value1030;
    uint32_t value1032;
    uint32_t value1036;
    ExifSignedRatio relayMagnification;
    ExifSignedRatio totalMagnification;
    char objectiveName[128];
    char objectiveShortName[128];
    char mirrorUnitName[128];
    char mirrorUnitShortName[128];
    uint16_t exposureMode;
    uint16_t whiteBalanceMode;
    // Three ratios of 8 bytes run from 1572 to 1596, where blackBalanceMode follows without
    // padding.
    ExifUnsignedRatio whiteBalanceGain[3];       // red, green, blue
    uint16_t blackBalanceMode;
    // Signed, unlike the gains, so an offset can be negative; the three values end at 1604,
    // already a multiple of four.
    int16_t blackBalanceOffset[3];               // red, green, blue
    ExifSignedRatio ccdTemperature;
    uint8_t captureAutoLevel;
    // Three bytes here, because the flag before them is a single byte: 1612 + 1 + 3 = 1616, the
    // start of the level sets.
    uint8_t pad1613[3];
    ExifLevelEntry captureLevels[4];             // RGB, red, green, blue
    uint8_t displayLevelFlag;
    uint8_t pad1681[3];
    // Has the same entry type and count as captureLevels, and runs from 1684 to 1748.
    ExifLevelEntry displayLevels[4];
    uint16_t binning;
    uint16_t sensitivityMode;
    uint16_t isoPower;
    uint16_t accumulationMode;
    uint16_t accumulationCount;
    uint16_t significantBits;
    uint16_t bitShift;
    uint8_t pad1762[2];
    ExifSignedRatio imageScaleX;
    ExifSignedRatio imageScaleY;
    char timeStamp[20];
    // Fills the gap between the end of timeStamp at 1800 and value1908: 1800 + 108 = 1908. A new
    // field can be carved out of it only if the remaining bytes shrink by the same amount.
    uint8_t spare1800[108];
    uint32_t value1908;
    uint16_t noiseReduction;
    uint16_t backgroundSubtract;
    uint16_t darkImageCount;
    uint8_t pad1918[2];
    ExifSignedRatio greyCoefficients[3];         // red, green, blue
    char userComment[128];                       // filled by the image manager
    uint32_t value2072;
    uint16_t value2076;
    uint16_t iso;
    uint16_t sensingMethod;
    uint8_t fileSource;
    // Rounds the record up from 2083 to 2084 bytes, so records stored in an array stay aligned to
    // four.
    uint8_t pad2083;
};

#pragma pack(pop)

// Ends every text of the record within its field; the record may come from another process.
inline void TerminateExifTexts(tagEXIFINFO& info) {
    // Taking the array by reference keeps its size known: for a 20-byte field sizeof gives 20 and
    // the zero goes to index 19. A text that filled the whole field loses its last character; a
    // shorter, terminated one is unchanged. Passing a pointer instead would make sizeof yield the
    // pointer's size.
    auto terminate = [](auto& text) { text[sizeof text - 1] = '\0'; };
    // The list is kept by hand and covers every char array of the record; a text field added to
    // the struct needs its own line here.
    terminate(info.dateTime);
    terminate(info.imageDescription);
    terminate(info.hostComputer);
    terminate(info.make);
    terminate(info.model);
    terminate(info.spare532);
    terminate(info.dateTimeOriginal);
    terminate(info.dateTimeSaved);
    terminate(info.makerNoteText);
    terminate(info.serialNumber);
    terminate(info.objectiveName);
    terminate(info.objectiveShortName);
    terminate(info.mirrorUnitName);
    terminate(info.mirrorUnitShortName);
    terminate(info.timeStamp);
    terminate(info.userComment);
}

static_assert(sizeof(ExifLevelEntry) == 16);
// The total alone would miss two fields of equal size that changed places, so the offsets are
// checked one by one as well.
static_assert(sizeof(tagEXIFINFO) == 2084);
static_assert(offsetof(tagEXIFINFO, imageDescription) == 20);
static_assert(offsetof(tagEXIFINFO, hostComputer) == 148);
static_assert(offsetof(tagEXIFINFO, make) == 276);
static_assert(offsetof(tagEXIFINFO, model) == 404);
static_assert(offsetof(tagEXIFINFO, spare532) == 532);
static_assert(offsetof(tagEXIFINFO, dateTimeOriginal) == 660);
static_assert(offsetof(tagEXIFINFO, dateTimeSaved) == 680);
static_assert(offsetof(tagEXIFINFO, shutterSpeedApex) == 700);
static_assert(offsetof(tagEXIFINFO, meteringMode) == 708);
static_assert(offsetof(tagEXIFINFO, lightSource) == 710);
static_assert(offsetof(tagEXIFINFO, exposureTime) == 712);
static_assert(offsetof(tagEXIFINFO, colorMode) == 720);
static_assert(offsetof(tagEXIFINFO, makerFixedRatio) == 724);
static_assert(offsetof(tagEXIFINFO, makerNoteText) == 732);
static_assert(offsetof(tagEXIFINFO, makerExposureTime) == 860);
static_assert(offsetof(tagEXIFINFO, spotSize) == 868);
static_assert(offsetof(tagEXIFINFO, exposureAdjustment) == 872);
static_assert(offsetof(tagEXIFINFO, exposureAdjustmentScale) == 876);
static_assert(offsetof(tagEXIFINFO, aeLock) == 880);
static_assert(offsetof(tagEXIFINFO, sharpness) == 882);
static_assert(offsetof(tagEXIFINFO, scaleImprinted) == 884);
static_assert(offsetof(tagEXIFINFO, orientation) == 886);
static_assert(offsetof(tagEXIFINFO, serialNumber) == 888);
static_assert(offsetof(tagEXIFINFO, value1016) == 1016);
static_assert(offsetof(tagEXIFINFO, objectiveMagnification) == 1020);
static_assert(offsetof(tagEXIFINFO, value1028) == 1028);
static_assert(offsetof(tagEXIFINFO, value1030) == 1030);
static_assert(offsetof(tagEXIFINFO, value1032) == 1032);
static_assert(offsetof(tagEXIFINFO, value1036) == 1036);
static_assert(offsetof(tagEXIFINFO, relayMagnification) == 1040);
static_assert(offsetof(tagEXIFINFO, totalMagnification) == 1048);
static_assert(offsetof(tagEXIFINFO, objectiveName) == 1056);
static_assert(offsetof(tagEXIFINFO, objectiveShortName) == 1184);
static_assert(offsetof(tagEXIFINFO, mirrorUnitName) == 1312);
static_assert(offsetof(tagEXIFINFO, mirrorUnitShortName) == 1440);
static_assert(offsetof(tagEXIFINFO, exposureMode) == 1568);
static_assert(offsetof(tagEXIFINFO, whiteBalanceMode) == 1570);
static_assert(offsetof(tagEXIFINFO, whiteBalanceGain) == 1572);
static_assert(offsetof(tagEXIFINFO, blackBalanceMode) == 1596);
static_assert(offsetof(tagEXIFINFO, blackBalanceOffset) == 1598);
static_assert(offsetof(tagEXIFINFO, ccdTemperature) == 1604);
static_assert(offsetof(tagEXIFINFO, captureAutoLevel) == 1612);
static_assert(offsetof(tagEXIFINFO, captureLevels) == 1616);
static_assert(offsetof(tagEXIFINFO, displayLevelFlag) == 1680);
static_assert(offsetof(tagEXIFINFO, displayLevels) == 1684);
static_assert(offsetof(tagEXIFINFO, binning) == 1748);
static_assert(offsetof(tagEXIFINFO, sensitivityMode) == 1750);
static_assert(offsetof(tagEXIFINFO, isoPower) == 1752);
static_assert(offsetof(tagEXIFINFO, accumulationMode) == 1754);
static_assert(offsetof(tagEXIFINFO, accumulationCount) == 1756);
static_assert(offsetof(tagEXIFINFO, significantBits) == 1758);
static_assert(offsetof(tagEXIFINFO, bitShift) == 1760);
static_assert(offsetof(tagEXIFINFO, imageScaleX) == 1764);
static_assert(offsetof(tagEXIFINFO, imageScaleY) == 1772);
static_assert(offsetof(tagEXIFINFO, timeStamp) == 1780);
// Also guards the unchecked spare1800 before it: if that array's length changed, this offset would
// move and the build would stop.
static_assert(offsetof(tagEXIFINFO, value1908) == 1908);
static_assert(offsetof(tagEXIFINFO, noiseReduction) == 1912);
static_assert(offsetof(tagEXIFINFO, backgroundSubtract) == 1914);
static_assert(offsetof(tagEXIFINFO, darkImageCount) == 1916);
static_assert(offsetof(tagEXIFINFO, greyCoefficients) == 1920);
static_assert(offsetof(tagEXIFINFO, userComment) == 1944);
static_assert(offsetof(tagEXIFINFO, value2072) == 2072);
static_assert(offsetof(tagEXIFINFO, value2076) == 2076);
static_assert(offsetof(tagEXIFINFO, iso) == 2078);
static_assert(offsetof(tagEXIFINFO, sensingMethod) == 2080);
// Together with the total size this fixes the tail: fileSource at 2082, one pad byte, end at 2084.
// The checks see only sizes and positions, so a change from signed to unsigned of the same width
// would pass unnoticed.
static_assert(offsetof(tagEXIFINFO, fileSource) == 2082);

}  // namespace transfer
