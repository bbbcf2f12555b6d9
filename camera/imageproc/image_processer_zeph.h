#pragma once
// CImageProcesserZeph: the behaviour every model's image processor shares. The model classes
// supply the table sizes, the default-curve file names and built-in curves, how the hardware
// tables are written, the software-table step, and the model's settings values.
//
// Threads: the setters run on callers' threads, ExecLUTProcess on the camera's task thread (or
// the still-capture path). One recursive lock, taken with a bound, guards the settings and the
// working tables; the frame step recomputes under it and then publishes the working tables into
// the applied tables, which only the frame step writes. So a setter never changes a table while
// a frame goes through it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/core/part_board.h"
#include "camera/core/part_error.h"
#include "board/core/yul_types.h"
#include "camera/imageproc/image_processer_core.h"

class CVirtualCamera;
class CCoordinatesConverterZeph;
class CErrorConverterZeph;

// The camera's parts an image processor works with; none is owned.
struct tagIMAGEPROC_PARTS {
    CVirtualCamera* board;  // null: camera writes are skipped, values only stored
    CCoordinatesConverterZeph* converter;
    CErrorConverterZeph* errorConverter;
};

struct ImageProcessorEnvironment {
    std::string curveFolder;     // empty: the folder of the camera library
    uint32_t lockWaitMs = 5000;  // the bound of every wait for the processor's lock
    bool simulateOutOfMemory = false;  // tests: construct as if the tables could not be allocated
};

class CImageProcesserZeph : public CImageProcesserCore {
public:
    CImageProcesserZeph(const tagIMAGEPROC_PARTS& parts, const tagIP_TABLE_SIZES& sizes,
                        const ImageProcessorEnvironment& environment = {});
    ~CImageProcesserZeph() override;
    CImageProcesserZeph(const CImageProcesserZeph&) = delete;
    CImageProcesserZeph& operator=(const CImageProcesserZeph&) = delete;

    // ---- tone curves ----
    int Initialize(void* reserved) override;
    int SetLuminanceLevel(int mode, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
    int GetLuminanceLevel(int mode, tagCAM_IP_LEVEL_ADJUST_EX* level) override;
    int SetContrastMode(int mode, tagCAM_IP_CONTRAST_MODE contrast) override;
    int GetContrastMode(int mode, tagCAM_IP_CONTRAST_MODE* contrast) override;
    int SetLut(int mode, int16_t* const tables[4], uint32_t entries) override;
    int GetLut(int mode, int16_t* const tables[4], uint32_t entries) override;
    int ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE contrast) override;
    int SetLUTOffset(int16_t red, int16_t green, int16_t blue) override;
    int SetLUTMode(tagE_IP_LUT_MODE lutMode, int force) override;
    int ExecLUTProcess(void* frame, size_t frameBytes, int32_t type, int32_t width, int32_t height) override;
    int TakeFrameTablesRGB32(uint8_t* tables) override;
    int SetEXPAdjustmentGainToLUT(double gain) override;
    const uint8_t* GetLUT1() override;
    const int16_t* GetLUT2() override;
    int GetLastError(tagCAM_ERROR* error) override;
    int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
    uint32_t GetLutLength() const override { return static_cast<uint32_t>(m_sizes.length); }
    uint32_t GetLUT2Length() const override { return static_cast<uint32_t>(m_sizes.length10); }

    // ---- settings applied by the camera ----
    int SetOrientation(int mode, tagCAM_IP_ORIENTATION orientation, int32_t unused) override;
    int GetOrientation(int mode, tagCAM_IP_ORIENTATION* orientation, int32_t* unused) override;
    int SetSharpness(int mode, tagCAM_IP_SHARPNESS sharpness) override;
    int GetSharpness(int mode, tagCAM_IP_SHARPNESS* sharpness) override;
    int SetColor(int mode, tagCAM_IP_COLOR_MODE color) override;
    int GetColor(int mode, tagCAM_IP_COLOR_MODE* color) override;
    int Set3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) override;
    int Get3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) override;
    int SetChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) override;
    int GetChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) override;
    int SetProcess(int mode, int32_t mask) override;
    int GetProcess(int mode, int32_t* mask) override;
    int SetOBCorrection(int32_t correction) override;
    int SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE space) override;
    int GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* space) override;

    // ---- what only some models have: not offered (error 10) unless the model has it ----
    int SetNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION reduction) override;
    int GetNoiseReduction(int mode, tagCAM_IP_NOISE_REDUCTION* reduction) override;
    int SetDarkImageTimes(int mode, int32_t times) override;
    int GetDarkImageTimes(int mode, int32_t* times) override;
    int IsDrakImageOnly() override;                          // 0
    int GetOBClamp(int mode, int32_t* clamp) override;
    int InitializeSWLUTforRAW(int32_t correction) override;  // no raw form: 1, nothing changed
    int SetCustomBWCoefficient(double red, double green, double blue) override;
    int GetCustomBWCoefficient(double* red, double* green, double* blue) override;

    // ---- model hooks ----
    virtual std::string GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE contrast) = 0;  // 41
    virtual bool IsOutsideIPContrastModeParam(int32_t contrast) = 0;
    virtual bool IsOutsizeIPSharpnessParam(int32_t sharpness) = 0;
    virtual uint16_t GetIPSharpnessValueFW(int32_t sharpness) = 0;
    // Rebuilds the hardware tables that `table` (a user-curve table) affects and writes them.
    virtual tagYULRESULT SetSpecifiedLut(int table) = 0;  // 45
    virtual bool IsOutsideIPColorParam(int32_t color) = 0;
    virtual uint16_t GetIPColorValueFW(int32_t color) = 0;
    virtual bool GetIPColorValue(uint16_t value, tagCAM_IP_COLOR_MODE* color) = 0;
    virtual int CalcSoftwareLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* table) = 0;
    virtual bool CheckColorModeLVAndSIA(uint16_t live, uint16_t still) = 0;  // 50
    virtual void GetInternalLUT(tagCAM_IP_CONTRAST_MODE contrast, int32_t index, int32_t* red, int32_t* green,
                                int32_t* blue, int32_t* bayer) = 0;

    // ---- for the camera and tests ----
    const tagIP_TABLE_SIZES& Sizes() const { return m_sizes; }
    tagE_IP_LUT_MODE LutMode();
    std::string DefaultLUTFileName();
    // Copies of the working tables as last computed (before the next frame publishes them).
    std::vector<uint8_t> SoftwareTable8(int channel);
    std::vector<int16_t> SoftwareTable10(int channel);
    std::vector<int16_t> SoftwareTable12(int channel);
    std::vector<int16_t> HardwareTable(int table);
    std::vector<int16_t> DefaultCurve(int table);

    static int32_t ConvertIndexTo11Bit(int32_t index, int32_t count, int32_t length) { return index * length / count; }
    static int32_t ReturnIndexFrom11Bit(int32_t index, int32_t count, int32_t length) { return index * count / length; }

protected:
    using Lock = std::unique_lock<std::recursive_timed_mutex>;

    // User-curve tables: R, G, B, Bayer and the all-channel curve.
    static constexpr int kUserRGB = 4;
    // Software user tables: R, G, B and the all-channel curve.
    static constexpr int kSoftwareAll = 3;

    enum class SoftwareTable { Bits8, Bits10, Bits12 };

    // Takes the lock with a bound; on time-out the error pair says so and the lock is not owned.
    Lock TakeLock();
    // The lock and the tables; with a call mode, that it is 1 (else 7).
    bool Ready(Lock& lock);
    bool Ready(Lock& lock, int mode);
    int Fail(tagCAM_ERROR error);
    int FailBoard(tagYULRESULT result);
    bool HasBoard() const { return m_board != nullptr; }
    CVirtualCamera* Board() const { return m_board; }


    // Table access (lock held). Values read from tables are kept inside their table's range.
    int16_t* DefaultTable(int t) { return &m_tables->defaults[Offset(t)]; }
    int16_t* UserTable(int t) { return &m_tables->user[Offset(t)]; }
    int16_t* HardwareTableData(int t) { return &m_tables->hardware[Offset(t)]; }
    int32_t Index(int32_t value) const { return value < 0 ? 0 : (value >= m_sizes.length ? m_sizes.length - 1 : value); }
    size_t Offset(int t) const { return static_cast<size_t>(t) * static_cast<size_t>(m_sizes.length); }

    // The user curve of a level record into a user table: (a << s) + ((1 << s) + (b << s) -
    // (a << s) - 1) * t^gamma with t = (i - lo + 1) / (hi - lo + 1) limited to 0..1.
    void FillUserCurve(const tagCAM_IP_LEVEL_ADJUST_EX& level, int16_t* table) const;
    int CalcHWUserLUT(const tagCAM_IP_LEVEL_ADJUST_EX& level, int* table);
    int CalcSWUserLUT(const tagCAM_IP_LEVEL_ADJUST_EX& level, int* table);
    // Software tables of `count` entries for channel 0 to 2, or all three for channel 3; the
    // target follows from the count (256, the 10-bit length, 4096, tested in that order).
    void CalcSWLUT(int channel, int count);
    // The same into a table chosen by the caller; the count is that table's length.
    void CalcSWLUTInto(int channel, SoftwareTable target);
    // The inputs of the software tables changed.
    void SoftwareInputsChanged() { ++m_inputGeneration; }
    // Before a frame: the tables of its kind as the present inputs make them.
    void PrepareFrameTables(int32_t type);
    void PublishChangedTables();
    // Writes the non-null tables of four to parameters 44 to 47, stopping at the first failure.
    tagYULRESULT WriteTables(const int16_t* const tables[4]);
    tagYULRESULT WriteHardwareTable(int table);
    // The hardware-table rule of the colour models.
    tagYULRESULT SetSpecifiedLutColor(int table);
    // Both matrices are twelve coefficients; `kept` is the copy for a processor without a board.
    int WriteMatrix(int mode, int32_t parameter, const tagCAM_EST_DECIMAL* coefficients, uint16_t* kept);
    int ReadMatrix(int mode, int32_t parameter, const uint16_t* kept, tagCAM_EST_DECIMAL* coefficients);
    // The OB clamp of the models that have one: read, returned and kept.
    int ReadOBClamp(int mode, int32_t* clamp);

    bool IsRawColorMode() const { return m_colorMode == 2 || m_colorMode == 3; }
    uint8_t* SoftwareData8(int c) { return &m_tables->sw8[static_cast<size_t>(c) * kSoftwareLength8]; }
    int16_t* SoftwareData10(int c) { return &m_tables->sw10[static_cast<size_t>(c) * m_sizes.length10]; }
    int16_t* SoftwareData12(int c) { return &m_tables->sw12[static_cast<size_t>(c) * kSoftwareLength12]; }
    const int16_t* GainTable() const { return m_tables->gain.data(); }

    struct Tables {
        std::vector<int16_t> defaults;     // 4 x N: R, G, B, Bayer
        std::vector<int16_t> user;         // 5 x N: R, G, B, Bayer, all channels
        std::vector<int16_t> hardware;     // 4 x N: written to the camera
        std::vector<int16_t> gain;         // N: exposure gain
        std::vector<uint8_t> sw8;          // 3 x 256, working
        std::vector<int16_t> sw10;         // 3 x 10-bit length, working
        std::vector<int16_t> sw12;         // 3 x 4096, working
        std::vector<int16_t> linear;       // N: i >> s
        std::vector<int16_t> defaultCopy;  // 4 x N: the default curve for the software path
        std::vector<int16_t> swUser;       // 4 x N: R, G, B, all channels
        // Applied tables: written only by the frame step.
        std::vector<uint8_t> applied8;
        std::vector<int16_t> applied10;
        std::vector<int16_t> applied12;
    };

    // ---- state ----
    CVirtualCamera* m_board;
    tagIP_TABLE_SIZES m_sizes;
    std::unique_ptr<Tables> m_tables;  // null when they could not be allocated
    CPartError m_errors;
    CCoordinatesConverterZeph* m_converter;
    CErrorConverterZeph* m_errorConverter;
    CPartBoard m_params;  // the settings' parameters; table writes keep their board result
    tagCAM_IP_ORIENTATION m_orientation = CAM_IP_ORIENT_NONE;
    tagCAM_IP_SHARPNESS m_sharpness = static_cast<tagCAM_IP_SHARPNESS>(1);
    std::array<tagCAM_IP_LEVEL_ADJUST_EX, 4> m_levels{};
    tagE_IP_LUT_MODE m_lutMode = E_IP_LUT_HARDWARE;
    int16_t m_lutOffset[3] = {0, 0, 0};
    tagCAM_IP_COLOR_MODE m_colorMode = CAM_IP_COLOR;
    int32_t m_obCorrection = 0;
    int32_t m_obClamp = 80;
    std::string m_defaultLutFileName = "DefaultLutVorn.dat";
    // Kept for a processor without a board.
    tagCAM_IP_CONTRAST_MODE m_contrast = static_cast<tagCAM_IP_CONTRAST_MODE>(1);
    uint16_t m_matrix[12] = {};
    uint16_t m_chromaKey[12] = {};
    int32_t m_process = 0;

    std::recursive_timed_mutex m_lock;
    std::mutex m_frameLock;      // one frame step at a time
    // The software tables depend on the gain, default-copy and user tables, the offsets, the OB
    // correction and the colour mode; the generation counts their changes, so the frame step
    // recomputes a table only when what it depends on changed. What changed since the last
    // frame is published then.
    uint64_t m_inputGeneration = 1;
    uint64_t m_computed10[3] = {0, 0, 0};
    uint64_t m_computed12[3] = {0, 0, 0};
    bool m_dirty8 = false;
    bool m_dirty10 = false;
    bool m_dirty12 = false;
    std::string m_curveFolder;
    uint32_t m_lockWaitMs;
};
