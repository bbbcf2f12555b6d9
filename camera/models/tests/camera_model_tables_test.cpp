// The models' tables without a board: image-type choice from the live and still settings, the
// still sizes each binning accepts, colour and bytes-per-channel combinations, and the
// capture-time corrections.
#include <gtest/gtest.h>

#include "camera/models/camera_kelo.h"
#include "camera/models/camera_trel.h"
#include "camera/models/camera_vorn.h"

namespace {

// Opens the settings the hooks read.
template <class Model>
class Open : public Model {
public:
    // The base is a dependent type, so its members are reached through this-> in the methods
    // below; a bare name would not be looked up in Model and the template would not compile.
    Open() : Model(0x1000) {}
    // Overwrites all four inputs before asking the hook, so one object can serve a whole table of
    // rows without a value carrying over from the row before.
    int32_t Live(int32_t ccd, int32_t sizeId, int32_t binning, int32_t zoom) {
        this->m_lvCCDImageType = ccd;
        this->m_lvSizeId = sizeId;
        this->m_lvBinning = binning;
        this->m_lvZoomId = zoom;
        return this->SelectLVImageTypeID();
    }
    // -1 when the settings have no still type.
    int32_t Still(int32_t ccd, int32_t sizeId, int32_t binning, int32_t colour = 1, int32_t bytes = 1,
                  int32_t preCapture = 0) {
        // All six settings are written each time, and the default arguments put colour and bytes
        // back to 1 and pre-capture to 0, so the order of the expectations below does not matter.
        this->m_siaCCDImageType = ccd;
        this->m_siaSizeId = sizeId;
        this->m_siaBinning = binning;
        this->m_colorMode = colour;
        this->m_siaBytesPerChannel = bytes;
        this->m_preCaptureMode = preCapture;
        int32_t type = -1;
        // Size and CCD type alone decide between the shift and the single selector. A refusal by
        // the shift selector is final: it gives -1 and the single selector is not tried.
        if (this->IsSIAShiftImage(sizeId, ccd)) return this->SelectSIAShiftImageTypeID(&type) ? type : -1;
        return this->SelectSIASingleImageTypeID(&type) ? type : -1;
    }
    // "w x h" of the transfer a still size takes at a binning, or "refused".
    std::string Transfer(int32_t binning, int32_t width, int32_t height) {
        // The order matters: the size is checked before it is turned into an id, and the id is
        // what both binning hooks take. The transfer may differ from the size asked for.
        if (!this->CheckSIAImageSize(width, height)) return "refused";
        const int32_t id = this->GetSIAImageSizeID(width, height);
        int32_t w = 0, h = 0;
        // The second hook fills w and h and runs only if the first one agrees, so they are read
        // only after both have succeeded.
        if (!this->GetSIABinningSizeEnable(binning, id) || !this->GetSIAImageSizeAcceptable(binning, id, &w, &h)) {
            return "refused";
        }
        return std::to_string(w) + " x " + std::to_string(h);
    }
    int ColourAndBytes(int32_t colour, int32_t bytes) const { return this->CheckColorAndBytesAChannel(colour, bytes); }
    uint16_t StillSizeValue(int32_t sizeId) const { return this->GetSIAImageSizeValueFW(sizeId); }
    uint16_t CCDValue(int32_t type) const { return this->GetSIACCDImageTypeValueFW(type); }
};

// The first four fields follow the argument order of Live; the last is the type expected back.
struct LiveRow {
    int32_t ccd, size, binning, zoom, type;
};

TEST(CameraModelTables, LiveImageTypes) {
    Open<CCameraKelo> kelo;
    // Rows come in near pairs that isolate one setting: size 1 at binning 0 gives type 2, but zoom
    // 2 or binning 1 brings it down to 1. Binning 3 gives 7 for sizes 0, 1 and 2 alike.
    const LiveRow keloRows[] = {{0, 0, 0, 0, 1}, {0, 0, 2, 0, 0}, {0, 0, 3, 0, 7},  {0, 1, 0, 0, 2}, {0, 1, 0, 2, 1},
                                {0, 1, 1, 0, 1}, {0, 1, 3, 0, 7}, {0, 2, 3, 0, 7},  {0, 2, 0, 0, 1}, {0, 3, 2, 0, 0},
                                {2, 1, 0, 0, 1}};
    for (const LiveRow& r : keloRows) {
        // The message prints the inputs without separators, so size 1 with zoom 2 reads 0102. A
        // mismatch does not stop the loop, and the remaining rows still run.
        EXPECT_EQ(kelo.Live(r.ccd, r.size, r.binning, r.zoom), r.type) << r.ccd << r.size << r.binning << r.zoom;
    }
    Open<CCameraVorn> vorn;
    // CCD type 1 selects type 5 here, while either zoom 1 or binning 1 is enough to move size 1
    // from type 2 to type 1.
    const LiveRow vornRows[] = {{1, 0, 0, 0, 5}, {0, 0, 2, 0, 0}, {0, 1, 0, 0, 2}, {0, 1, 0, 1, 1}, {0, 1, 1, 0, 1},
                                {0, 0, 0, 0, 1}};
    for (const LiveRow& r : vornRows) {
        EXPECT_EQ(vorn.Live(r.ccd, r.size, r.binning, r.zoom), r.type) << r.ccd << r.size << r.binning << r.zoom;
    }
}

TEST(CameraModelTables, StillImageTypes) {
    Open<CCameraKelo> kelo;
    EXPECT_EQ(kelo.Still(0, 0, 0), 1);
    EXPECT_EQ(kelo.Still(0, 0, 0, 2), 2) << "colour mode 2 reads the full sensor";
    EXPECT_EQ(kelo.Still(0, 5, 3), 7);
    EXPECT_EQ(kelo.Still(0, 2, 1), 1);
    EXPECT_EQ(kelo.Still(0, 2, 0, 1, 2), 8) << "16-bit twin";
    EXPECT_EQ(kelo.Still(0, 0, 2, 1, 2), 10);
    EXPECT_EQ(kelo.Still(3, 1, 0), 12);
    EXPECT_EQ(kelo.Still(6, 1, 0), 15);
    EXPECT_EQ(kelo.Still(3, 1, 0, 1, 2), -1) << "no 16-bit CCD readout";
    // CCD type 1 has no still type on this model, though the next model answers 5 for the same
    // three settings.
    EXPECT_EQ(kelo.Still(1, 1, 0), -1);

    Open<CCameraVorn> vorn;
    EXPECT_EQ(vorn.Still(1, 1, 0), 5);
    EXPECT_EQ(vorn.Still(0, 1, 0), 1);
    EXPECT_EQ(vorn.Still(0, 0, 0), 1);
    EXPECT_EQ(vorn.Still(0, 0, 2), 0);
    // Pre-capture is the last parameter, so colour and bytes have to be spelled out to reach it.
    EXPECT_EQ(vorn.Still(0, 0, 0, 1, 1, 1), 1) << "a plain size keeps its type with pre-capture";
    EXPECT_EQ(vorn.Still(0, 1, 0, 1, 1, 1), 1) << "a plain size keeps its type with pre-capture";
    EXPECT_EQ(vorn.Still(0, 3, 0), 3);
    EXPECT_EQ(vorn.Still(0, 4, 0), 4);
    EXPECT_EQ(vorn.Still(2, 1, 0), 6);

    Open<CCameraTrel> trel;
    // Colour 0 is passed explicitly because the helper defaults to 1, which selects a different
    // type here: size 6 gives 4 in colour 0 and 23 in colour 1.
    EXPECT_EQ(trel.Still(0, 7, 0, 0), 3);
    EXPECT_EQ(trel.Still(0, 6, 0, 0), 4);
    EXPECT_EQ(trel.Still(0, 6, 0, 1), 23) << "monochrome shift";
    EXPECT_EQ(trel.Still(0, 7, 0, 1, 2), 27);
    EXPECT_EQ(trel.Still(0, 4, 0, 0), -1) << "the pixel-shift model's size";
}

TEST(CameraModelTables, StillSizesByBinning) {
    Open<CCameraKelo> kelo;
    // At binning 0 the smallest size accepted here is transferred at twice its width and height;
    // at binning 2 the same doubling takes 170 x 128 to 340 x 256.
    EXPECT_EQ(kelo.Transfer(0, 340, 256), "680 x 512");
    EXPECT_EQ(kelo.Transfer(0, 1360, 1024), "1360 x 1024");
    EXPECT_EQ(kelo.Transfer(1, 1360, 1024), "refused");
    EXPECT_EQ(kelo.Transfer(2, 170, 128), "340 x 256");
    EXPECT_EQ(kelo.Transfer(3, 170, 128), "170 x 128");
    EXPECT_EQ(kelo.Transfer(3, 340, 256), "refused");
    // "refused" does not say which of the three checks in Transfer said no.
    EXPECT_EQ(kelo.Transfer(0, 100, 100), "refused");

    Open<CCameraVorn> vorn;
    EXPECT_EQ(vorn.Transfer(0, 4080, 3072), "4080 x 3072");
    EXPECT_EQ(vorn.Transfer(1, 4080, 3072), "refused");
    // Full width differs by model: 4080 is accepted here and 4140 refused, while the model below
    // takes 4140, and 2070 rather than 2040 at half size.
    EXPECT_EQ(vorn.Transfer(0, 4140, 3072), "refused");
    EXPECT_EQ(vorn.Transfer(2, 340, 256), "340 x 256");
    EXPECT_EQ(vorn.Transfer(0, 170, 128), "refused");

    Open<CCameraTrel> trel;
    EXPECT_EQ(trel.Transfer(0, 4140, 3072), "4140 x 3072");
    EXPECT_EQ(trel.Transfer(0, 2070, 1536), "2070 x 1536");
    EXPECT_EQ(trel.Transfer(0, 2040, 1536), "refused");

    EXPECT_EQ(kelo.StillSizeValue(0), 1);
    EXPECT_EQ(kelo.StillSizeValue(2), 3);
    // Size 5 maps to 0 yet is still usable: with binning 3 it selects type 7 in the still test
    // above.
    EXPECT_EQ(kelo.StillSizeValue(5), 0);
    EXPECT_EQ(kelo.StillSizeValue(1), 2);
    EXPECT_EQ(kelo.CCDValue(0), 0);
    // The argument is the CCD setting that Still takes, not an image type: setting 3 becomes 1 and
    // setting 6 becomes 4.
    EXPECT_EQ(kelo.CCDValue(3), 1);
    EXPECT_EQ(kelo.CCDValue(6), 4);
}

TEST(CameraModelTables, ColourAndBytesPerChannel) {
    Open<CCameraKelo> kelo;
    Open<CCameraVorn> vorn;
    Open<CCameraTrel> trel;
    // This check stands apart from type selection: colour 1 with 2 bytes gives 0 here, though
    // Still picks type 8 for that pair on the same model.
    EXPECT_EQ(kelo.ColourAndBytes(1, 2), 0);
    EXPECT_EQ(vorn.ColourAndBytes(0, 2), 0);
    EXPECT_EQ(trel.ColourAndBytes(CAM_IP_COLOR, 2), 1) << "2 bytes in colour only on the newest model";
    EXPECT_EQ(trel.ColourAndBytes(CAM_IP_COLOR_YUV422, 2), 0);
    EXPECT_EQ(trel.ColourAndBytes(CAM_IP_COLOR_YUV422, 1), 1);
}

TEST(CameraModelTables, TypeGeometry) {
    // Packet bytes = words x 4 x lines; the newest model's packets carry two lines more.
    EXPECT_EQ(CCameraKelo::TypeGeometry(1).packetBytes, 348160u);
    EXPECT_EQ(CCameraKelo::TypeGeometry(12).transfers, 2);
    // A type without geometry still returns an object, so Valid() has to be asked before its
    // numbers are used.
    EXPECT_FALSE(CCameraKelo::TypeGeometry(3).Valid());
    EXPECT_EQ(CCameraVorn::TypeGeometry(4).transfers, 12);
    EXPECT_EQ(CCameraVorn::TypeGeometry(6).packetBytes, 3613680u);
    // This model keeps separate live and still tables, so a type number has meaning only together
    // with the table it is looked up in.
    EXPECT_EQ(CCameraTrel::LiveTypeGeometry(2).packetBytes, 5581440u);
    EXPECT_EQ(CCameraTrel::LiveTypeGeometry(19).packetBytes, 87720u);
    EXPECT_EQ(CCameraTrel::StillTypeGeometry(22).packetBytes, 1061220u);
    EXPECT_EQ(CCameraTrel::StillTypeGeometry(4).words, 1380);
    // Two live frames of the largest type fill the newest model's buffer exactly.
    EXPECT_EQ(2 * CCameraTrel::LiveTypeGeometry(2).packetBytes, CCameraTrel::kTransferBufferBytes);
}

TEST(CameraModelTables, CaptureTimeCorrections) {
    // The comparison allows only a few units in the last place, so a table value changed in its
    // final printed digit fails.
    EXPECT_DOUBLE_EQ(CCameraKelo::GetSIACorrectTime(0, 1), -292.402282);
    EXPECT_DOUBLE_EQ(CCameraKelo::GetSIACorrectTime(3, 11), -211.556731);
    // A pair with no correction yields 0 rather than an error.
    EXPECT_DOUBLE_EQ(CCameraKelo::GetSIACorrectTime(1, 2), 0);
    EXPECT_DOUBLE_EQ(CCameraVorn::GetSIACorrectTime(1, 0, 1), 270);
    EXPECT_DOUBLE_EQ(CCameraVorn::GetSIACorrectTime(0, 2, 6), 2710);
    // Only the middle argument differs from the 270 case above, and moving it from 0 to 3 gives 0.
    EXPECT_DOUBLE_EQ(CCameraVorn::GetSIACorrectTime(1, 3, 1), 0);
    // The successor: grey types share their colour twin's time; readout type 6 is its own.
    EXPECT_DOUBLE_EQ(CCameraXalo::GetSIACorrectTime(0, 28), 2250);
    EXPECT_DOUBLE_EQ(CCameraXalo::GetSIACorrectTime(2, 24), 120);
    EXPECT_DOUBLE_EQ(CCameraXalo::GetSIACorrectTime(1, 25), 190);
    EXPECT_DOUBLE_EQ(CCameraXalo::GetSIACorrectTime(0, 6), 1060);
    EXPECT_DOUBLE_EQ(CCameraXalo::GetSIACorrectTime(1, 2), 0);
    EXPECT_DOUBLE_EQ(CCameraXalo::GetSIACorrectTime(0, 0), 0);
}

}  // namespace
