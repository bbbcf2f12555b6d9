// Construction, errors and camera parameter access of the image processor.
#include "camera/imageproc/image_processer_zeph.h"

#include <new>

#include "camera/imageproc/default_curve_file.h"
#include "platform/paths.h"

namespace {

// Builds the tone tables as straight-line curves, loads a contrast mode's default curve over them
// and hands out copies of the working tables. Code that touches the tables first takes the
// recursive lock and passes Ready, because a constructor that ran out of memory leaves a live
// object whose m_tables is null. Loading a curve only marks the software inputs as changed; the
// frame step recalculates and publishes later. The curve folder defaults to the module that
// contains ReadDefaultCurveFile, found through that function's address.
std::string LibraryFolder() {
    return platform::moduleFolder(reinterpret_cast<const void*>(&ReadDefaultCurveFile));
}

}  // namespace

// Does not let an allocation failure escape: the object then exists without tables and Ready
// refuses the calls that need them. m_errors is declared ahead of m_params in the class, so it is
// already constructed when m_params receives it.
CImageProcesserZeph::CImageProcesserZeph(const tagIMAGEPROC_PARTS& parts, const tagIP_TABLE_SIZES& sizes,
                                         const ImageProcessorEnvironment& environment)
    : m_board(parts.board),
      m_sizes(sizes),
      m_converter(parts.converter),
      m_errorConverter(parts.errorConverter),
      m_params(parts.board, parts.errorConverter, m_errors),
      m_curveFolder(environment.curveFolder),
      m_lockWaitMs(environment.lockWaitMs) {
    for (int channel = 0; channel < 4; ++channel) {
        // Each record starts neutral: full input range, gamma 1.0, full output range. With a
        // length of 4096 and an output limit of 1023 that is 0 to 4095 in and 0 to 1023 out.
        m_levels[channel] = {channel, 0, sizes.length - 1, 1.0, 0, sizes.outputHigh};
    }
    const size_t n = static_cast<size_t>(sizes.length);
    try {
        // Thrown inside the try block, so a test goes through the same handler as a real
        // allocation failure.
        if (environment.simulateOutOfMemory) throw std::bad_alloc();
        // Filled through a local pointer and moved into m_tables last, so m_tables is either null
        // or has every vector at its full size.
        auto tables = std::make_unique<Tables>();
        tables->defaults.resize(4 * n);
        tables->user.resize(5 * n);
        tables->hardware.resize(4 * n);
        tables->gain.resize(n);
        tables->sw8.resize(3 * kSoftwareLength8);
        tables->sw10.resize(3 * static_cast<size_t>(sizes.length10));
        tables->sw12.resize(3 * static_cast<size_t>(kSoftwareLength12));
        tables->linear.resize(n);
        tables->defaultCopy.resize(4 * n);
        tables->swUser.resize(4 * n);
        tables->applied8.resize(tables->sw8.size());
        tables->applied10.resize(tables->sw10.size());
        tables->applied12.resize(tables->sw12.size());
        m_tables = std::move(tables);
    } catch (const std::bad_alloc&) {
        m_errors.Fail(CAM_ERROR_NO_MEMORY, CAM_DETAIL_IP_TABLES);
        return;
    }
    Tables& t = *m_tables;
    for (size_t i = 0; i < n; ++i) {
        const auto identity = static_cast<int16_t>(i);
        // The hardware and linear tables hold output values, which are narrower than the index:
        // with 4096 entries and a shift of 2, entry 4095 holds 1023.
        const auto shifted = static_cast<int16_t>(static_cast<int32_t>(i) >> sizes.outputShift);
        for (int k = 0; k < 4; ++k) {
            t.defaults[k * n + i] = identity;
            t.hardware[k * n + i] = shifted;
            t.defaultCopy[k * n + i] = identity;
            t.swUser[k * n + i] = identity;
        }
        for (int k = 0; k < 5; ++k) t.user[k * n + i] = identity;
        t.gain[i] = identity;
        t.linear[i] = shifted;
    }
    for (int c = 0; c < 3; ++c) {
        // Software tables are indexed by the pixel's own value, so their identity needs no shift,
        // whatever the model's table length.
        for (int i = 0; i < kSoftwareLength8; ++i) t.sw8[c * kSoftwareLength8 + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < sizes.length10; ++i) t.sw10[static_cast<size_t>(c) * sizes.length10 + i] = static_cast<int16_t>(i);
        for (int i = 0; i < kSoftwareLength12; ++i) t.sw12[c * kSoftwareLength12 + i] = static_cast<int16_t>(i);
    }
    // Working and applied tables start equal, which is why the dirty flags can start as false.
    t.applied8 = t.sw8;
    t.applied10 = t.sw10;
    t.applied12 = t.sw12;
}

CImageProcesserZeph::~CImageProcesserZeph() = default;

int CImageProcesserZeph::Initialize(void*) { return 1; }

// ---- lock and errors ----

CImageProcesserZeph::Lock CImageProcesserZeph::TakeLock() {
    return TakePartLock(m_lock, m_lockWaitMs, m_errors);
}

bool CImageProcesserZeph::Ready(Lock& lock) {
    // No error is recorded here, since TakeLock has already recorded the time-out.
    if (!lock.owns_lock()) return false;
    if (!m_tables) {
        // Nothing works without the tables.
        m_errors.Fail(CAM_ERROR_NO_MEMORY, CAM_DETAIL_IP_TABLES);
        return false;
    }
    return true;
}

bool CImageProcesserZeph::Ready(Lock& lock, int mode) {
    if (!Ready(lock)) return false;
    // Relies on Fail returning 0, which converts to false.
    if (mode != 1) return Fail(CAM_ERROR_BAD_CALL);
    return true;
}

int CImageProcesserZeph::Fail(tagCAM_ERROR error) { return m_errors.Fail(error); }

int CImageProcesserZeph::FailBoard(tagYULRESULT result) { return m_errors.FailBoard(result, m_errorConverter); }

int CImageProcesserZeph::GetLastError(tagCAM_ERROR* error) { return m_errors.Get(error); }

int CImageProcesserZeph::GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    return m_errors.GetDetail(error, detail);
}

// ---- default curve ----

int CImageProcesserZeph::ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE contrast) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    m_defaultLutFileName = GetDefaultLUTFileName(contrast);
    const std::string folder = m_curveFolder.empty() ? LibraryFolder() : m_curveFolder;
    // These point straight into the defaults table, so the reader fills it in place. When the file
    // is not accepted, the loop below rewrites every entry of all four tables, whatever the reader
    // left there.
    const std::array<int16_t*, 4> tables = {DefaultTable(0), DefaultTable(1), DefaultTable(2), DefaultTable(3)};
    const CurveFileStatus status = ReadDefaultCurveFile(folder + "/" + m_defaultLutFileName, m_sizes.length, tables);
    if (status != CurveFileStatus::Loaded) {
        // Missing or malformed: the built-in curve, whole.
        for (int32_t i = 0; i < m_sizes.length; ++i) {
            // Reset for each entry, so an output that a model's hook does not set is stored as 0.
            int32_t v[4] = {0, 0, 0, 0};
            GetInternalLUT(contrast, i, &v[0], &v[1], &v[2], &v[3]);
            // Index limits the curve value to the table: with 4096 entries, 4096 becomes 4095 and
            // -1 becomes 0.
            for (int k = 0; k < 4; ++k) tables[k][i] = static_cast<int16_t>(Index(v[k]));
        }
    }
    // The software path reads this copy, not defaults, so it has to be refreshed before the inputs
    // are marked as changed.
    m_tables->defaultCopy = m_tables->defaults;
    SoftwareInputsChanged();
    return 1;
}

// ---- views for the camera and tests ----

tagE_IP_LUT_MODE CImageProcesserZeph::LutMode() {
    Lock lock = TakeLock();
    return m_lutMode;
}

std::string CImageProcesserZeph::DefaultLUTFileName() {
    Lock lock = TakeLock();
    return m_defaultLutFileName;
}

std::vector<uint8_t> CImageProcesserZeph::SoftwareTable8(int channel) {
    Lock lock = TakeLock();
    // An empty vector stands for a lock time-out, missing tables or a channel outside 0 to 2.
    // Otherwise the copy is complete before the lock is released.
    if (!Ready(lock) || channel < 0 || channel > 2) return {};
    const uint8_t* p = SoftwareData8(channel);
    return {p, p + kSoftwareLength8};
}

std::vector<int16_t> CImageProcesserZeph::SoftwareTable10(int channel) {
    Lock lock = TakeLock();
    if (!Ready(lock) || channel < 0 || channel > 2) return {};
    const int16_t* p = SoftwareData10(channel);
    return {p, p + m_sizes.length10};
}

std::vector<int16_t> CImageProcesserZeph::SoftwareTable12(int channel) {
    Lock lock = TakeLock();
    if (!Ready(lock) || channel < 0 || channel > 2) return {};
    const int16_t* p = SoftwareData12(channel);
    return {p, p + kSoftwareLength12};
}

std::vector<int16_t> CImageProcesserZeph::HardwareTable(int table) {
    Lock lock = TakeLock();
    // Four tables here, unlike the three software channels: index 3 is the Bayer table.
    if (!Ready(lock) || table < 0 || table > 3) return {};
    const int16_t* p = HardwareTableData(table);
    return {p, p + m_sizes.length};
}

std::vector<int16_t> CImageProcesserZeph::DefaultCurve(int table) {
    Lock lock = TakeLock();
    if (!Ready(lock) || table < 0 || table > 3) return {};
    const int16_t* p = DefaultTable(table);
    return {p, p + m_sizes.length};
}
