// The newest colour model.
#include "camera/models/camera_trel.h"

#include <algorithm>
#include <cstring>

#include "board/boards/virtual_camera.h"
#include "camera/balance/black_balancer_zeph.h"
#include "camera/balance/focus_indicator_zeph.h"
#include "camera/balance/white_balancer_zeph.h"
#include "camera/core/func_enable_tables.h"
#include "camera/exposure/exposure_controller_vorn.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/imageproc/image_processer_xalo.h"
#include "imaging/block_copies.h"

namespace {

// Adapts the base camera's transfer handling to packets that carry a HEAD and a FOOT around the
// pixel lines. The type tables give each transfer's size, and TakeImageInformation uses it to
// check the packets, store the record and move the pixels to the start of the buffer, where the
// base class then decodes, resizes or copies them. This stripping must happen once per transfer,
// so the still path notes its outcome in m_strippedTransfer between ResizeSIAImage and
// CopySIAImageData. The stored record is shared under m_infoMutex with the calls that report image
// and frame information.
struct TypeRow {
    int32_t type, words, lines, transfers, factor;
};

// Live types: one transfer each; the packets carry two lines more for the HEAD and FOOT packets.
constexpr TypeRow kLiveTypes[] = {
    {0, 340, 256, 1, 1},  {1, 680, 512, 1, 1},  {2, 1360, 1024, 1, 1}, {16, 170, 256, 1, 2}, {17, 340, 512, 1, 2},
    {18, 680, 1024, 1, 2}, {24, 170, 256, 1, 2}, {25, 340, 512, 1, 2},  {26, 680, 1024, 1, 2}, {19, 85, 256, 1, 4},
    {20, 170, 512, 1, 4},  {21, 340, 1024, 1, 4},
};

// The factor is the number of pixels in a 4-byte word. Type 4 gives 1380 x 768 x 12 transfers x 1
// = 12,718,080 pixels, exactly 4140 x 3072; type 28 reaches the same total with 690 x 1536 x 6 x
// 2.
constexpr TypeRow kStillTypes[] = {
    {0, 340, 256, 1, 1},   {1, 680, 512, 1, 1},   {2, 1360, 512, 2, 1},  {3, 690, 1536, 3, 1},
    {4, 1380, 768, 12, 1}, {5, 1434, 525, 2, 1},  {6, 1434, 630, 15, 1}, {16, 170, 256, 1, 2},
    {24, 170, 256, 1, 2},  {17, 340, 512, 1, 2},  {25, 340, 512, 1, 2},  {18, 680, 1024, 1, 2},
    {26, 680, 1024, 1, 2}, {19, 85, 256, 1, 4},   {20, 170, 512, 1, 4},  {21, 340, 1024, 1, 4},
    {22, 173, 1536, 3, 4}, {23, 345, 3072, 3, 4}, {27, 345, 1536, 3, 2}, {28, 690, 1536, 6, 2},
};

// Type 22's packets are 690 bytes a line, not whole words: 690 grey pixels, like the 690 colour
// pixels a line of type 3.
constexpr uint32_t kType22PacketBytes = 1061220;
constexpr int32_t kGreyThirdsType = 22;
constexpr int32_t kColourThirdsType = 3;
constexpr int32_t kGreyThirdsWidth = 690;

constexpr int32_t kParamBehavior = 101;
constexpr tagE_INSID kInstructionInitialise = 33;
constexpr tagE_INSID kInstructionPowerOn = 35;

// Looks a type up and works out its packet size with the two extra lines: live type 0 takes 340 x
// 258 x 4 = 350,880 bytes. Still type 22 has its own constant, 690 x 1538 = 1,061,220, because its
// 173 words would count 692 bytes a line.
CameraTransferGeometry FromTable(const TypeRow* rows, size_t count, int32_t type) {
    for (size_t i = 0; i < count; ++i) {
        const TypeRow& row = rows[i];
        if (row.type != type) continue;
        const uint32_t bytes = row.type == 22 && rows != kLiveTypes
                                   ? kType22PacketBytes
                                   : static_cast<uint32_t>(row.words) * static_cast<uint32_t>(row.lines + 2) * 4;
        return {row.words, row.lines, bytes, row.transfers, row.factor};
    }
    // An unknown type yields an empty geometry, so callers test Valid() before using the sizes.
    return {};
}

}  // namespace

CCameraTrel::CCameraTrel(uint32_t transferBufferSize, CameraZephEnvironment environment)
    : CCameraXalo(transferBufferSize, std::move(environment)) {}

// Exit is called here, while this class's members and overrides still exist; once the base
// destructor runs, virtual calls no longer reach them.
CCameraTrel::~CCameraTrel() { Exit(); }

CameraTransferGeometry CCameraTrel::LiveTypeGeometry(int32_t type) {
    return FromTable(kLiveTypes, std::size(kLiveTypes), type);
}

CameraTransferGeometry CCameraTrel::StillTypeGeometry(int32_t type) {
    return FromTable(kStillTypes, std::size(kStillTypes), type);
}

// The parts are given raw pointers, so the board and both converters must be in place before this
// runs. Exposure, focus and white balance also get the address of m_imageInfo, the record
// TakeImageInformation refreshes with each good transfer.
int CCameraTrel::CreateCameraParts() {
    const tagEXPOSURE_PARTS exposure{m_board.get(), m_converter.get(), m_errorConverter.get()};
    const tagBALANCE_PARTS balance{m_board.get(), m_converter.get(), m_errorConverter.get()};
    const tagIMAGEPROC_PARTS processor{m_board.get(), m_converter.get(), m_errorConverter.get()};
    m_exposure = std::make_unique<CExposureControllerTrel>(exposure, &m_imageInfo);
    m_focus = std::make_unique<CFocusIndicatorTrel>(balance, &m_imageInfo);
    m_whiteBalancer = std::make_unique<CWhiteBalancerTrel>(balance, &m_imageInfo, 3);
    m_blackBalancer = std::make_unique<CBlackBalancerZeph>(balance, 3);
    m_imageProcessor = std::make_unique<CImageProcesserXalo>(processor);
    return m_exposure && m_focus && m_whiteBalancer && m_blackBalancer && m_imageProcessor;
}

int CCameraTrel::SelectSIAShiftImageTypeID(int32_t* type) {
    // CCD image type 2 takes type 6 whatever the size id or colour mode.
    if (m_siaCCDImageType == 2) {
        m_processedShift = 0;
        *type = 6;
        return 1;
    }
    if (m_siaCCDImageType != 0 || (m_siaSizeId != 6 && m_siaSizeId != 7)) return 0;
    m_processedShift = 1;
    *type = m_siaSizeId == 7 ? 3 : 4;
    // Monochrome stills use the packed types: size 7 goes from 3 to 22 and size 6 from 4 to 23.
    // Two bytes per channel add 5, giving 27 and 28.
    if (m_colorMode == CAM_IP_MONOCHROME || m_colorMode == CAM_IP_MONOCHROME_CUSTOM) {
        *type = (*type == 3 ? 22 : 23) + (m_siaBytesPerChannel == 2 ? 5 : 0);
    }
    return 1;
}

// Binning plays no part here. Ids 3, 4 and 5 are refused, and a refused id leaves width and height
// untouched.
int CCameraTrel::GetSIAImageSizeAcceptable(int32_t, int32_t sizeId, int32_t* width, int32_t* height) const {
    struct Size {
        int32_t id, width, height;
    };
    static constexpr Size kSizes[] = {{0, 340, 256}, {1, 680, 512}, {2, 1360, 1024}, {6, 4140, 3072}, {7, 2070, 1536}};
    for (const Size& size : kSizes) {
        if (size.id != sizeId) continue;
        *width = size.width;
        *height = size.height;
        return 1;
    }
    return 0;
}

// One byte per channel suits every colour mode and two suit all but YUV422; any other count is
// refused.
int CCameraTrel::CheckColorAndBytesAChannel(int32_t color, int32_t bytes) const {
    if (bytes == 1) return 1;
    return bytes == 2 && color != CAM_IP_COLOR_YUV422;
}

int CCameraTrel::InitCamera(int mode, void* kind) {
    // A failure of the base call is passed on as a plain 0; only its success is turned into
    // CAM_ERROR_BOARD.
    if (m_board) return CCameraXalo::InitCamera(mode, kind);
    // Without a board there is no head to initialise: the call checks its arguments and fails.
    return CCameraXalo::InitCamera(mode, kind) ? Fail(CAM_ERROR_BOARD) : 0;
}

// The newest head powers up and starts its initialisation by instructions of its own.
tagYULRESULT CCameraTrel::PowerOnHead() { return m_board->InstructCamera(kInstructionPowerOn); }

tagYULRESULT CCameraTrel::StartHeadInitialisation() { return m_board->InstructCamera(kInstructionInitialise); }

// ---------------------------------------------------------------- image information

int CCameraTrel::TakeImageInformation(uint8_t* transfer, size_t transferBytes, size_t pixelBytes) {
    // Read into a local first, so a bad transfer leaves the record of the last good one in place.
    CAM_IMAGE_INFO record{};
    if (!m_marker.ReadHeadAndFoot(transfer, transferBytes, &record)) return 0;
    // A result equal to the start means that no head was skipped. For live type 0 the pixels fill
    // 348,160 of 350,880 bytes, so they may begin at most 2,720 bytes in.
    uint8_t* const pixels = m_marker.SkipHead(transfer, transferBytes);
    // The offset comes from the device: the pixel lines must lie inside the transfer.
    if (pixels == transfer || size_t(pixels - transfer) + pixelBytes > transferBytes) return 0;
    {
        std::lock_guard lock(m_infoMutex);
        m_imageInfo = record;
    }
    // Source and target overlap, hence memmove. Afterwards the HEAD is overwritten, so the same
    // transfer can't be taken a second time.
    std::memmove(transfer, pixels, pixelBytes);
    return 1;
}

int CCameraTrel::GetImageInformation(CAM_IMAGE_INFO* record) {
    if (!record) return Fail(CAM_ERROR_BAD_CALL);
    // The lock keeps the copy from mixing fields of two frames.
    std::lock_guard lock(m_infoMutex);
    *record = m_imageInfo;
    return 1;
}

// The returned pointer refers to the camera's own member, which the next call for the same target
// overwrites. Live and recorded frames have separate targets, so neither disturbs the other.
const CAM_FRAME_INFO* CCameraTrel::TakeFrameInformation(CAM_FRAME_INFO& target) {
    std::lock_guard lock(m_infoMutex);
    FrameInformationFromRecord(m_imageInfo, &target);
    return &target;
}

const CAM_FRAME_INFO* CCameraTrel::SetLvInformation() { return TakeFrameInformation(m_lvInformation); }

const CAM_FRAME_INFO* CCameraTrel::SetRecInformation() { return TakeFrameInformation(m_recInformation); }

int CCameraTrel::SetBehaviorMode(int mode, tagCAM_EST_BEHAVIOR_MODE behavior, uint32_t value) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    const int32_t code = static_cast<int32_t>(behavior);
    if (code < 0 || code > 10) return Fail(static_cast<tagCAM_ERROR>(2));
    // Code 10 goes out as 256, and only code 9 carries the value, cut to 16 bits: 70000 is sent as
    // {9, 4464}.
    const uint16_t words[2] = {static_cast<uint16_t>(code == 10 ? 256 : code),
                               static_cast<uint16_t>(code == 9 ? value & 0xFFFF : 0)};
    if (!m_board) return 1;
    const tagYULRESULT result =
        m_board->SetCameraParam(static_cast<tagE_PRMID>(kParamBehavior), words, static_cast<int32_t>(sizeof words));
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}

// ---------------------------------------------------------------- frames

int CCameraTrel::DecodeLVImageData(uint8_t* data, int32_t width, int32_t height, size_t capacity) {
    const CameraTransferGeometry geometry = LvGeometry(m_lvImageType);
    if (!geometry.Valid()) return 0;
    // Capped at the buffer's capacity, so a short buffer fails the range check instead of being
    // read past its end.
    const size_t transferBytes = std::min<size_t>(geometry.packetBytes, capacity);
    const size_t pixelBytes = size_t(geometry.words) * size_t(geometry.lines) * 4;
    // A frame without valid packets stops here, before the base decoder, which gets the pixel
    // lines at the start of the buffer.
    if (!TakeImageInformation(data, transferBytes, pixelBytes)) return 0;
    return CCameraXalo::DecodeLVImageData(data, width, height, capacity);
}

int CCameraTrel::TakeStillInformation(int32_t type) {
    const CameraTransferGeometry geometry = SIAGeometry(type);
    if (!geometry.Valid()) return 0;
    const size_t transferBytes = std::min<size_t>(geometry.packetBytes, m_transferBuffer.size());
    // Type 22 can't use its word count: 692 x 1536 = 1,062,912 bytes is more than the whole
    // packet, so the range check would reject every transfer.
    const size_t lineBytes = type == kGreyThirdsType ? kGreyThirdsWidth : size_t(geometry.words) * 4;
    return TakeImageInformation(m_transferBuffer.data(), transferBytes, lineBytes * size_t(geometry.lines));
}

// A complete single still: its head is taken before the resize and the tone curve see the pixels.
int32_t CCameraTrel::ResizeSIAImage(int32_t type) {
    // 1 means stripped and 0 means bad packets. The base resize runs either way, and the copy that
    // follows turns a 0 into a failure.
    m_strippedTransfer = TakeStillInformation(type) ? 1 : 0;
    return CCameraXalo::ResizeSIAImage(type);
}

int CCameraTrel::CopySIAImageData(int32_t type) {
    const int32_t stripped = m_strippedTransfer;
    // Back to -1, not yet taken, so the next transfer is judged afresh. A transfer that reaches
    // the copy without a resize is stripped here instead.
    m_strippedTransfer = -1;
    if (stripped == 0) return 0;
    if (stripped < 0 && !TakeStillInformation(type)) return 0;
    if (type == kGreyThirdsType) {
        // 690 grey bytes a line, which no whole number of words holds: expanded, the part is laid
        // out as a colour third of the same size.
        const CameraTransferGeometry third = SIAGeometry(kColourThirdsType);
        const size_t pixels = size_t(third.words) * size_t(third.lines);
        // Expanded within the one buffer: 690 x 1536 grey bytes become four times as many,
        // 4,239,360, which must fit in the transfer buffer.
        if (!ExpandGray8ToRGB32(reinterpret_cast<uint32_t*>(m_transferBuffer.data()), m_transferBuffer.size(),
                                m_transferBuffer.data(), pixels, third.words, third.lines)) {
            return 0;
        }
        return CCameraXalo::CopySIAImageData(kColourThirdsType);
    }
    return CCameraXalo::CopySIAImageData(type);
}

// The newest head closes an update by parameter 95.
int CCameraTrel::UpdateAllPacketEnd() {
    if (!m_board) return 1;
    const uint16_t words[2] = {1, 0};
    return m_board->SetCameraParam(static_cast<tagE_PRMID>(95), words, 4) == YUL_SUCCESS;
}
