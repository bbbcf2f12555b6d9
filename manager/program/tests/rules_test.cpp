// Small rules of the manager's dialogs and lists: the camera list, the Save As formats, the
// Resize and Resolution arithmetic, the memory figures and a TWAIN bitmap's pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "manager/image/file_formats.h"
#include "manager/program/core/camera_list.h"
#include "manager/program/core/capture_image.h"
#include "manager/program/core/manager_folders.h"
#include "manager/program/core/manager_strings.h"
#include "manager/program/core/memory_check.h"
#include "manager/program/core/resize_rules.h"
#include "manager/program/core/save_formats.h"
#include "manager/program/core/twain_source.h"
#include "platform/tests/support/test_env.h"

namespace {

using namespace manager;
using namespace manager::app;

TEST(CameraList, ItemsAndTheirActionsFollowTheStoredNames) {
    struct Row {
        std::optional<std::string> value;
        bool twain;
        std::vector<std::string> texts;
        std::vector<std::string> cameras;
    };
    // A stored value is a list of names with numbers, parted by semicolons. A single camera shows
    // without its number; two of the same name keep it ("Vorn:1", "Vorn:2"), two different ones
    // lose it in the text but not in cameraName. An empty name counts as nothing stored and gives
    // one item for all names. With twain set, "Pemo" comes last.
    const Row rows[] = {
        {std::nullopt, false, {"Xalo/Vorn/Kelomo"}, {""}},
        {"Xalo:1", false, {"Xalo"}, {""}},
        {":1", false, {"Xalo/Vorn/Kelomo"}, {""}},
        {"Vorn:1;Vorn:2", false, {"Vorn:1", "Vorn:2"}, {"Vorn:1", "Vorn:2"}},
        {"Xalo:1;Kelomo:1", true, {"Xalo", "Kelomo", "Pemo"}, {"Xalo:1", "Kelomo:1", ""}},
        {std::nullopt, true, {"Xalo/Vorn/Kelomo", "Pemo"}, {"", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.value_or("<none>"));
        const auto items = BuildCameraList(row.value, row.twain);
        ASSERT_EQ(items.size(), row.texts.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].text, row.texts[i]);
            EXPECT_EQ(items[i].cameraName, row.cameras[i]);
        }
        // The viewfinder item acquires from TWAIN; every other item starts the controller.
        for (const auto& item : items)
            EXPECT_EQ(item.action == CameraListItem::Action::AcquireFromTwain, item.text == "Pemo");
        // A double click on no item does nothing.
        EXPECT_FALSE(CameraItemAt(items, -1));
        EXPECT_FALSE(CameraItemAt(items, int(items.size())));
    }
}

TEST(SaveAsFormats, ListsAndTheFirstChoiceFitTheImage) {
    // The codes keep the order of the list, so the comparisons below check the order too. It
    // matters because PreselectedSaveEntry answers with an index into it.
    auto formats = [](int mode, int bits, bool tiffOnly) {
        std::vector<int> codes;
        for (const auto& entry : SaveFormatList(mode, bits, tiffOnly)) codes.push_back(entry.format);
        return codes;
    };
    EXPECT_EQ(formats(1, 8, false), (std::vector<int>{kFormatBmp, kFormatJpeg, kFormatTiff, kFormatPict, kFormatJpegExif}));
    EXPECT_EQ(formats(3, 48, false), std::vector<int>{kFormatTiff});
    EXPECT_EQ(formats(1, 16, false), std::vector<int>{kFormatTiff});
    EXPECT_EQ(formats(3, 24, true), std::vector<int>{kFormatTiff});
    EXPECT_EQ(formats(2, 8, false), (std::vector<int>{kFormatBmp, kFormatTiff, kFormatPict}));
    EXPECT_EQ(formats(3, 24, false), (std::vector<int>{kFormatBmp, kFormatJpegExif, kFormatTiffExif, kFormatPict}));
    const auto rgb = SaveFormatList(3, 24, false);
    // The indexes in rgb are kFormatBmp 0, kFormatJpegExif 1, kFormatTiffExif 2 and kFormatPict 3.
    // A known extension decides, in capitals too; without one the format passed last decides. If
    // that is 0, a missing or unknown extension gives entry 2.
    EXPECT_EQ(PreselectedSaveEntry(rgb, "shot.pic", 24, 0), 3);
    EXPECT_EQ(PreselectedSaveEntry(rgb, "shot.JPG", 24, 0), 1);
    EXPECT_EQ(PreselectedSaveEntry(rgb, "shot", 24, kFormatPict), 3);
    EXPECT_EQ(PreselectedSaveEntry(rgb, "shot", 24, 0), 2);
    EXPECT_EQ(PreselectedSaveEntry(rgb, "shot.xyz", 24, 0), 2);
    EXPECT_EQ(SaveBits(8, kFormatJpegExif), 24);
    EXPECT_EQ(SaveQuality(kFormatJpeg, 1), 12);
    EXPECT_EQ(SaveQuality(kFormatTiff, 1), 2);
    // The refusals agree with the lists above: mode 2 has no JPEG at 8 bits, mode 1 has no
    // kFormatTiffExif at 8 bits, and 0 is in none of them.
    EXPECT_TRUE(CanSaveInPlace(kFormatTiff, 48, 3));
    EXPECT_FALSE(CanSaveInPlace(kFormatJpeg, 8, 2));
    EXPECT_FALSE(CanSaveInPlace(kFormatTiffExif, 8, 1));
    EXPECT_FALSE(CanSaveInPlace(0, 24, 3));
}

TEST(ResizeRules, SizesLimitsAndTheOtherSideOfAFixedRatio) {
    // The limits are 1 and 10000 pixels as percentages: 1 of 640 is 0.15625 %, rounded to 0.16,
    // and 10000 of 640 is 1562.5 %.
    const auto [low, high] = PercentLimits(640);
    EXPECT_DOUBLE_EQ(low, 0.16);
    EXPECT_DOUBLE_EQ(high, 1562.5);
    EXPECT_EQ(OtherSideSize(320, 640, 480), 240);
    EXPECT_EQ(ReadSize("50", kUnitPercent, 640), 320);
    EXPECT_EQ(ReadSize("320.9", kUnitPixel, 640), 320);
    EXPECT_EQ(ShowSize(320, kUnitPercent, 640), "50.00");
    EXPECT_EQ(ShowSize(0, kUnitPixel, 640), "1");
    const SizeCheck zero = ValidateSize("0", kUnitPixel, 640);
    EXPECT_FALSE(zero.valid);
    EXPECT_EQ(zero.replacement, "1");
    EXPECT_EQ(zero.messageId, uint32_t(IDS_RESIZE_PIXEL_RANGE));
    // 2000 % of 640 would be 12800 pixels, above 10000. The refusal carries the allowed range as
    // texts in first and second.
    const SizeCheck huge = ValidateSize("2000", kUnitPercent, 640);
    EXPECT_FALSE(huge.valid);
    EXPECT_EQ(huge.first, "0.16");
    EXPECT_EQ(huge.second, "1562.50");
    // The lower limit, as it is shown to the user, must itself be accepted: 0.16 % of 640 is
    // 1.024, still one whole pixel.
    EXPECT_TRUE(ValidateSize("0.16", kUnitPercent, 640).valid);
    EXPECT_EQ(StepSize("10000", kUnitPixel, 1, 640), "10000");
    EXPECT_EQ(RoundHalfUp(2.5f), 3);
    // 3e9 does not fit an int, and converting such a float is undefined in C++, so the value has
    // to be limited before the conversion.
    EXPECT_EQ(RoundHalfUp(3e9f), 0x7FFFFFFF);
    // The stored method is a number: a class without method 1 selects method 2 by its number.
    EXPECT_EQ(MethodEntryFor({0, 2}, 2), 1);
    EXPECT_EQ(MethodEntryFor({0, 2}, 1), 0);
    EXPECT_EQ(MethodEntryFor({0}, 0), 0);
}

TEST(ResolutionRules, AutomaticAndTypedResolutions) {
    EXPECT_EQ(AutomaticResolution(680, 512), 72);
    EXPECT_EQ(AutomaticResolution(1360, 1024), 144);
    // 72 belongs to 680 by 512 and grows with the size. For 100 by 100 the height decides: 72 *
    // 100 / 512 is 14.06, so 14, while the width would give 10.6.
    EXPECT_EQ(AutomaticResolution(100, 100), 14);
    EXPECT_EQ(ResolutionFromText("5000"), 3176);
    EXPECT_EQ(ResolutionFromText("0"), 1);
}

TEST(MemoryFigures, FromTheSystemsTextsAndLimits) {
    const std::string meminfo = "MemTotal: 16000000 kB\nMemAvailable:  2097152 kB\nSwapFree:  1048576 kB\n";
    const std::string status = "Name: x\nVmSize:  1048576 kB\n";
    auto figures = MemoryFiguresFrom(meminfo, status, 0);
    ASSERT_TRUE(figures);
    // MemAvailable and SwapFree are added, 2048 + 1024 MB; MemTotal does not count. The last
    // argument 0 stands for no limit, so the virtual figure is the same.
    EXPECT_EQ(figures->freePageFileMb, 3072u);
    EXPECT_EQ(figures->freeVirtualMb, 3072u);
    // An address-space limit: what is left of it counts.
    figures = MemoryFiguresFrom(meminfo, status, uint64_t(1200) << 20);
    // 1200 MB less the 1024 MB of VmSize leaves 176, too little for the 256 asked for in the next
    // check.
    EXPECT_EQ(figures->freeVirtualMb, 176u);
    EXPECT_EQ(CheckMemory(figures, 256, 256), MemoryShortage::VirtualMemory);
    // 100 MB are free, enough for the 50 asked of virtual memory but not for the 256 asked of the
    // page file; the needs are passed in that order.
    EXPECT_EQ(CheckMemory(MemoryFiguresFrom("MemAvailable: 102400 kB\n", "", 0), 50, 256), MemoryShortage::PageFile);
    EXPECT_EQ(CheckMemory(MemoryFiguresFrom("nothing", "", 0), 256, 256), MemoryShortage::None);
    EXPECT_TRUE(ReadMemoryFigures());
}

// Builds header, palette and pixels in one block. headerSize must be at least sizeof h, or the
// copy would run past the vector; in a larger header the bytes behind the structure stay zero.
std::vector<uint8_t> Dib(uint32_t headerSize, uint16_t bits, uint32_t coloursUsed, size_t pixelBytes) {
    std::vector<uint8_t> dib(headerSize, 0);
    media::BITMAPINFOHEADER h{};
    h.biSize = headerSize, h.biWidth = 4, h.biHeight = 2, h.biPlanes = 1, h.biBitCount = bits, h.biClrUsed = coloursUsed;
    std::memcpy(dib.data(), &h, sizeof h);
    // Zero in biClrUsed means a full palette up to 8 bits, so 8 bits give 256 entries of 4 bytes,
    // and no palette above that.
    uint64_t colours = coloursUsed ? coloursUsed : bits <= 8 ? (1u << bits) : 0;
    dib.resize(headerSize + colours * 4 + pixelBytes, 0xAB);
    return dib;
}

// Cuts the block after it was built, so the header still claims more than is there.
std::vector<uint8_t> Truncated(std::vector<uint8_t> dib, size_t size) {
    dib.resize(size);
    return dib;
}

TEST(TwainBitmap, PixelsStartBehindTheHeaderAndThePaletteItReallyHas) {
    struct Row {
        const char* what;
        std::vector<uint8_t> dib;
        std::optional<size_t> offset;
    };
    const Row rows[] = {
        {"24 bits behind a 40-byte header", Dib(40, 24, 0, 32), 40},
        {"a larger header", Dib(124, 24, 0, 32), 124},
        {"8 bits with a full palette", Dib(40, 8, 0, 8), 40 + 1024},
        {"8 bits with a short palette", Dib(40, 8, 16, 8), 40 + 64},
        {"a header larger than the bitmap", Truncated(Dib(124, 24, 0, 0), 100), std::nullopt},
        {"a palette past the end", Truncated(Dib(40, 8, 0, 0), 500), std::nullopt},
        {"more than 256 colours", Dib(40, 8, 300, 8), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto found = LocateDibPixels(row.dib.data(), row.dib.size());
        ASSERT_EQ(found.has_value(), row.offset.has_value());
        if (!found) continue;
        EXPECT_EQ(found->offset, *row.offset);
        EXPECT_EQ(found->bytes, row.dib.size() - *row.offset);
    }
}

TEST(HandedOverPixels, AreCopiedNoFurtherThanTheSourceHolds) {
    media::BITMAPINFOHEADER h{};
    h.biSize = 40, h.biWidth = 4, h.biHeight = 2, h.biPlanes = 1, h.biBitCount = 24;
    std::vector<uint8_t> pixels(24, 7);
    // The header's own size, or the rows' when it gives none.
    EXPECT_NE(CopyPixelData(h, pixels.data(), pixels.size()), nullptr);
    h.biSizeImage = 24;
    EXPECT_NE(CopyPixelData(h, pixels.data(), pixels.size()), nullptr);
    // A header that names more than the source holds gets nothing.
    h.biSizeImage = 1u << 30;
    EXPECT_EQ(CopyPixelData(h, pixels.data(), pixels.size()), nullptr);
    // A negative height means rows from the top down, so its absolute value counts: 12 bytes a row
    // times 1000 is 12000, far more than the 24 held.
    h.biSizeImage = 0, h.biHeight = -1000;
    EXPECT_EQ(CopyPixelData(h, pixels.data(), pixels.size()), nullptr);
    // 48-bit samples come out red-green-blue.
    h.biBitCount = 48, h.biWidth = 1, h.biHeight = 1, h.biSizeImage = 6;
    const uint8_t bgr[6] = {1, 2, 3, 4, 5, 6};
    const auto rgb = CopyPixelData(h, bgr, sizeof bgr);
    ASSERT_NE(rgb, nullptr);
    // Each sample has two bytes. The first and third samples change places, while the two bytes
    // inside each sample keep their order.
    EXPECT_EQ(std::vector<uint8_t>(rgb.get(), rgb.get() + 6), (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
}

TEST(ManagerFolders, WritesGoToTheUsersFolderWhenTheProgramsCannotBeWritten) {
    const std::string fallback = testenv::makeTempFolder("data") + "/ArventoMicro/ZephManager";
    // /proc takes no new folders even from root, so this path fails for every user, which a folder
    // protected only by its permissions would not.
    EXPECT_EQ(ChooseWritableFolder("/proc/zeph-read-only", fallback), fallback);
    const std::string writable = testenv::makeTempFolder("program");
    EXPECT_EQ(ChooseWritableFolder(writable, fallback), writable);
    EXPECT_EQ(ChooseWritableFolder("/proc/a", "/proc/b"), "");
}

}  // namespace
