// The monochrome model.
#include "camera/models/camera_kelo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/balance/black_balancer_zeph.h"
#include "camera/balance/focus_indicator_zeph.h"
#include "camera/balance/white_balancer_zeph.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/core/func_enable_tables.h"
#include "camera/exposure/exposure_controller_kelo.h"
#include "camera/imageproc/image_processer_kelo.h"
#include "camera/recorder/plugin_api.h"
#include "imaging/block_copies.h"
#include "imaging/region_operations.h"
#include "imaging/resize.h"

namespace {

// Words per line, lines per transfer, transfers and pixels per word; types 0 to 2, 5 and 7 are
// 8-bit grey, 8 to 11 16-bit grey, 12 to 15 the CCD readouts.
constexpr CameraTypeRow kTypes[] = {
    {0, 85, 256, 1, 4},   {1, 170, 512, 1, 4},   {2, 340, 1024, 1, 4},  {5, 359, 1050, 1, 4},
    {7, 43, 128, 1, 4},   {8, 680, 1024, 1, 2},  {9, 340, 512, 1, 2},   {10, 170, 256, 1, 2},
    {11, 85, 128, 1, 2},  {12, 1434, 525, 2, 1}, {13, 1434, 525, 1, 1}, {14, 1434, 262, 1, 1},
    {15, 1434, 131, 1, 1},
};

constexpr tagCAM_ERROR kErrorInitStatus = static_cast<tagCAM_ERROR>(115);
constexpr tagCAM_ERROR kErrorNoiseWithAccumulation = static_cast<tagCAM_ERROR>(96);
// About 66.7 ms, the shortest exposure that the progress estimate reckons with.
constexpr double kMinimumExposureMs = 200.0 / 3.0;

bool TwoColourModes(int32_t colour) { return colour == 2 || colour == 3; }
bool Sixteen(int32_t type) { return type >= 8 && type <= 11; }

// Pixel width and height of a grey type (type 7 is 170 wide, not 43 x 4).
void PixelSize(int32_t type, int32_t* width, int32_t* height) {
    // For the 8-bit and 16-bit types words times pixels per word gives the width: type 1 has 170 x
    // 4 = 680 pixels, type 8 has 680 x 2 = 1360.
    const CameraTransferGeometry geometry = CCameraKelo::TypeGeometry(type);
    *width = type == 7 ? 170 : geometry.words * geometry.pixelFactor;
    *height = geometry.lines;
}

}  // namespace

CCameraKelo::CCameraKelo(uint32_t transferBufferSize, CameraZephEnvironment environment)
    : CCameraWithProgress(transferBufferSize, std::move(environment)) {
    m_colorMode = 1;
}

// The shutter's timer goes before the teardown, which may end the timer service.
CCameraKelo::~CCameraKelo() {
    // The exchange takes the timer id out in one step, so other code that exchanges the same field
    // cannot get hold of it too.
    m_timers->Stop(m_shutterTimer.exchange(kNoShutterTimer));
    // Called while the object is still a CCameraKelo: from a base destructor, virtual calls would
    // no longer reach this class's overrides.
    Exit();
}

CameraTransferGeometry CCameraKelo::TypeGeometry(int32_t type) { return TypeGeometryFrom(kTypes, type); }

int32_t CCameraKelo::GetFuncEnable(int32_t row, int32_t state) const { return FuncEnableKelo(row, state); }

// Must run before CreateCameraParts, which hands the raw pointers of both converters to the parts
// it builds.
int CCameraKelo::CreateCameraCommonParts() {
    m_converter = std::make_unique<CCoordinatesConverterKelo>();
    m_errorConverter = std::make_unique<CErrorConverterZeph>(m_board.get());
    return m_converter && m_errorConverter;
}

// The parts borrow the board and the converters through these structs, so those three have to
// outlive every part that was given them.
int CCameraKelo::CreateCameraParts() {
    const tagEXPOSURE_PARTS exposure{m_board.get(), m_converter.get(), m_errorConverter.get()};
    const tagBALANCE_PARTS balance{m_board.get(), m_converter.get(), m_errorConverter.get()};
    const tagIMAGEPROC_PARTS processor{m_board.get(), m_converter.get(), m_errorConverter.get()};
    m_exposure = std::make_unique<CExposureControllerKelo>(exposure);
    m_focus = std::make_unique<CFocusIndicatorZeph>(balance);
    m_whiteBalancer = std::make_unique<CWhiteBalancerKelo>(3);
    m_blackBalancer = std::make_unique<CBlackBalancerZeph>(balance, 3);
    m_imageProcessor = std::make_unique<CImageProcesserKelo>(processor);
    return m_exposure && m_focus && m_whiteBalancer && m_blackBalancer && m_imageProcessor;
}

// Bit 0x40 of the status must be set; without it initialisation ends with kErrorInitStatus.
int CCameraKelo::CheckInit(uint16_t status) { return (status & 0x40) ? 1 : Fail(kErrorInitStatus); }

int CCameraKelo::CheckHWVersion() {
    m_hardwareFlag = 1;
    // The check lets this run while no black balancer exists yet.
    if (m_blackBalancer) m_blackBalancer->SetRGBOffsetCorrection(0);
    return 1;
}

int32_t CCameraKelo::MountRotate(int32_t orientation) const {
    // 0 gives 3 and 1 gives 2, so applying it twice restores the value. Anything outside 0 to 3
    // passes through unchanged.
    return orientation >= 0 && orientation <= 3 ? 3 - orientation : orientation;
}

// Needs the parts of CreateCameraParts, which it uses without null checks. The first step that
// fails ends it with 0, leaving the earlier settings made.
int CCameraKelo::InitDefault() {
    if (!SetSIAShiftBitsFor16(1, 4)) return 0;
    for (int32_t channel = 0; channel < 2; ++channel) {
        const tagCAM_IP_LEVEL_ADJUST_EX level{channel, 0, 4095, 1.0, 0, 4095};
        if (!SetIPLuminanceLevel(1, &level)) return 0;
    }
    // The colour goes first because SetIPColor sets the current contrast mode again; the contrast
    // mode meant for start-up then follows it.
    if (!SetIPColor(1, static_cast<tagCAM_IP_COLOR_MODE>(1)) ||
        !SetIPContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(3))) {
        return 0;
    }
    if (!m_exposure->SetCCDSensitivityMode(1, static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(0)) ||
        !m_exposure->SetGainedExposureMode(1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(0))) {
        return FailPart(m_exposure.get());
    }
    if (!m_imageProcessor->SetNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(0))) {
        return FailPart(m_imageProcessor.get());
    }
    // A fraction of a second: 1/4 is 250 ms. WarmupDMA sets a limit of ten seconds.
    tagCAM_RATIONAL limit{1, 4};
    if (!m_exposure->SetRealExposureLimit(1, &limit)) return FailPart(m_exposure.get());
    if (!m_imageProcessor->SetDarkImageTimes(1, 1)) return FailPart(m_imageProcessor.get());
    // The image processor and the black balancer must work from the same clamp value, so one
    // reading is given to both, as in SetIPColor.
    int32_t clamp = 0;
    if (!m_imageProcessor->GetOBClamp(1, &clamp)) return FailPart(m_imageProcessor.get());
    m_imageProcessor->SetOBCorrection(clamp);
    m_blackBalancer->SetOBCorrection(clamp);
    m_shutterStatus = 0;
    return 1;
}

// ---------------------------------------------------------------- sizes and binnings

int CCameraKelo::CheckLVImageSize(int32_t width, int32_t height) const { return GetLVImageSizeID(width, height) != 4; }

// The ids do not follow the size, so they cannot be compared as larger or smaller. The 4 means no
// such size, and CheckLVImageSize rests on it.
int32_t CCameraKelo::GetLVImageSizeID(int32_t width, int32_t height) const {
    if (width == 680 && height == 512) return 0;
    if (width == 1360 && height == 1024) return 1;
    if (width == 170 && height == 128) return 2;
    if (width == 340 && height == 256) return 3;
    return 4;
}

int CCameraKelo::GetLVZoomBinningEnable(int32_t zoomId, int32_t binning) const {
    // Zoom id 0 goes with all four binnings, while ids 1 to 3 need binning 0.
    if (zoomId == 0) return binning >= 0 && binning <= 3;
    if (zoomId >= 1 && zoomId <= 3) return binning == 0;
    return 0;
}

// The small sizes open up as binning rises: 340 x 256 (id 3) needs binning 2 or 3, and 170 x 128
// (id 2) needs binning 3.
int CCameraKelo::GetLVBinningSizeEnable(int32_t binning, int32_t sizeId) const {
    switch (binning) {
    case 0:
    case 1: return sizeId == 0 || sizeId == 1;
    case 2: return sizeId == 0 || sizeId == 1 || sizeId == 3;
    case 3: return sizeId >= 0 && sizeId <= 3;
    default: return 0;
    }
}

int CCameraKelo::CheckSIAImageSize(int32_t width, int32_t height) const { return CheckLVImageSize(width, height); }

// These ids differ from the live ones: 340 x 256 is 0 here and 3 there. A pair that is not listed
// gets 1, the id of 680 x 512, so CheckSIAImageSize has to turn away unknown sizes.
int32_t CCameraKelo::GetSIAImageSizeID(int32_t width, int32_t height) const {
    if (width == 340 && height == 256) return 0;
    if (width == 1360 && height == 1024) return 2;
    if (width == 170 && height == 128) return 5;
    return 1;
}

// The values rise with the size: 170 x 128 gives 0, 340 x 256 gives 1, 680 x 512 gives 2 and 1360
// x 1024 gives 3.
uint16_t CCameraKelo::GetSIAImageSizeValueFW(int32_t sizeId) const {
    switch (sizeId) {
    case 0: return 1;
    case 2: return 3;
    case 5: return 0;
    default: return 2;
    }
}

// A still may not be larger than the binned frame. Binning 2 reads 340 x 256, so it takes ids 0
// and 5 but not 1 or 2.
int CCameraKelo::GetSIABinningSizeEnable(int32_t binning, int32_t sizeId) const {
    switch (binning) {
    case 0: return sizeId == 0 || sizeId == 1 || sizeId == 2 || sizeId == 5;
    case 1: return sizeId == 0 || sizeId == 1 || sizeId == 5;
    case 2: return sizeId == 0 || sizeId == 5;
    case 3: return sizeId == 5;
    default: return 0;
    }
}

// Gives the size at which the frame is taken, which can exceed the size asked for; ResizeSIAImage
// makes up the difference. Asking for 340 x 256 at binning 0 in colour mode 1 takes 680 x 512. The
// outputs are written only on success.
int CCameraKelo::GetSIAImageSizeAcceptable(int32_t binning, int32_t sizeId, int32_t* width, int32_t* height) const {
    const bool small = sizeId == 0 || sizeId == 1 || sizeId == 5;
    int32_t w = 0, h = 0;
    if (binning == 0 && small) {
        // Colour modes 2 and 3 take the full frame even for the small sizes.
        w = TwoColourModes(m_colorMode) ? 1360 : 680;
        h = TwoColourModes(m_colorMode) ? 1024 : 512;
    } else if (binning == 0 && sizeId == 2) {
        w = 1360, h = 1024;
    } else if (binning == 1 && small) {
        w = 680, h = 512;
    } else if (binning == 2 && (sizeId == 0 || sizeId == 5)) {
        w = 340, h = 256;
    } else if (binning == 3 && sizeId == 5) {
        w = 170, h = 128;
    } else {
        return 0;
    }
    *width = w;
    *height = h;
    return 1;
}

// True means refused. The accepted values, 0 and 3 to 6, are those that SelectSIASingleImageTypeID
// can turn into a type.
int CCameraKelo::IsOutsideSIACCDImageImageTypeParam(int32_t type) const {
    return !(type == 0 || (type >= 3 && type <= 6));
}

uint16_t CCameraKelo::GetSIACCDImageTypeValueFW(int32_t type) const {
    // Types 3 to 6 become 1 to 4; everything else becomes 0, the same value as the ordinary image.
    return type >= 3 && type <= 6 ? static_cast<uint16_t>(type - 2) : 0;
}

int CCameraKelo::GetRECFrameRate(int32_t, int32_t binning, int32_t* rate) const {
    if (!rate) return 0;
    *rate = binning == 1 ? 29 : binning == 2 || binning == 3 ? 53 : 15;
    return 1;
}

// ---------------------------------------------------------------- image types

int32_t CCameraKelo::SelectLVImageTypeID() const {
    if (m_lvCCDImageType >= 2) return 1;
    const int32_t b = m_lvBinning;
    switch (m_lvSizeId) {
    case 0: return b == 2 ? 0 : b == 3 ? 7 : 1;
    case 1:
        if (b == 0) return m_lvZoomId == 0 ? 2 : 1;
        return b == 2 ? 0 : b == 3 ? 7 : 1;
    case 2: return b == 3 ? 7 : 1;
    case 3: return b == 2 ? 0 : b == 3 ? 7 : 1;
    default: return 1;
    }
}

// Works in two steps: it picks an 8-bit type or a CCD readout, then swaps an 8-bit type for the
// 16-bit one of the same pixel size. For example, 680 x 512 at binning 1 gives type 1, and with
// two bytes per channel type 9. The output stays untouched on failure.
int CCameraKelo::SelectSIASingleImageTypeID(int32_t* type) {
    int32_t selected = 0;
    switch (m_siaCCDImageType) {
    case 0: {
        const int32_t b = m_siaBinning;
        if (m_siaSizeId == 0 || m_siaSizeId == 1 || m_siaSizeId == 5) {
            // These choices must match the sizes from GetSIAImageSizeAcceptable, since the type
            // fixes how many lines and words are transferred.
            if (b == 0) selected = TwoColourModes(m_colorMode) ? 2 : 1;
            else if (b == 1) selected = 1;
            else if (b == 2) selected = 0;
            else if (b == 3) selected = 7;
            else return 0;
        } else if (m_siaSizeId == 2) {
            static constexpr int32_t kByBinning[4] = {2, 1, 0, 7};
            if (b < 0 || b > 3) return 0;
            selected = kByBinning[b];
        } else {
            return 0;
        }
        break;
    }
    case 3: selected = 12; break;
    case 4: selected = 13; break;
    case 5: selected = 14; break;
    case 6: selected = 15; break;
    default: return 0;
    }
    if (m_siaBytesPerChannel == 2) {
        switch (selected) {
        case 0: selected = 10; break;
        case 1: selected = 9; break;
        case 2: selected = 8; break;
        case 7: selected = 11; break;
        default: return 0;  // the CCD readouts have no 16-bit form
        }
    }
    *type = selected;
    return 1;
}

int CCameraKelo::CheckColorAndBytesAChannel(int32_t, int32_t bytes) const { return bytes == 1; }

// A 1 selects the tone table and the software black balance in ExecLVPatchProcessInMovieStart.
// SetEXPMode tests the same four exposure modes, so a change to the list belongs in both places.
int32_t CCameraKelo::GetIPLUTModeForLV(int32_t binning, int32_t exposureMode) const {
    if (binning < 0 || binning > 3) return 1;
    return exposureMode == 2 || exposureMode == 5 || exposureMode == 6 || exposureMode == 8 ? 1 : 0;
}

// ---------------------------------------------------------------- frames

int CCameraKelo::DecodeLVImageData(uint8_t* data, int32_t width, int32_t height, size_t capacity) {
    const size_t pixels = size_t(width) * size_t(height);
    // Source and destination start at the same address, and each grey byte becomes four. The call
    // relies on the expansion running from the last pixel back: written from the front, pixel 0
    // would overwrite the unread pixels 1 to 3.
    return ExpandGray8ToRGB32(reinterpret_cast<uint32_t*>(data), capacity, data, pixels, width, height);
}

void CCameraKelo::MaskTopAndBottomOfSIAImageData(uint8_t* buffer, int32_t width, int32_t height, int32_t lines) {
    const size_t row = size_t(width);
    // Keeps both fills inside the picture. When the two bands together exceed the height they
    // overlap, and the whole picture turns black.
    lines = std::min(lines, height);
    std::fill_n(buffer, row * lines, uint8_t{0});
    std::fill_n(buffer + row * (height - lines), row * lines, uint8_t{0});
}

int CCameraKelo::CheckSIANoiseReductionAndAccumulateMode() {
    tagCAM_IP_NOISE_REDUCTION reduction = static_cast<tagCAM_IP_NOISE_REDUCTION>(0);
    if (!m_imageProcessor->GetNoiseReduction(1, &reduction)) return FailPart(m_imageProcessor.get());
    // Modes 2 and 3 are the ones for which StartSIACaptureProgressTime counts dark images; they
    // cannot be combined with accumulation.
    if ((reduction == 2 || reduction == 3) && m_accumulateMode != 0) return Fail(kErrorNoiseWithAccumulation);
    return 1;
}

// Nearest-pixel resize of a still taken larger than asked, in place in the transfer buffer.
int32_t CCameraKelo::ResizeSIAImage(int32_t type) {
    const bool twoColours = TwoColourModes(m_colorMode);
    int32_t target = type;
    // Each case keeps the pixel depth: 8-bit types go to 0, 1 or 7 and 16-bit types to 9, 10 or
    // 11. A frame that already has the asked size matches no case, keeps its type and returns
    // below without a copy.
    switch (m_siaSizeId) {
    case 0:
        if (type == 1 || (type == 2 && twoColours)) target = 0;
        else if (type == 9 || (type == 8 && twoColours)) target = 10;
        break;
    case 5:
        if (type == 0 || type == 1 || (type == 2 && twoColours)) target = 7;
        else if (type == 9 || type == 10 || (type == 8 && twoColours)) target = 11;
        break;
    case 1:
        if (twoColours && type == 2) target = 1;
        else if (twoColours && type == 8) target = 9;
        break;
    default: break;
    }
    if (target == type) return type;
    const int32_t bytes = Sixteen(target) ? 2 : 1;
    int32_t fromWidth = 0, fromHeight = 0, toWidth = 0, toHeight = 0;
    PixelSize(type, &fromWidth, &fromHeight);
    PixelSize(target, &toWidth, &toHeight);
    const size_t sourceBytes = size_t(fromWidth) * size_t(fromHeight) * size_t(bytes);
    // The result goes back into the transfer buffer, so the source is moved aside first; otherwise
    // the resize would overwrite pixels it still has to read. Going from type 8 to type 10 moves
    // 1360 x 1024 x 2 = 2785280 bytes. The buffer only grows here, so later stills reuse it.
    if (m_decodeBuffer.size() < sourceBytes) m_decodeBuffer.resize(sourceBytes);
    std::memcpy(m_decodeBuffer.data(), m_transferBuffer.data(), sourceBytes);
    const IMAGE_BUFFER source{m_decodeBuffer.data(), fromWidth, fromHeight, 1, bytes, fromWidth * bytes, sourceBytes};
    const IMAGE_BUFFER destination{m_transferBuffer.data(), toWidth, toHeight, 1, bytes, toWidth * bytes,
                                   m_transferBuffer.size()};
    const int resized = bytes == 2 ? ResizeNearestGray16(&destination, &source) : ResizeNearestGray8(&destination, &source);
    // The type returned describes the frame for the steps that follow, so it changes only when the
    // resize succeeded.
    return resized == IMAGE_OK ? target : type;
}

size_t CCameraKelo::StillLineBytes() const {
    // The CCD readouts keep 16 bits a pixel whatever the bytes per channel.
    const bool sixteen = m_siaCCDImageType != 0 || m_siaBytesPerChannel == 2;
    return size_t(m_still.destWidth) * (sixteen ? 2 : 1);
}

size_t CCameraKelo::GreyDestinationBytes() const { return StillLineBytes() * size_t(m_still.destHeight); }

// Grey stills go into a grey destination, one or two bytes a pixel; the CCD readouts keep the low
// 16 bits of each word.
int CCameraKelo::CopySIAImageData(int32_t type) {
    // A CCD readout is copied word by word, an ordinary still through a region operation that can
    // also trim and accumulate. Zero is returned when the type is unknown, there is no destination
    // or the frame does not fit.
    const CameraTransferGeometry geometry = SIAGeometry(type);
    if (!geometry.Valid() || !m_still.destination) return 0;
    const uint32_t known = m_still.Capacity();
    // A capacity of 0 counts as unknown, and the size then follows from the destination's width
    // and height. A known capacity can only lower that limit.
    const size_t destinationBytes = known ? std::min<size_t>(known, GreyDestinationBytes()) : GreyDestinationBytes();
    int32_t width = 0, height = 0;
    PixelSize(type, &width, &height);
    const int32_t n = std::max(m_still.transfers, 1);
    // Each transfer lands below the one before. Type 12 comes as two transfers of 525 lines, so
    // the second starts at row 525 and ends at 1050. A count of 0 is treated as the first
    // transfer.
    const int32_t row = height * (n - 1);
    if (geometry.pixelFactor == 1) {
        // A readout word per pixel: the destination holds its low 16 bits.
        const size_t sourceBytes = size_t(width) * height * 4;
        // A readout that does not fit is refused whole instead of being clipped: a part 1434 x 525
        // needs 3011400 bytes in the transfer buffer.
        if (sourceBytes > m_transferBuffer.size() || width > m_still.destWidth || row + height > m_still.destHeight) {
            return 0;
        }
        const auto* source = reinterpret_cast<const uint32_t*>(m_transferBuffer.data());
        const size_t line = size_t(m_still.destWidth) * 2;
        if ((size_t(row) + height) * line > destinationBytes) return 0;
        for (int32_t y = 0; y < height; ++y) {
            auto* target = reinterpret_cast<uint16_t*>(m_still.destination + (size_t(row) + y) * line);
            for (int32_t x = 0; x < width; ++x) target[x] = static_cast<uint16_t>(source[size_t(y) * width + x]);
        }
        return 1;
    }
    int32_t operation = REGION_OP_COPY, count = 1;
    // Accumulation may call for another operation than the plain copy, together with its count.
    DetermineMMXOperationForSIACopy(m_accumulateMode, &operation, &count);
    int32_t x = 0, y = 0;
    int32_t destinationWidth = m_still.destWidth;
    if (m_trimmingSet) {
        tagCAM_RECTANGLE_EX trimmed{};
        if (!m_converter->ConvertTrimmingRegion(m_trimming, &trimmed, 0)) return 0;
        // Only the corner of the region is used, as the place in the frame where copying starts.
        // Taking the smaller of each pair works even if the conversion swaps the edges, and the
        // zero floor keeps the start inside the frame.
        x = std::max(0, std::min(trimmed.left, trimmed.right));
        y = std::max(0, std::min(trimmed.top, trimmed.bottom));
    }
    // Clips to what is left of the frame: with 1360 pixels, a start at 1000 and a destination 680
    // wide, 360 columns are copied. A start beyond the frame leaves nothing and fails.
    const int32_t copyWidth = std::min(destinationWidth, width - x);
    const int32_t copyHeight = std::min(m_still.destHeight, height - y);
    if (copyWidth <= 0 || copyHeight <= 0) return 0;
    if (Sixteen(type)) {
        const size_t sourceBytes = size_t(width) * height * 2;
        return RegionOperation12To16(reinterpret_cast<uint16_t*>(m_still.destination), destinationBytes,
                                     destinationWidth, 0, 0, reinterpret_cast<const uint16_t*>(m_transferBuffer.data()),
                                     sourceBytes, width, x, y, copyWidth, copyHeight, operation, 0, count);
    }
    const size_t sourceBytes = size_t(width) * height;
    return RegionOperation8(m_still.destination, destinationBytes, destinationWidth, 0, 0, m_transferBuffer.data(),
                            sourceBytes, width, x, y, copyWidth, copyHeight, operation, count);
}

// The record borrows the still's destination and copies no pixels. If the size cannot be had, it
// keeps that pointer with width and height 0, so a reader has to check the size first.
void CCameraKelo::PluginGetSIAImageInfo(tagPLUGIN_IMAGE* record) {
    *record = {};
    record->pixels = m_still.destination;
    int32_t width = 0, height = 0, preWidth = 0, preHeight = 0;
    if (!GetSIACaptureImageSize(1, &width, &height, &preWidth, &preHeight)) return;
    const bool sixteen = m_siaCCDImageType == 0 && m_siaBytesPerChannel == 2;
    record->width = width;
    record->height = height;
    record->channels = 1;
    record->bytesPerChannel = sixteen ? 2 : 1;
    record->stride = sixteen ? 2 * width : width;
    record->bitsPerSample = sixteen ? 16 : 8;
}

// ---------------------------------------------------------------- capture time

double CCameraKelo::GetSIACorrectTime(int32_t binning, int32_t type) {
    // Rows are binnings; columns are 340 x 256, 680 x 512, 1360 x 1024 and 170 x 128. The zeros
    // stand where GetSIABinningSizeEnable refuses the size. Binning 1 with type 9 gives
    // -315.720266.
    static constexpr double kCorrection[4][4] = {
        {-288.780983, -292.402282, -285.435614, -303.16784},
        {-273.107308, -315.720266, 0, -275.406232},
        {-264.772858, 0, 0, -313.179094},
        {0, 0, 0, -211.556731},
    };
    int32_t column = -1;
    if (type == 0 || type == 10) column = 0;
    else if (type == 1 || type == 9) column = 1;
    else if (type == 2 || type == 8) column = 2;
    else if (type == 7 || type == 11) column = 3;
    // The CCD readouts have no column and so get no correction.
    if (binning < 0 || binning > 3 || column < 0) return 0;
    return kCorrection[binning][column];
}

void CCameraKelo::StartSIACaptureProgressTime() {
    CCameraZeph::StartSIACaptureProgressTime();
    // If the speed cannot be read or has a zero denominator, the minimum exposure stands. A speed
    // of 1/100 s is 10 ms and is raised to that minimum as well.
    tagCAM_RATIONAL speed{0, 1};
    double exposure = kMinimumExposureMs;
    if (m_exposure->GetShutterSpeed(&speed) && speed.denominator != 0) {
        exposure = std::max(kMinimumExposureMs, double(speed.numerator) / double(speed.denominator) * 1000.0);
    }
    const double count = m_accumulateMode != 0 ? std::max(m_accumulateTimes, 1) : 1;
    tagCAM_IP_NOISE_REDUCTION reduction = static_cast<tagCAM_IP_NOISE_REDUCTION>(0);
    m_imageProcessor->GetNoiseReduction(1, &reduction);
    double dark = 0, withDark = 0;
    if (reduction == 2 || reduction == 3) {
        withDark = 1;
        int32_t times = 0;
        m_imageProcessor->GetDarkImageTimes(1, &times);
        // Mode 3 counts one dark image fewer than the number set, so with one set it adds no dark
        // exposure, though withDark still applies.
        if (reduction == 3 && times > 0) --times;
        dark = times;
    }
    static constexpr double kBinningFactor[4] = {1, 2, 4, 8};
    const double factor = kBinningFactor[std::clamp(m_siaBinning, 0, 3)];
    // For one frame at 1/10 s, binning 0 and no noise reduction this gives (100 + 81 + 145) x 1 +
    // 67 = 393 ms. With mode 2, one dark image and type 1 it is -292.4 + 326 x 2 + 67 + 333, about
    // 760 ms.
    const double correction = GetSIACorrectTime(m_siaBinning, m_singleImageType);
    const double expected =
        count * (correction * withDark + (exposure + 81 + 145 / factor) * (dark + 1) + 67 + 333 * withDark);
    StartProgressClock(expected, static_cast<int32_t>(count));
}

// ---------------------------------------------------------------- settings

// One black offset for the grey channel, then the tone curve's offset follows it.
int CCameraKelo::SetBBRGBOffset(int mode, int16_t red, int16_t, int16_t) {
    if (!CCameraZeph::SetBBRGBOffset(mode, red, red, red)) return 0;
    // Has to follow the base call, because it reads the offset back from the black balancer.
    ExecOBCorection();
    return 1;
}

int CCameraKelo::SetEXPMode(int mode, tagCAM_EXP_MODE exposureMode) {
    if (!CCameraZeph::SetEXPMode(mode, exposureMode)) return 0;
    if (exposureMode == 2 || exposureMode == 5 || exposureMode == 6 || exposureMode == 8) ExecOBCorection();
    return 1;
}

// The still's transfer size follows the colour mode; the black level and the tone curves are
// renewed for it.
int CCameraKelo::SetIPColor(int mode, tagCAM_IP_COLOR_MODE color) {
    if (!CCameraZeph::SetIPColor(mode, color)) return 0;
    // Setting the same size again works out the transfer size anew, as GetSIAImageSizeAcceptable
    // depends on the colour mode: at binning 0, 680 x 512 is taken as 1360 x 1024 in modes 2 and
    // 3.
    if (!SetSIAImageSize(1, m_siaWidth, m_siaHeight)) return 0;
    int32_t clamp = 0;
    if (!m_imageProcessor->GetOBClamp(1, &clamp)) return FailPart(m_imageProcessor.get());
    m_imageProcessor->SetOBCorrection(clamp);
    m_blackBalancer->SetOBCorrection(clamp);
    tagCAM_IP_CONTRAST_MODE contrast = static_cast<tagCAM_IP_CONTRAST_MODE>(0);
    // Setting the contrast mode to its present value is what renews the curves.
    return GetIPContrastMode(1, &contrast) && SetIPContrastMode(1, contrast);
}

// One live start and stop after initialisation, so that the first live view of the application
// meets a transfer path already used. The results are not checked.
int CCameraKelo::WarmupDMA() {
    // The exposure, size and binning chosen below are not put back by this method; only the buffer
    // capacity is.
    SetEXPGainedExposureMode(1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(1));
    tagCAM_RATIONAL tenSeconds{10, 1};
    SetEXPRealExposureLimit(1, &tenSeconds);
    SetEXPMode(1, CAM_EXP_MANUAL);
    SetEXPManualShutterSpeed(1, &tenSeconds);
    SetLVImageSize(1, 680, 512);
    SetLVBinningMode(1, static_cast<tagCAM_LV_BINNING_MODE>(0));
    // The camera's own frame: the capacity of the application's buffers is kept for them.
    m_warmupFrame.assign(size_t(680) * 512 * 4, 0);
    // Swapped before the start, so that the live view works with the size of this frame, and
    // restored only after the stop.
    const uint32_t applicationCapacity = m_live.ExchangeCapacity(static_cast<uint32_t>(m_warmupFrame.size()));
    StartLVMovie(0, m_warmupFrame.data());
    StopLVMovie(1);
    m_live.SetCapacity(applicationCapacity);
    return 1;
}

// ---------------------------------------------------------------- patch steps

int CCameraKelo::SetSoftwareBlackBalance(int on) {
    // The balancer is given the image processor's own tables by pointer, so the image processor
    // must exist first.
    const int set = m_blackBalancer->SetSWBBMode(on, m_imageProcessor->GetLUT1(), 256, m_imageProcessor->GetLUT2(),
                                                 m_imageProcessor->GetLUT2Length());
    return set ? 1 : FailPart(m_blackBalancer.get());
}

void CCameraKelo::ExecOBCorection() {
    int16_t red = 0, green = 0, blue = 0;
    if (!m_blackBalancer->GetRGBHWOffset(&red, &green, &blue)) return;
    // The opposite sign makes the curve cancel the black offset: an offset of 12 shifts it by -12.
    // If the offset cannot be read, the curves stay as they were.
    m_imageProcessor->SetLUTOffset(static_cast<int16_t>(-red), static_cast<int16_t>(-green),
                                   static_cast<int16_t>(-blue));
}

// The order matters: the table is chosen first, then shifted by the black offset, and only then
// handed to the software black balance. With table 0 the shift is skipped and the software balance
// is switched off.
int CCameraKelo::ExecLVPatchProcessInMovieStart() {
    tagCAM_EXP_MODE exposureMode = CAM_EXP_MANUAL;
    m_exposure->GetMode(1, &exposureMode);
    const int32_t lut = GetIPLUTModeForLV(m_lvBinning, exposureMode);
    if (!ChangeIPLUTMode(lut, 0)) return 0;
    if (lut) ExecOBCorection();
    if (!SetSoftwareBlackBalance(lut)) return 0;
    if (!m_blackBalancer->CorrectCurrentRGBOffset(1, 0)) return FailPart(m_blackBalancer.get());
    if (!m_exposure->ResetExposedStatus()) return FailPart(m_exposure.get());
    return 1;
}

int CCameraKelo::ExecSIAPatchProcessInCaptureStart() {
    if (!ChangeIPLUTMode(0, 0)) return 0;
    tagE_EXP_ADJUSTMENT_MODE adjustment = E_EXP_ADJUST_NONE;
    m_exposure->GetAdjustmentMode(&adjustment);
    // The state is noted before the switch below, so that it still tells which adjustment was in
    // force before the still.
    m_expAdjustmentState = adjustment;
    // A still runs with table 0 and without the software black balance, so software exposure
    // adjustment gives way to the camera's own.
    if (adjustment == E_EXP_ADJUST_SOFTWARE && !ChangeEXPAdjustmentState(E_EXP_ADJUST_CAMERA)) return 0;
    if (!SetSoftwareBlackBalance(0)) return 0;
    if (!m_blackBalancer->CorrectCurrentRGBOffset(1, 1)) return FailPart(m_blackBalancer.get());
    return 1;
}
