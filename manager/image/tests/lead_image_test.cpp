// The toolkit-backed image: row order, grey test, conversions, copies and resizing.
#include <gtest/gtest.h>

#include <QPainter>

#include "image_test_support.h"

using namespace manager;
using namespace imagetest;

TEST(LeadImage, HeaderHeightSetsTheRowOrderAndPixelsReadInPictureOrder) {
    for (bool topDown : {true, false}) {
        auto image = MakeGrey8(5, 480, topDown);
        EXPECT_EQ(image->GetHeight(), 480);
        EXPECT_EQ(image->GetViewPerspective(), topDown ? kTopDown : kBottomUp);
        EXPECT_EQ(image->GetPixelValue(0, 0).red, 0);  // the picture's top-left pixel
        EXPECT_EQ(image->GetPixelValue(1, 2).red, (7 + 26) & 0xFF);
        EXPECT_EQ(image->GetPixelValue(1, 2).bitsPerChannel, 8);
        std::vector<uint8_t> row(size_t(image->GetBytesPerLine()));
        ASSERT_TRUE(image->GetRow(3, row.data()));
        EXPECT_EQ(row[2], uint8_t(14 + 39));
        EXPECT_FALSE(image->GetRow(480, row.data()));
        RECT rect{1, 10, 3, 30};
        ASSERT_TRUE(image->ConvertRect(&rect));
        EXPECT_EQ(rect.top, topDown ? 10 : 450);
        EXPECT_EQ(rect.bottom, topDown ? 30 : 470);
        EXPECT_EQ(image->GetRowPointer(0), nullptr);  // only while locked
        ASSERT_NE(image->LockBits(), nullptr);
        EXPECT_EQ(image->GetRowPointer(2)[1], uint8_t(7 + 26));
        image->UnlockBits();
    }
    BITMAPINFOHEADER white{40, 4, 4, 1, 24, 0, 0, 0, 0, 0, 0};
    CLeadImage blank;
    ASSERT_TRUE(blank.CreateFromDib(&white, nullptr));
    EXPECT_EQ(blank.GetPixelValue(3, 3).blue, 255);
    EXPECT_EQ(blank.GetXResolution(), 72);
    EXPECT_FALSE(blank.CreateFromDib(nullptr, nullptr));

    BITMAPINFOHEADER wide{40, 2, -1, 1, 32, 0, 0, 0, 0, 0, 0};
    auto* pixels = new uint8_t[8]{1, 2, 3, 99, 4, 5, 6, 99};
    CLeadImage frame;
    ASSERT_TRUE(frame.CreateFromDib(&wide, pixels));
    EXPECT_EQ(frame.GetBitsPerPixel(), 24);
    EXPECT_EQ(frame.GetPixelValue(1, 0).red, 6);
    EXPECT_EQ(frame.GetPixelValue(1, 0).blue, 4);
}

TEST(LeadImage, GreyTestAndConversions) {
    // An all-black or all-white 8-bit picture is grey whatever its palette says.
    auto black = MakeRgb24(4, 4);
    const RECT all{0, 0, 4, 4};
    ASSERT_TRUE(black->FillRect(&all, RGBColor(0, 0, 0)));
    ASSERT_TRUE(black->ToIndexColor());
    std::unique_ptr<CImage> area(black->CopyArea(nullptr));
    auto* indexed = static_cast<CLeadImage*>(area.get());
    EXPECT_TRUE(indexed->IsGrayBitmap());

    auto grey = MakeGrey8(6, 4);
    EXPECT_EQ(grey->GetColorMode(), kColorModeGrey);
    EXPECT_FALSE(grey->ToGrayscale());  // already grey: nothing changes
    ASSERT_TRUE(grey->ToRGB());
    EXPECT_EQ(grey->GetBitsPerPixel(), 24);
    EXPECT_EQ(grey->GetPixelValue(2, 1).green, (14 + 13) & 0xFF);
    EXPECT_FALSE(grey->ToRGB());
    ASSERT_TRUE(grey->ToGrayscale());
    EXPECT_EQ(grey->GetPixelValue(2, 1).red, (14 + 13) & 0xFF);

    auto rgb = MakeRgb24(3, 3);
    const tagPIXELVALUE p = rgb->GetPixelValue(1, 1);
    ASSERT_TRUE(rgb->ToGrayscale());
    EXPECT_EQ(rgb->GetPixelValue(1, 1).red, (77 * p.red + 150 * p.green + 29 * p.blue) >> 8);
}

TEST(LeadImage, PasteFillAndCopyReportTheirRealResult) {
    auto image = MakeRgb24(8, 8);
    auto patch = MakeGrey8(3, 3);
    EXPECT_FALSE(image->PasteImage(20, 20, patch.get()));  // wholly outside: nothing combined
    ASSERT_TRUE(image->PasteImage(6, -1, patch.get()));    // clipped
    EXPECT_EQ(image->GetPixelValue(7, 0).red, patch->GetPixelValue(1, 1).red);
    const RECT outside{20, 20, 30, 30};
    EXPECT_EQ(image->CopyArea(&outside), nullptr);
    EXPECT_FALSE(image->PasteImage(0, 0, nullptr));
    CLeadImage empty;
    EXPECT_EQ(empty.CopyArea(nullptr), nullptr);
    EXPECT_FALSE(empty.Draw(nullptr, nullptr, nullptr, nullptr, nullptr));
    const RECT strip{0, 2, 8, 3};
    ASSERT_TRUE(image->FillRect(&strip, RGBColor(10, 20, 30)));
    EXPECT_EQ(image->GetPixelValue(5, 2).green, 20);
    EXPECT_NE(image->GetPixelValue(5, 3).green, 20);
}

TEST(LeadImage, ResizeMethodsAndFitting) {
    auto image = MakeGrey8(40, 20);
    for (int method : {0, 1, 2}) {
        std::unique_ptr<CImage> copy(image->CopyArea(nullptr));
        EXPECT_TRUE(copy->IsResizeMethodSupported(method));
        ASSERT_TRUE(copy->Resize(20, 10, method));
        EXPECT_EQ(copy->GetWidth(), 20);
        EXPECT_EQ(copy->GetHeight(), 10);
    }
    EXPECT_FALSE(image->Resize(10, 10, 3));
    int width = 100, height = 100;
    ASSERT_TRUE(image->ResizeToFit(width, height, 0));
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 50);
    EXPECT_EQ(image->GetHeight(), 50);
}

TEST(LeadImage, DrawingThroughTheImagePainterKeepsDepthAndRowOrder) {
    for (bool rgb : {true, false}) {
        auto image = rgb ? MakeRgb24(10, 6, false) : MakeGrey8(10, 6, false);
        const tagPIXELVALUE untouched = image->GetPixelValue(9, 5);
        QPainter* painter = image->GetImageDC();
        ASSERT_NE(painter, nullptr);
        painter->fillRect(QRect(0, 0, 3, 2), QColor(200, 200, 200));
        image->ReleaseImageDC();
        EXPECT_EQ(image->GetBitsPerPixel(), rgb ? 24 : 8);
        EXPECT_EQ(image->GetViewPerspective(), kBottomUp);
        EXPECT_EQ(image->GetPixelValue(2, 1).red, 200);
        EXPECT_EQ(image->GetPixelValue(9, 5).red, untouched.red);
        EXPECT_EQ(image->GetPixelValue(9, 5).blue, untouched.blue);
    }
    CLeadImage empty;
    EXPECT_EQ(empty.GetImageDC(), nullptr);
}
