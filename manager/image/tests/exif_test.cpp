// EXIF fields and the suite's maker note written with a save and read back, by us and by exiftool.
#include <gtest/gtest.h>

#include <cstring>

#include "image_test_support.h"
#include "manager/image/exif_io.h"
#include "manager/image/file_item.h"
#include "manager/image/maker_note.h"
#include "media/avi_writer.h"

using namespace manager;
using namespace imagetest;
using transfer::tagEXIFINFO;

namespace {

// Clears the whole field, then copies at most N - 1 bytes, so the text always ends in a zero and a
// longer one is cut. The clearing matters as much as the text, because ExpectRoundTrip compares
// every byte of a field and not just the part up to the terminator. N is deduced from the array,
// so a plain pointer does not compile here.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

// A record whose every carried field holds its own value, within what the note carries.
tagEXIFINFO FullRecord() {
    // Starts from zero, so bytes that a shorter copy below leaves alone are known and can be
    // compared after the round trip.
    tagEXIFINFO r{};
    Put(r.dateTime, "2026:12:17 10:11:12");
    Put(r.imageDescription, "kidney section");
    Put(r.hostComputer, "Linux");
    Put(r.make, "ARVENTO CORPORATION");
    Put(r.model, "DP-70");
    Put(r.dateTimeOriginal, "2026:12:17 10:11:10");
    r.shutterSpeedApex = {-3, 2};
    r.meteringMode = 5;
    r.lightSource = 21;
    r.exposureTime = {1, 250};
    r.colorMode = 2;
    // This ratio does not come back as given: it returns as 66/100, and ExpectRoundTrip checks it
    // for that value instead of 2/3.
    r.makerFixedRatio = {2, 3};
    // The text is 31 characters long, so its terminator is the 32nd byte copied. The objective
    // name further down is a full 32 characters and is copied without one, so such texts must be
    // carried by length and not by a search for a zero.
    std::memcpy(r.makerNoteText, "thirty-two bytes of maker text!", 32);
    r.makerExposureTime = {100000, 3};  // above 16 bits
    r.spotSize = 3;
    r.exposureAdjustment = -7;
    r.exposureAdjustmentScale = 10;
    r.aeLock = 1;
    r.sharpness = 2;
    r.scaleImprinted = 1;
    r.orientation = 3;
    std::memcpy(r.serialNumber, "SN123456", 8);
    r.value1016 = 11;
    r.objectiveMagnification = {40, 1};
    r.value1028 = 12;
    r.value1030 = 13;
    // Fits 16 bits without a sign but not with one, where it would turn negative.
    r.value1032 = 65000;
    r.relayMagnification = {-1, 2};
    r.totalMagnification = {20, 1};
    std::memcpy(r.objectiveName, "UPlanSApo 40x/0.95 objective len", 32);
    std::memcpy(r.objectiveShortName, "UPSA40x", 7);
    std::memcpy(r.mirrorUnitName, "U-MWIB3 mirror unit number 7", 28);
    std::memcpy(r.mirrorUnitShortName, "WIB3", 4);
    r.exposureMode = 2;
    r.whiteBalanceMode = 1;
    r.whiteBalanceGain[0] = {120, 100};
    r.whiteBalanceGain[1] = {100, 100};
    // The numerator is declared without a sign, so -5 is stored as 4294967291. The same 32 bits
    // must come back.
    r.whiteBalanceGain[2] = {uint32_t(-5), 100};
    r.blackBalanceMode = 1;
    r.blackBalanceOffset[0] = 3;
    r.blackBalanceOffset[1] = -4;
    r.blackBalanceOffset[2] = 5;
    r.ccdTemperature = {-5, 1};
    r.captureAutoLevel = 1;
    r.displayLevelFlag = 1;
    // Each channel gets its own numbers, so levels stored under the wrong channel show up. For k =
    // 3 the capture levels are 13, 4003, 103/100, 3 and 4092, and the display levels 23, 3003,
    // 83/100, 6 and 252.
    for (int k = 0; k < 4; ++k) {
        r.captureLevels[k] = {uint16_t(10 + k), uint16_t(4000 + k), uint32_t(100 + k), 100, uint16_t(k), uint16_t(4095 - k)};
        r.displayLevelFlag = 1;
        r.displayLevels[k] = {uint16_t(20 + k), uint16_t(3000 + k), uint32_t(80 + k), 100, uint16_t(2 * k), uint16_t(255 - k)};
    }
    r.binning = 1;
    r.sensitivityMode = 2;
    r.isoPower = 3;
    r.accumulationMode = 1;
    r.accumulationCount = 16;
    r.significantBits = 12;
    r.bitShift = 4;
    r.imageScaleX = {645, 100};
    r.imageScaleY = {646, 100};
    Put(r.timeStamp, "00:01:02.345");
    r.value1908 = 123456789;
    r.noiseReduction = 1;
    r.backgroundSubtract = 1;
    r.darkImageCount = 4;
    r.greyCoefficients[0] = {299, 1000};
    r.greyCoefficients[1] = {587, 1000};
    r.greyCoefficients[2] = {114, 1000};
    Put(r.userComment, "stained with DAPI");
    r.iso = 200;
    r.sensingMethod = 2;
    r.fileSource = 3;
    return r;
}

// Offsets that a round trip does not keep as they were: the EXIF version (read only), the
// digitised date (the save time), the CCD size (hundredths) and the read-only fields at the end.
bool Skipped(size_t offset) {
    // The ranges are half open: byte 660 is compared again, as are 700, 732 and 2078. They are
    // fixed positions in tagEXIFINFO, so a field that is added, moved or resized before them means
    // that these numbers must change too.
    return (offset >= 532 && offset < 660) || (offset >= 680 && offset < 700) || (offset >= 724 && offset < 732) ||
           (offset >= 2072 && offset < 2078);
}

// Compares the two records byte by byte, so a field newly set in FullRecord is covered without a
// line of its own here. What Skipped leaves out is checked afterwards by its expected value where
// one is known.
void ExpectRoundTrip(const tagEXIFINFO& written, const tagEXIFINFO& read) {
    const auto* a = reinterpret_cast<const uint8_t*>(&written);
    const auto* b = reinterpret_cast<const uint8_t*>(&read);
    for (size_t i = 0; i < sizeof(tagEXIFINFO); ++i) {
        if (!Skipped(i)) {
            // Stops at the first difference, as one shifted field would otherwise report hundreds.
            // The offset in the message leads to the field. An ASSERT leaves only this helper, so
            // the calling test goes on with its next line.
            ASSERT_EQ(a[i], b[i]) << "record offset " << i;
        }
    }
    // The ratio is cut and not rounded: 2/3 is 66.67 hundredths, which rounding would turn into
    // 67.
    EXPECT_EQ(read.makerFixedRatio.denominator, 100u);
    EXPECT_EQ(read.makerFixedRatio.numerator, 66u);  // 2/3 cut to hundredths
    EXPECT_EQ(std::string(read.spare532, 2), "02");
    // The time of the save is not known beforehand, so only the length is checked: a date and time
    // in the form 2026:12:17 10:11:12 has 19 characters.
    EXPECT_EQ(std::strlen(read.dateTimeSaved), 19u);
    EXPECT_EQ(read.value2076, 1);  // sRGB
}

}  // namespace

TEST(ExifInfo, EveryFieldAndMakerTagRoundTripsInJpegAndTiff) {
    const tagEXIFINFO record = FullRecord();
    auto image = MakeRgb24(16, 8);
    // Both containers get the same record and picture, and each file is then read three ways:
    // through CFileItem, through CLeadImage and by exiftool. The outside tool is needed because a
    // mistake shared by our writer and reader would still round trip.
    for (const auto& [name, format] : {std::pair{"exif.jpg", kFormatJpegExif}, std::pair{"exif.tif", kFormatTiffExif}}) {
        SCOPED_TRACE(name);
        const std::string path = Scratch(name);
        ASSERT_TRUE(image->Save(path, format, 24, 0, &record)) << image->LastError();
        CFileItem item;
        ASSERT_TRUE(item.Initialize(path));
        EXPECT_EQ(item.GetFormat(), format);
        CExifInfo* exif = item.GetExifInfo();
        ASSERT_NE(exif, nullptr);
        EXPECT_EQ(exif->IsCaptured(), 1);
        ExpectRoundTrip(record, exif->Record());
        CLeadImage loaded;
        ASSERT_TRUE(loaded.Load(path)) << loaded.LastError();
        EXPECT_EQ(loaded.GetWidth(), 16);

        std::string output;
        // With -s exiftool prints tag names and pads them to a fixed column, which is why the
        // expected texts below hold long runs of blanks. They must match to the character.
        ASSERT_EQ(RunTool("exiftool", {"-s", "-Make", "-Model", "-ISO", "-UserComment", "-ExposureTime", path}, output), 0);
        EXPECT_NE(output.find("Make                            : ARVENTO CORPORATION"), std::string::npos) << output;
        EXPECT_NE(output.find("Model                           : DP-70"), std::string::npos);
        EXPECT_NE(output.find("ISO                             : 200"), std::string::npos);
        EXPECT_NE(output.find("UserComment                     : stained with DAPI"), std::string::npos);
        EXPECT_NE(output.find("ExposureTime                    : 1/250"), std::string::npos);
        // The texts carry their terminator, as other readers count it.
        EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
        if (format == kFormatTiffExif) {
            // Emptied so that the search for warnings sees only what tiffinfo reports and not the
            // exiftool text from above.
            output.clear();
            ASSERT_EQ(RunTool("tiffinfo", {path}, output), 0);
            EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
        }
    }
}

// One trailing blank in the make is enough for the file not to count as captured. The model and
// the ISO value still come back, while the fields of the maker note stay zero although the record
// held a binning of 1 and an exposure numerator of 100000.
TEST(ExifInfo, AnotherMakeGetsStandardFieldsOnly) {
    tagEXIFINFO record = FullRecord();
    Put(record.make, "ARVENTO CORPORATION ");  // not the whole text
    const std::string path = Scratch("other.jpg");
    ASSERT_TRUE(MakeGrey8(8, 8)->Save(path, kFormatJpegExif, 8, 0, &record));
    tagEXIFINFO read{};
    // Starts as true, so the check below passes only if ReadExif itself sets it to false.
    bool captured = true;
    std::string error;
    ASSERT_TRUE(ReadExif(path, read, captured, error)) << error;
    EXPECT_FALSE(captured);
    EXPECT_STREQ(read.model, "DP-70");
    EXPECT_EQ(read.iso, 200);
    EXPECT_EQ(read.binning, 0);
    EXPECT_EQ(read.makerExposureTime.numerator, 0u);
}

TEST(ExifInfo, FilesWithoutExifGiveNoInformation) {
    const std::string path = Scratch("plain.jpg");
    ASSERT_TRUE(MakeGrey8(8, 8)->Save(path, kFormatJpeg, 8, 0));
    CFileItem item;
    ASSERT_TRUE(item.Initialize(path));
    EXPECT_EQ(item.GetFormat(), kFormatJpeg);
    // A file without EXIF gives a null pointer and not an empty record, so callers must test it
    // before they ask for Record().
    EXPECT_EQ(item.GetExifInfo(), nullptr);
}

// The hand-made notes below show the layout: two bytes of tag, two of type and four of count, low
// byte first, then the value padded to a multiple of four. Six bytes of value therefore take
// eight, and with the 8-byte head the entry takes 16.
TEST(MakerNote, WriterEmitsAllTagsAndTheReaderWalksAnyOrder) {
    const tagEXIFINFO record = FullRecord();
    const auto note = BuildMakerNote(record);
    EXPECT_EQ(MakerNoteTagCount(), 64u);
    EXPECT_EQ(note.size(), 972u);  // 968 with the shutter speed widened to two 32-bit values
    // An unknown tag of type 7 and count 6 is skipped as 16 bytes, then the next entry is read.
    std::vector<uint8_t> odd = {0x40, 0x9C, 7, 0, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0,
                                0x03, 0x02, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0};
    tagEXIFINFO read{};
    // The result is false even though the colour mode was taken from this note, so false does not
    // mean that the record was left untouched.
    EXPECT_FALSE(ParseMakerNote(odd.data(), odd.size(), read));
    EXPECT_EQ(read.colorMode, 7);
    // A zero-sized entry stops the walk; what came before stays.
    std::vector<uint8_t> stop = {0x03, 0x02, 3, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0x01, 0x01, 99, 0, 1, 0, 0, 0,
                                 0x94, 0xFF, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    // Cleared so that the 7 from the earlier note cannot stand in for a value. The third entry
    // would set the exposure mode to 5, so the 0 below shows that the walk ended before it.
    read = {};
    ParseMakerNote(stop.data(), stop.size(), read);
    EXPECT_EQ(read.colorMode, 9);
    EXPECT_EQ(read.exposureMode, 0);
    // Every cut of the note stops cleanly at the last whole entry.
    for (size_t cut = 0; cut < note.size(); cut += 7) {
        // There is nothing to compare here: the call must only stay within the bytes it is given.
        // The cuts start with an empty note and go up to 966 bytes. Because 7 is no multiple of 4,
        // they fall inside heads and values as well as between entries.
        tagEXIFINFO partial{};
        ParseMakerNote(note.data(), cut, partial);
    }
    // A huge count on a known tag is cut to the record field; on an unknown tag it ends the walk.
    std::vector<uint8_t> huge = {0x09, 0x02, 7, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    // Only 32 bytes of value follow, while the head claims 0x7FFFFFFF. The last byte of the text
    // field must be filled, and the serial number must stay empty.
    huge.resize(8 + 32, 'x');
    read = {};
    ParseMakerNote(huge.data(), huge.size(), read);
    EXPECT_EQ(read.makerNoteText[31], 'x');
    EXPECT_EQ(read.serialNumber[0], 0);
}

TEST(MakerNote, OlderShutterSpeedEntriesStillRead) {
    // This shape packs both numbers into four bytes as 16-bit halves: 0x2710 is 10000 and the next
    // half is 3. The writer now uses two 32-bit values, which accounts for the four bytes between
    // 968 and 972 in the test above.
    std::vector<uint8_t> old = {0x70, 0xFF, 0x01, 0x01, 1, 0, 0, 0, 0x10, 0x27, 0x03, 0x00};
    tagEXIFINFO read{};
    ParseMakerNote(old.data(), old.size(), read);
    EXPECT_EQ(read.makerExposureTime.numerator, 10000u);
    EXPECT_EQ(read.makerExposureTime.denominator, 3u);
}

TEST(FileItem, InformationNamesTimesAndCopies) {
    const std::string path = Scratch("Item.Bmp");
    ASSERT_TRUE(MakeRgb24(12, 5)->Save(path, kFormatBmp, 24, 0));
    CFileItem item;
    ASSERT_TRUE(item.Initialize(path));
    EXPECT_EQ(item.GetFileName(), "Item.Bmp");
    EXPECT_EQ(item.GetFolderPath() + "/Item.Bmp", path);
    EXPECT_EQ(item.GetWidth(), 12);
    EXPECT_EQ(item.GetBitsPerPixel(), 24);
    EXPECT_EQ(item.GetFileSize(), ReadBytes(path).size());
    EXPECT_TRUE(item.GetLastWriteTime().isValid());
    EXPECT_FALSE(item.GetTypeName().isEmpty());
    EXPECT_FALSE(item.IsMovie());
    EXPECT_FALSE(item.IsReadOnly());
    // The state is asked again after each change, so IsReadOnly must follow the change and not
    // repeat what Initialize found.
    ASSERT_TRUE(item.SetReadOnly(true));
    EXPECT_TRUE(item.IsReadOnly());
    ASSERT_TRUE(item.SetReadOnly(false));
    EXPECT_FALSE(item.IsReadOnly());

    tagEXIFINFO record = FullRecord();
    // The source of the copy is destroyed before the copy is read. If CFileItem shared its EXIF
    // object instead of duplicating it, the checks after the reset would read freed memory.
    auto first = std::make_unique<CFileItem>(item);
    first->SetExifInfo(record);
    CFileItem copy(*first);
    first.reset();
    ASSERT_NE(copy.GetExifInfo(), nullptr);
    EXPECT_STREQ(copy.GetExifInfo()->Record().model, "DP-70");
    EXPECT_EQ(copy.GetExifInfo()->IsCaptured(), 1);

    // The same bitmap bytes are saved under two other names. The .STK name is refused for its
    // extension alone, while the .mpeg name falls back to what the content is.
    WriteBytes(Scratch("stack.STK"), ReadBytes(path));
    CFileItem refused;
    EXPECT_FALSE(refused.Initialize(Scratch("stack.STK")));
    WriteBytes(Scratch("notmpeg.mpeg"), ReadBytes(path));
    CFileItem image;
    ASSERT_TRUE(image.Initialize(Scratch("notmpeg.mpeg")));  // not MPEG-1: read as the picture it is
    EXPECT_EQ(image.GetFormat(), kFormatBmp);
    CFileItem unknown;
    EXPECT_FALSE(unknown.Initialize(Scratch("missing.bmp")));
}

TEST(FileItem, TheListRowOfAnEntry) {
    const std::string path = Scratch("Row.Bmp");
    ASSERT_TRUE(MakeRgb24(4, 3)->Save(path, kFormatBmp, 24, 0));
    CFileItem item;
    FileListItem row;
    // Set to a wrong value first, so the 0 expected below must come from Initialize. The position
    // 7 serves as both the row's item and its image index.
    row.subItem = 5;
    ASSERT_TRUE(item.Initialize(path, nullptr, 7, &row));
    EXPECT_EQ(row.mask, FileListItem::kFieldText | FileListItem::kFieldImage | FileListItem::kFieldParameter);
    EXPECT_EQ(row.item, 7);
    EXPECT_EQ(row.subItem, 0);
    EXPECT_EQ(row.text, "Row.Bmp");
    EXPECT_EQ(row.textLimit, 260);
    EXPECT_EQ(row.image, 7);
    // The row keeps the address of the item itself, so the item must stay where it is for as long
    // as the row is used.
    EXPECT_EQ(row.parameter, &item);

    CFileItem missing;
    FileListItem untouched;
    EXPECT_FALSE(missing.Initialize(Scratch("none.bmp"), nullptr, 2, &untouched));
    // A failed Initialize leaves the row as it was, so an empty mask tells the caller that there
    // is nothing to show.
    EXPECT_EQ(untouched.mask, 0u);
    EXPECT_EQ(untouched.parameter, nullptr);

    // A name longer than the row's text takes is cut before the character that does not fit.
    CFileItem named;
    // No such file exists, as FillListItem works from the path alone. The first two-byte character
    // would take bytes 259 and 260, which does not fit with a limit of 260. The text must
    // therefore end at 258 bytes and not keep half a character at 259.
    named.SetPathName("/data/" + std::string(258, 'a') + "\xC3\xA9\xC3\xA9.tif");
    FileListItem cut;
    named.FillListItem(1, cut);
    EXPECT_EQ(cut.text, std::string(258, 'a'));
    EXPECT_EQ(cut.item, 1);
    EXPECT_EQ(cut.parameter, &named);
}

TEST(FileItem, MoviesAndTheMpegProbe) {
    const std::string avi = Scratch("clip.avi");
    media::AviWriter writer;
    media::AviVideoFormat format;
    format.width = 8;
    format.height = 6;
    format.rate = 10;
    ASSERT_TRUE(writer.open(avi, format));
    // The frame size is asked after open, since it follows from the format given there. The writer
    // is closed before CFileItem reads the file.
    std::vector<uint8_t> frame(writer.frameBytes(), 80);
    ASSERT_TRUE(writer.writeFrame(0, frame.data(), frame.size()));
    ASSERT_TRUE(writer.writeFrame(1, frame.data(), frame.size()));
    ASSERT_TRUE(writer.close());
    CFileItem movie;
    ASSERT_TRUE(movie.Initialize(avi));
    EXPECT_EQ(movie.GetFormat(), kFormatAvi);
    EXPECT_EQ(movie.GetWidth(), 8);
    EXPECT_TRUE(movie.IsMovie());
    EXPECT_EQ(movie.GetExifInfo(), nullptr);

    const std::string mpeg = Scratch("clip.mpg");
    WriteBytes(mpeg, {0x00, 0x00, 0x01, 0xBA});
    // Four bytes hold no picture size, so the 352 x 240 can only come from this probe. It is
    // shared by the whole process and stays in place until it is replaced.
    SetMpegProbe([](const std::string&, int32_t& w, int32_t& h) {
        w = 352;
        h = 240;
        return true;
    });
    CFileItem probed;
    ASSERT_TRUE(probed.Initialize(mpeg));
    EXPECT_EQ(probed.GetFormat(), kFormatMpeg1);
    EXPECT_EQ(probed.GetWidth(), 352);
    EXPECT_EQ(probed.GetBitsPerPixel(), 24);
    EXPECT_TRUE(IsMovieFile(mpeg));
    // Without a probe the same file no longer counts as a movie, and later tests do not inherit
    // the fixed answer.
    SetMpegProbe(nullptr);
    EXPECT_FALSE(IsMovieFile(mpeg));
}
