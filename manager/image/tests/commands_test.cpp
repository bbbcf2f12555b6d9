// Undoable commands restore the image byte for byte; drawers paint and adjust only what is seen.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>

#include "image_test_support.h"
#include "manager/image/commands.h"
#include "manager/image/multi_tiff_image.h"

using namespace manager;
using namespace imagetest;

namespace {

// Runs image commands through Do, Undo and often a second Do on small generated pictures, and
// compares copies of the picture taken between the steps. A copy holds size, bit depth, kind and
// pixel bytes, so a command that restored the pixels but not the format would still fail. Commands
// that replace the picture work through a slot, so their tests look at the slot again after a
// step. The drawer and paste tests use fakes for the level bar and the view, and check results
// against pixel formulas and coordinates worked out by hand.
struct Snapshot {
    int width = 0, height = 0, bits = 0, kind = -1;
    std::vector<uint8_t> rows;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(CImage* image) {
    Snapshot s{image->GetWidth(), image->GetHeight(), image->GetBitsPerPixel(), image->GetImageKind(), {}};
    std::vector<uint8_t> row(size_t(image->GetBytesPerLine()));
    // Only the bytes that hold pixels are kept. A line may end in padding, whose content says
    // nothing about the picture and could make equal pictures compare unequal.
    const size_t used = size_t(image->GetWidth()) * size_t(image->GetBitsPerPixel()) / 8;
    for (int y = 0; y < image->GetHeight(); ++y) {
        image->GetRow(y, row.data());
        s.rows.insert(s.rows.end(), row.begin(), row.begin() + ptrdiff_t(used));
    }
    return s;
}

// A level bar held in plain arrays that a test can set and read directly. The defaults, black 0,
// white 255 and gamma 1, leave 8-bit samples as they are.
class FakeBar : public AdjustBarValues {
public:
    double black[4] = {0, 0, 0, 0}, white[4] = {255, 255, 255, 255}, gamma[4] = {1, 1, 1, 1};
    int depth = 8;
    int resets = 0;
    double GetBlackLevel(int c) const override { return black[c]; }
    double GetWhiteLevel(int c) const override { return white[c]; }
    double GetGamma(int c) const override { return gamma[c]; }
    void SetBlackLevel(int c, double v) override { black[c] = v; }
    void SetWhiteLevel(int c, double v) override { white[c] = v; }
    void SetGamma(int c, double v) override { gamma[c] = v; }
    // Counts the calls, so a test can tell that a command reset the bar. White goes to the top of
    // the current depth: 255 at 8 bits, 4095 at 12.
    void ResetAllChannels() override {
        ++resets;
        for (int c = 0; c < 4; ++c) black[c] = 0, white[c] = (1 << depth) - 1, gamma[c] = 1;
    }
    int GetBitDepth() const override { return depth; }
};

}  // namespace

TEST(Commands, FillAndCombineUndoRedoByteForByte) {
    ImageSlot image = MakeRgb24(9, 7, false);
    const Snapshot original = Take(image.get());
    CImageFillRectCommand fill(image.get(), RECT{2, 1, 12, 4}, RGBColor(1, 2, 3));  // reaches past the right edge
    ASSERT_TRUE(fill.Do());
    const Snapshot filled = Take(image.get());
    EXPECT_NE(filled, original);
    // Right and bottom are exclusive, so the fill covers rows 1 to 3 and, cut at width 9, columns
    // 2 to 8. This is its last pixel inside the image.
    EXPECT_EQ(image->GetPixelValue(8, 3).blue, 3);
    EXPECT_FALSE(fill.Do());  // already done
    ASSERT_TRUE(fill.Undo());
    EXPECT_EQ(Take(image.get()), original);
    // Undo is refused once the command is undone, just as Do is refused while it is done; the two
    // must alternate.
    EXPECT_FALSE(fill.Undo());
    ASSERT_TRUE(fill.Do());
    EXPECT_EQ(Take(image.get()), filled);

    auto source = MakeRgb24(4, 3, true);
    // At (6, 5) in a 9 x 7 image only 3 x 2 of the 4 x 3 source pixels fit.
    CImageCombineCommand combine(image.get(), 6, 5, source.get());  // partly outside
    // Taken with the fill in place, so undoing the combine must lead back to the filled picture,
    // not to the first one.
    const Snapshot before = Take(image.get());
    ASSERT_TRUE(combine.Do());
    const Snapshot combined = Take(image.get());
    EXPECT_EQ(image->GetPixelValue(6, 5).red, source->GetPixelValue(0, 0).red);
    ASSERT_TRUE(combine.Undo());
    EXPECT_EQ(Take(image.get()), before);
    ASSERT_TRUE(combine.Do());
    EXPECT_EQ(Take(image.get()), combined);
    EXPECT_EQ(source->GetWidth(), 4);  // the source is never the command's
}

TEST(Commands, CropRestoresImageAndSelection) {
    ImageSlot slot = MakeGrey8(10, 8);
    CImage* original = slot.get();
    const Snapshot whole = Take(original);
    RECT selection{2, 3, 7, 6};
    CImageCropCommand crop(&slot, &selection);
    ASSERT_TRUE(crop.Do());
    EXPECT_EQ(slot->GetWidth(), 5);
    EXPECT_EQ(slot->GetHeight(), 3);
    // The old picture is still read here through its plain pointer, so the crop has to keep it
    // alive after the slot holds the 5 x 3 result. Undo below must put that same object back.
    EXPECT_EQ(slot->GetPixelValue(0, 0).red, original->GetPixelValue(2, 3).red);
    // Clearing the selection first proves that Undo writes the saved rectangle back, rather than
    // finding it untouched.
    selection = RECT{};
    ASSERT_TRUE(crop.Undo());
    EXPECT_EQ(slot.get(), original);
    EXPECT_EQ(Take(slot.get()), whole);
    EXPECT_EQ(selection.left, 2);
    EXPECT_EQ(selection.bottom, 6);
}

TEST(Commands, ColourModeChangesAndRefusals) {
    ImageSlot slot = MakeRgb24(6, 5);
    const Snapshot rgb = Take(slot.get());
    CImageModeColorCommand same(&slot, kColorModeRgb);
    EXPECT_FALSE(same.Do());
    // A change to the mode the image already has is refused but leaves the command ready. The
    // refusal further down, 16-bit samples to indexed colour, ends with the command dead instead.
    EXPECT_EQ(same.GetState(), CCommand::kReady);
    for (int mode : {kColorModeGrey, kColorModeIndex}) {
        CImageModeColorCommand command(&slot, mode);
        ASSERT_TRUE(command.Do());
        EXPECT_EQ(slot->GetColorMode(), mode);
        ASSERT_TRUE(command.Undo());
        EXPECT_EQ(Take(slot.get()), rgb);
        EXPECT_EQ(slot->GetColorMode(), kColorModeRgb);
    }
    ImageSlot sixteen = Make16(4, 4, true);
    CImageModeColorCommand index(&sixteen, kColorModeIndex);
    EXPECT_FALSE(index.Do());
    EXPECT_EQ(index.GetState(), CCommand::kDead);
}

TEST(Commands, SixteenAndEightBitModesRoundTrip) {
    ImageSlot slot = MakeGrey8(5, 3, false);
    CImage* eight = slot.get();
    const Snapshot original = Take(eight);
    CImageMode16bitCommand up(&slot);
    ASSERT_TRUE(up.Do());
    EXPECT_EQ(slot->GetImageKind(), kImageKind16);
    // Widening multiplies by 257 so that the full range maps onto the full range: 0 stays 0 and
    // 255 becomes 65535.
    EXPECT_EQ(slot->GetPixelValue(1, 2).red, eight->GetPixelValue(1, 2).red * 257);
    ASSERT_TRUE(up.Undo());
    EXPECT_EQ(slot.get(), eight);
    EXPECT_EQ(Take(slot.get()), original);

    ImageSlot deep = Make16(4, 4, false);
    const Snapshot sixteen = Take(deep.get());
    CImageMode8bitCommand down(&deep);
    ASSERT_TRUE(down.Do());
    EXPECT_EQ(deep->GetBitsPerPixel(), 24);
    ASSERT_TRUE(down.Undo());
    EXPECT_EQ(Take(deep.get()), sixteen);
    // Redo has to convert again from the restored 16-bit picture.
    ASSERT_TRUE(down.Do());
    EXPECT_EQ(deep->GetImageKind(), kImageKindLead);
}

TEST(Commands, ResizeAndResolution) {
    ImageSlot slot = MakeRgb24(8, 6);
    const Snapshot original = Take(slot.get());
    CImageResizeCommand resize(&slot, 4, 3, 0);
    ASSERT_TRUE(resize.Do());
    EXPECT_EQ(slot->GetWidth(), 4);
    // Halving 8 x 6 to 4 x 3 makes pixel (1, 1) come from source (2, 2), whose red is 200 - 18 - 2
    // = 180.
    EXPECT_EQ(slot->GetPixelValue(1, 1).red, 200 - 2 * 9 - 2);  // nearest: source (2, 2)
    ASSERT_TRUE(resize.Undo());
    EXPECT_EQ(Take(slot.get()), original);
    // Resize mode 7 is not accepted, and Do reports that by returning false.
    CImageResizeCommand bad(&slot, 4, 3, 7);
    EXPECT_FALSE(bad.Do());

    int annotated = 0;
    // The callback receives the resolution now in force, 300 after Do and the earlier value after
    // Undo, so whatever depends on it can follow in both directions.
    CImageResolutionCommand dpi(&slot, 300, [&](int value) { annotated = value; });
    const int before = slot->GetXResolution();
    ASSERT_TRUE(dpi.Do());
    EXPECT_EQ(slot->GetYResolution(), 300);
    EXPECT_EQ(annotated, 300);
    ASSERT_TRUE(dpi.Undo());
    EXPECT_EQ(slot->GetXResolution(), before);
    EXPECT_EQ(annotated, before);
}

TEST(Commands, LevelAdjustAppliesTheSavedValuesOnRedo) {
    ImageSlot slot = MakeGrey8(20, 10);
    const Snapshot original = Take(slot.get());
    FakeBar bar;
    bar.black[0] = 100;
    bar.white[0] = 200;
    CImageLevelAdjustCommand level(&slot, &bar);
    ASSERT_TRUE(level.Do());
    // The levels now live in the pixels, so Do resets the bar; otherwise the same adjustment would
    // apply to them a second time. Undo brings the black level of 100 back.
    EXPECT_EQ(bar.resets, 1);
    const Snapshot adjusted = Take(slot.get());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const int v = (x * 7 + y * 13) & 0xFF;
            // Black 100 and white 200 stretch to the full range, truncated: v = 150 gives 0.5 *
            // 255 = 127.5, so 127.
            const int expected = v <= 100 ? 0 : v >= 200 ? 255 : int((v - 100) / 100.0 * 255);
            ASSERT_EQ(slot->GetPixelValue(x, y).red, expected) << x << "," << y;
        }
    ASSERT_TRUE(level.Undo());
    EXPECT_EQ(Take(slot.get()), original);
    EXPECT_EQ(bar.black[0], 100);
    bar.black[0] = 5;  // the user moves the bar before redo
    ASSERT_TRUE(level.Do());
    EXPECT_EQ(Take(slot.get()), adjusted);
}

TEST(Drawers, VisiblePartIsSampledAtTheZoom) {
    // The negative height makes the rows run from the top down, and at 8 bits a width of 2000
    // needs no padding, so the pixel at (x, y) lies at y * 2000 + x.
    BITMAPINFOHEADER header{40, 2000, -2000, 1, 8, 0, 0, 0, 0, 0, 0};
    auto* bits = new uint8_t[2000 * 2000];
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 2000; ++x) bits[size_t(y) * 2000 + x] = uint8_t((x + 3 * y) % 251);
    CLeadImage image;
    ASSERT_TRUE(image.CreateFromDib(&header, bits));
    // The bar keeps its neutral defaults, so the values checked below show the sampling alone.
    FakeBar bar;
    CLevelAdjustingImageDrawer drawer;
    EXPECT_EQ(drawer.CreateAdjustedImage(&image, nullptr, nullptr), nullptr);  // no bar yet
    drawer.SetAdjustBar(&bar);
    // The whole 2000-pixel image shrinks to 1000, a step of two source pixels, but only the
    // visible 400 x 250 part is built.
    const RECT destination{0, 0, 1000, 1000}, visible{0, 0, 400, 250};
    std::unique_ptr<CImage> part(drawer.CreateAdjustedImage(&image, &destination, &visible));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->GetWidth(), 400);
    EXPECT_EQ(part->GetHeight(), 250);
    for (int y : {0, 1, 124, 249})
        for (int x : {0, 1, 200, 399}) {
            // Built from the bottom of the part upward in steps of two: rows 499, 497, ... 1.
            ASSERT_EQ(part->GetPixelValue(x, y).red, (2 * x + 3 * (2 * y + 1)) % 251) << x << "," << y;
        }

    QImage canvas(50, 50, QImage::Format_RGB32);
    canvas.fill(Qt::blue);
    QPainter painter(&canvas);
    const RECT away{100, 100, 150, 150}, small{0, 0, 50, 50};
    // A visible area that misses the destination leaves nothing to paint, and Draw returns false.
    // A null visible area, as in the next call, limits nothing.
    EXPECT_FALSE(drawer.Draw(&image, &painter, nullptr, nullptr, &small, &away));
    ASSERT_TRUE(drawer.Draw(&image, &painter, nullptr, nullptr, &small, nullptr));
    painter.end();
    // The step is 2000 / 50 = 40. Rows count up from the bottom, so canvas row 10 reads 1999 - 39
    // * 40 = 439. The value is 2917 % 251 = 156, which the blue background, with red 0, could not
    // produce.
    const int expected = (40 * 40 + 3 * (39 + 40 * 10)) % 251;  // source column 1600, row 439
    EXPECT_EQ(qRed(canvas.pixel(40, 10)), expected);
    CNormalImageDrawer normal;
    EXPECT_EQ(normal.CreateAdjustedImage(&image, nullptr, nullptr), nullptr);
}

TEST(Drawers, SixteenBitLevelsUseTheBarDepth) {
    auto image = Make16(3, 2, true);
    FakeBar bar;
    bar.depth = 12;
    // Setting the depth does not move the fake's white points, so they are raised by hand; left at
    // 255 they would clip the 257 expected below.
    for (int c = 0; c < 4; ++c) bar.white[c] = 4095;
    CLevelAdjustingImageDrawer drawer;
    drawer.SetAdjustBar(&bar);
    std::unique_ptr<CImage> adjusted(drawer.CreateAdjustedImage(image.get(), nullptr, nullptr));
    ASSERT_TRUE(adjusted);
    EXPECT_EQ(adjusted->GetImageKind(), kImageKind16);
    EXPECT_EQ(adjusted->GetPixelValue(1, 0).bitsPerChannel, 12);
    EXPECT_EQ(adjusted->GetPixelValue(1, 0).red, 257);    // inside 0..4095: as it was
    EXPECT_EQ(adjusted->GetPixelValue(1, 1).red, 4095);   // 257 + 4099 is above the white point
}

TEST(Commands, PastedImagesAreBroughtToTheTargetForm) {
    ImageSlot clip = Make16(4, 4, false);
    auto grey8 = MakeGrey8(8, 8);
    // Both depth and colour follow the target: 48-bit colour becomes 8-bit grey here, and the next
    // case goes the other way, from 8-bit grey to 48 bits.
    ASSERT_TRUE(AdaptToTarget(clip, grey8.get()));
    EXPECT_EQ(clip->GetBitsPerPixel(), 8);
    EXPECT_EQ(clip->GetColorMode(), kColorModeGrey);

    ImageSlot grey = MakeGrey8(4, 4);
    auto rgb48 = Make16(8, 8, false);
    ASSERT_TRUE(AdaptToTarget(grey, rgb48.get()));
    EXPECT_EQ(grey->GetBitsPerPixel(), 48);

    auto indexed = MakeRgb24(8, 8);
    ASSERT_TRUE(indexed->ToIndexColor());
    ImageSlot colour = MakeRgb24(4, 4);
    ASSERT_TRUE(AdaptToTarget(colour, indexed.get()));
    EXPECT_EQ(colour->GetColorMode(), kColorModeIndex);
}

namespace {

// A view with fixed scroll and zoom. Its selection starts non-empty so that a test can see it
// being cleared.
class FakePasteView : public PasteView {
public:
    std::unique_ptr<CImage> clipboard;
    ImageSlot image, floating;
    RECT floatingRect{}, selection{1, 1, 2, 2};
    int tools = 0, asked = 0;
    std::unique_ptr<CImage> ClipboardImage() override {
        ++asked;
        // The clipboard image is moved out, so a second request would get null; a redo that asked
        // again would have nothing to paste.
        return std::move(clipboard);
    }
    CImage* Image() override { return image.get(); }
    ImageSlot& FloatingPicture() override { return floating; }
    RECT& FloatingRect() override { return floatingRect; }
    RECT& Selection() override { return selection; }
    int ScrollX() const override { return 50; }
    int ScrollY() const override { return 21; }
    double Zoom() const override { return 2.0; }
    void SelectTool() override { ++tools; }
};

}  // namespace

TEST(Commands, PasteFloatsTheAdaptedClipboardImageAtTheVisibleCorner) {
    FakePasteView view;
    view.image = MakeGrey8(100, 100);
    view.clipboard = Make16(6, 4, false);  // 48-bit RGB into 8-bit grey: grey, then 8 bits
    CImagePastingCommand paste(&view);
    ASSERT_TRUE(paste.Do());
    ASSERT_TRUE(view.floating);
    EXPECT_EQ(view.floating->GetBitsPerPixel(), 8);
    EXPECT_EQ(view.floating->GetColorMode(), kColorModeGrey);
    // The visible corner is the scroll position divided by the zoom: 50 / 2 = 25 across and 21 / 2
    // = 10.5, cut to 10, down. Adding the 6 x 4 image size gives right 31 and bottom 14, in image
    // pixels rather than screen pixels.
    EXPECT_EQ(view.floatingRect.left, 25);
    EXPECT_EQ(view.floatingRect.top, 10);
    EXPECT_EQ(view.floatingRect.right, 31);
    EXPECT_EQ(view.floatingRect.bottom, 14);
    EXPECT_TRUE(view.selection.IsEmpty());
    EXPECT_EQ(view.tools, 1);
    ASSERT_TRUE(paste.Undo());
    EXPECT_FALSE(view.floating);
    ASSERT_TRUE(paste.Do());  // redo uses the image kept from the first Do
    EXPECT_TRUE(view.floating);
    EXPECT_EQ(view.asked, 1);

    // With no clipboard image there is nothing to float, and Do fails.
    FakePasteView empty;
    empty.image = MakeGrey8(4, 4);
    CImagePastingCommand nothing(&empty);
    EXPECT_FALSE(nothing.Do());
}
