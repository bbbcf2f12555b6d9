// The function-enable tables as data: each line is one row, the columns are camera states 0 to 7.
#include "camera/core/func_enable_tables.h"

#include "camera/core/camera_state.h"
#include "camera/core/enable_table.h"

namespace {

constexpr uint32_t kFuncEnableKelo[kFuncEnableRowsKelo][kCameraStateCount] = {
    // columns: camera states 0 to 7
    {0, 0, 0, 0, 0, 0, 0, 0},  //   0 no operation
    {0, 1, 1, 0, 1, 0, 0, 0},  //   1 DeleteCamera
    {0, 1, 1, 0, 1, 1, 1, 1},  //   2 SetLastError
    {0, 1, 1, 0, 1, 1, 1, 1},  //   3 GetLastError
    {0, 1, 1, 0, 1, 0, 0, 0},  //   4 InitCamera
    {0, 1, 1, 0, 1, 0, 0, 0},  //   5 OnRegisteredCallback
    {0, 1, 1, 0, 1, 0, 0, 0},  //   6 RegisterCallback
    {0, 1, 1, 0, 1, 0, 0, 0},  //   7 GetRegisteredCallback
    {0, 1, 1, 0, 1, 1, 1, 0},  //   8 GetVersion
    {0, 1, 1, 0, 1, 0, 0, 0},  //   9 SetTimeout
    {0, 1, 1, 0, 1, 0, 0, 0},  //  10 GetTimeout
    {0, 0, 1, 0, 1, 1, 1, 1},  //  11 SetLightPathShutterState
    {0, 1, 1, 0, 1, 1, 1, 1},  //  12 GetLightPathShutterState
    {0, 1, 1, 0, 1, 1, 1, 0},  //  13 SetSerialNumber
    {0, 1, 1, 0, 1, 1, 1, 0},  //  14 GetSerialNumber
    {0, 1, 1, 0, 1, 0, 0, 0},  //  15 SetPowerState
    {0, 1, 1, 0, 1, 1, 1, 0},  //  16 GetPowerState
    {0, 0, 1, 0, 1, 1, 1, 0},  //  17 GetCCDTemperature
    {0, 0, 1, 0, 1, 1, 1, 0},  //  18 GetOutSideTemperature
    {0, 0, 1, 0, 1, 1, 1, 0},  //  19 SetCCDTargetTemperature
    {0, 0, 1, 0, 1, 1, 1, 0},  //  20 GetCCDTargetTemperature
    {1, 1, 1, 0, 1, 1, 1, 0},  //  21 GetCameraConnectionStatus
    {0, 0, 0, 0, 1, 1, 0, 0},  //  22 SetLVImageSize
    {0, 0, 0, 0, 1, 1, 1, 0},  //  23 GetLVImageSize
    {0, 0, 0, 0, 1, 1, 0, 0},  //  24 SetLVBinningMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  25 GetLVBinningMode
    {0, 0, 0, 0, 1, 1, 0, 0},  //  26 SetLVZoom
    {0, 0, 0, 0, 1, 1, 1, 0},  //  27 GetLVZoom
    {0, 0, 0, 0, 1, 0, 0, 0},  //  28 StartLVMovie
    {0, 0, 0, 0, 0, 1, 0, 0},  //  29 StopLVMovie
    {0, 0, 0, 0, 0, 1, 0, 0},  //  30 ContinueLVMovie
    {0, 0, 0, 0, 1, 1, 1, 0},  //  31 GetLVMovieState
    {0, 1, 1, 0, 1, 0, 0, 0},  //  32 SetLVCCDImageType
    {0, 1, 1, 0, 1, 0, 0, 0},  //  33 GetLVCCDImageType
    {0, 1, 1, 0, 1, 0, 1, 0},  //  34 live bits per pixel (set)
    {0, 1, 1, 0, 1, 0, 1, 0},  //  35 live bits per pixel (get)
    {0, 0, 0, 0, 1, 1, 0, 0},  //  36 SetRECBinningMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  37 GetRECBinningMode
    {0, 0, 0, 0, 0, 0, 1, 0},  //  38 ContinueRECRecord
    {0, 0, 0, 0, 1, 1, 0, 0},  //  39 SetRECImageSize
    {0, 0, 0, 0, 1, 1, 1, 0},  //  40 GetRECImageSize
    {0, 0, 0, 0, 1, 1, 1, 0},  //  41 StartRECRecord
    {0, 0, 0, 0, 1, 1, 1, 0},  //  42 GetRECRecordProgress
    {0, 0, 0, 0, 1, 1, 1, 0},  //  43 GetRECRecordState
    {0, 0, 0, 0, 1, 1, 0, 0},  //  44 ResetRECRecordState
    {0, 0, 0, 0, 0, 0, 1, 0},  //  45 StopRECRecord
    {0, 0, 0, 0, 1, 1, 1, 0},  //  46 SetRECTrimmingRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  47 GetRECTrimmingRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  48 FlushRECBuffer
    {0, 0, 0, 0, 1, 1, 1, 0},  //  49 SetSIAPreCaptureMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  50 GetSIAPreCaptureMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  51 SetSIAAccumulateMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  52 GetSIAAccumulateMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  53 SetSIAAccumulateTimes
    {0, 0, 0, 0, 1, 1, 1, 0},  //  54 GetSIAAccumulateTimes
    {0, 0, 0, 0, 1, 1, 1, 0},  //  55 SetSIABytesAChannel
    {0, 0, 0, 0, 1, 1, 1, 0},  //  56 GetSIABytesAChannel
    {0, 0, 0, 0, 1, 1, 1, 0},  //  57 SetSIAShiftBitsFor16
    {0, 0, 0, 0, 1, 1, 1, 0},  //  58 GetSIAShiftBitsFor16
    {0, 0, 0, 0, 1, 1, 0, 0},  //  59 SetSIAImageSize
    {0, 0, 0, 0, 1, 1, 0, 0},  //  60 GetSIAImageSize
    {0, 0, 0, 0, 1, 1, 1, 0},  //  61 SetSIABinningMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  62 GetSIABinningMode
    {0, 0, 0, 0, 1, 1, 0, 0},  //  63 SetSIATrimmingRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  64 GetSIATrimmingRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  65 GetSIACaptureImageSize
    {0, 0, 0, 0, 1, 0, 0, 0},  //  66 CaptureSIA
    {0, 0, 0, 0, 0, 0, 0, 1},  //  67 StopSIA
    {0, 0, 0, 0, 0, 0, 0, 1},  //  68 ContinueSIACapture
    {0, 0, 0, 0, 1, 0, 0, 1},  //  69 GetSIACaptureProgress
    {0, 1, 1, 0, 1, 1, 1, 0},  //  70 SetSIACCDImageType
    {0, 1, 1, 0, 1, 0, 0, 0},  //  71 GetSIACCDImageType
    {0, 0, 0, 0, 1, 1, 1, 0},  //  72 SetEXPAdjustment
    {0, 0, 0, 0, 1, 1, 1, 0},  //  73 GetEXPAdjustment
    {0, 1, 1, 0, 1, 0, 0, 0},  //  74 RegisterEXPAeEvaluateFunction
    {0, 0, 0, 0, 1, 1, 1, 0},  //  75 SetEXPAeRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  76 GetEXPAeRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  77 SetEXPMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  78 GetEXPMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  79 SetEXPAeLock
    {0, 0, 0, 0, 1, 1, 1, 0},  //  80 GetEXPAeLock
    {0, 0, 0, 0, 1, 1, 1, 0},  //  81 SetEXPTargetValue
    {0, 0, 0, 0, 1, 1, 1, 0},  //  82 GetEXPTargetValue
    {0, 0, 0, 0, 1, 1, 1, 0},  //  83 GetEXPExposedStatus
    {0, 0, 0, 0, 0, 1, 1, 0},  //  84 StopExpOneTime
    {0, 0, 0, 0, 1, 1, 1, 0},  //  85 SetEXPAeShutterSpeed
    {0, 0, 0, 0, 1, 1, 1, 0},  //  86 GetEXPAeShutterSpeed
    {0, 0, 0, 0, 1, 1, 1, 0},  //  87 SetEXPManualShutterSpeed
    {0, 0, 0, 0, 1, 1, 1, 0},  //  88 GetEXPManualShutterSpeed
    {0, 0, 0, 0, 1, 1, 1, 0},  //  89 SetEXPIso
    {0, 0, 0, 0, 1, 1, 1, 0},  //  90 GetEXPIso
    {0, 0, 0, 0, 1, 1, 1, 0},  //  91 SetEXPOneTimeAEConditions
    {0, 0, 0, 0, 1, 1, 1, 0},  //  92 GetEXPOneTimeAEConditions
    {0, 0, 0, 0, 1, 1, 1, 0},  //  93 GetEXPAeValue
    {0, 0, 0, 0, 1, 1, 1, 0},  //  94 AveEXPAePixels
    {0, 0, 1, 0, 1, 1, 1, 0},  //  95 SetEXPIsoGain
    {0, 0, 1, 0, 1, 1, 1, 0},  //  96 GetEXPIsoGain
    {0, 0, 0, 0, 1, 1, 1, 0},  //  97 SetEXPGainedExposureMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  98 GetEXPGainedExposureMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  99 SetEXPCCDSensitivityMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 100 GetEXPCCDSensitivityMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 101 SetEXPRealExposureLimit
    {0, 0, 0, 0, 1, 1, 1, 0},  // 102 GetEXPRealExposureLimit
    {0, 0, 0, 0, 1, 1, 1, 0},  // 103 GetFCSIndicatorValue
    {0, 0, 0, 0, 1, 1, 1, 0},  // 104 SetFCSRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 105 GetFCSRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 106 ResetFCS
    {0, 0, 0, 0, 1, 1, 1, 0},  // 107 StartFCS
    {0, 0, 0, 0, 1, 1, 1, 0},  // 108 StopFCS
    {0, 0, 0, 0, 1, 1, 1, 0},  // 109 AveFCSPixels
    {0, 0, 0, 0, 0, 1, 1, 0},  // 110 CalibrateWBBalance
    {0, 0, 0, 0, 1, 1, 1, 0},  // 111 SetWBMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 112 GetWBMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 113 SetWBRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 114 GetWBRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 115 SetWBRGBGain
    {0, 0, 0, 0, 1, 1, 1, 0},  // 116 GetWBRGBGain
    {0, 0, 0, 0, 1, 1, 1, 0},  // 117 AveWBPixels
    {0, 0, 0, 0, 0, 1, 1, 0},  // 118 CalibrateBBBalance
    {0, 0, 0, 0, 1, 1, 1, 0},  // 119 SetBBMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 120 GetBBMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 121 SetBBRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 122 GetBBRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 123 SetBBRGBOffset
    {0, 0, 0, 0, 1, 1, 1, 0},  // 124 GetBBRGBOffset
    {0, 0, 0, 0, 1, 1, 1, 0},  // 125 AveBBPixels
    {0, 0, 0, 0, 1, 1, 1, 0},  // 126 SetIPOrientation
    {0, 0, 0, 0, 1, 1, 1, 0},  // 127 GetIPOrientation
    {0, 0, 0, 0, 1, 1, 1, 0},  // 128 SetIPSharpness
    {0, 0, 0, 0, 1, 1, 1, 0},  // 129 GetIPSharpness
    {0, 0, 0, 0, 1, 1, 0, 0},  // 130 SetIPColor
    {0, 0, 0, 0, 1, 1, 1, 0},  // 131 GetIPColor
    {0, 0, 0, 0, 1, 1, 1, 0},  // 132 SetIPLuminanceLevel
    {0, 0, 0, 0, 1, 1, 1, 0},  // 133 GetIPLuminanceLevel
    {0, 0, 0, 0, 1, 1, 1, 0},  // 134 SetIPContrastMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 135 GetIPContrastMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 136 SetIPLut
    {0, 0, 0, 0, 1, 1, 1, 0},  // 137 GetIPLut
    {0, 1, 1, 0, 1, 0, 0, 0},  // 138 SetIP3x4Matrix
    {0, 1, 1, 0, 1, 0, 0, 0},  // 139 GetIP3x4Matrix
    {0, 1, 1, 0, 1, 0, 0, 0},  // 140 SetIPChromaKeyMatrix
    {0, 1, 1, 0, 1, 0, 0, 0},  // 141 GetIPChromaKeyMatrix
    {0, 0, 0, 0, 0, 0, 0, 0},  // 142 no operation
    {0, 0, 0, 0, 0, 0, 0, 0},  // 143 no operation
    {0, 1, 1, 0, 1, 1, 1, 0},  // 144 SetIPProcess
    {0, 1, 1, 0, 1, 1, 1, 0},  // 145 GetIPProcess
    {0, 0, 0, 0, 1, 1, 1, 0},  // 146 SetIPNoiseReduction
    {0, 0, 0, 0, 1, 1, 1, 0},  // 147 GetIPNoiseReduction
    {0, 0, 0, 0, 1, 0, 0, 0},  // 148 SetIPDarkImageTimes
    {0, 0, 0, 0, 1, 1, 1, 0},  // 149 GetIPDarkImageTimes
    {0, 0, 0, 0, 1, 1, 1, 0},  // 150 GetIPOBClamp
    {0, 0, 1, 0, 1, 0, 0, 0},  // 151 SetEepromData
    {0, 0, 1, 0, 1, 0, 0, 0},  // 152 GetEepromData
    {0, 0, 1, 0, 1, 0, 0, 0},  // 153 SetEepromDataAll
    {0, 0, 1, 0, 1, 0, 0, 0},  // 154 GetEepromDataAll
    {0, 1, 1, 1, 1, 1, 1, 1},  // 155 SetMemoryData
    {0, 1, 1, 1, 1, 1, 1, 1},  // 156 GetMemoryData
    {0, 1, 1, 0, 1, 1, 1, 0},  // 157 SetCameraDebugReg
    {0, 1, 1, 0, 1, 1, 1, 0},  // 158 GetCameraDebugReg
    {0, 0, 1, 0, 1, 1, 1, 0},  // 159 GetTemperature
    {0, 0, 1, 0, 1, 1, 1, 1},  // 160 GetLightPathShutterCounter
    {0, 1, 1, 0, 1, 1, 1, 1},  // 161 GetDetailError
    {0, 0, 1, 0, 1, 1, 1, 0},  // 162 SetExternalTriggerCondition
    {0, 0, 1, 0, 1, 1, 1, 0},  // 163 GetExternalTriggerCondition
    {0, 0, 0, 0, 1, 1, 1, 0},  // 164 SetIPCustomBWCoefficient
    {0, 0, 0, 0, 1, 1, 1, 0},  // 165 GetIPCustomBWCoefficient
    {0, 0, 0, 0, 1, 1, 1, 0},  // 166 SetLVShiftBitsFor16
    {0, 0, 0, 0, 1, 1, 1, 0},  // 167 GetLVShiftBitsFor16
    {0, 0, 0, 0, 1, 1, 0, 0},  // 168 SetLVBytesAChannel
    {0, 0, 0, 0, 1, 1, 1, 0},  // 169 GetLVBytesAChannel
    {0, 0, 0, 0, 0, 0, 0, 0},  // 170 Update
    {0, 0, 0, 0, 0, 0, 0, 0},  // 171 GetFWMemoryData / SetBehaviorMode
    {0, 0, 0, 0, 0, 0, 0, 0},  // 172 no operation
    {0, 0, 1, 0, 1, 1, 1, 0},  // 173 SetExternalTriggerState
    {0, 0, 1, 0, 1, 1, 1, 0},  // 174 GetExternalTriggerState
    {1, 1, 1, 1, 1, 1, 1, 1},  // 175 GetVirtualCameraName
    {0, 0, 0, 0, 0, 0, 0, 0},  // 176 LnkUartOpen
    {0, 0, 0, 0, 0, 0, 0, 0},  // 177 LnkSendFrame
    {0, 0, 0, 0, 0, 0, 0, 0},  // 178 LnkGetStatus
    {0, 0, 0, 0, 0, 0, 0, 0},  // 179 LnkGetErrStatus
    {0, 0, 0, 0, 0, 0, 0, 0},  // 180 LnkReceiveFrame
    {0, 0, 0, 0, 0, 0, 0, 0},  // 181 SetIPColorSpace / GetIPColorSpace
    {0, 0, 0, 0, 0, 0, 0, 0},  // 182 no operation
};

constexpr uint32_t kFuncEnableVorn[kFuncEnableRowsVorn][kCameraStateCount] = {
    // columns: camera states 0 to 7
    {0, 0, 0, 0, 0, 0, 0, 0},  //   0 no operation
    {0, 1, 1, 0, 1, 0, 0, 0},  //   1 DeleteCamera
    {0, 1, 1, 0, 1, 1, 1, 1},  //   2 SetLastError
    {0, 1, 1, 0, 1, 1, 1, 1},  //   3 GetLastError
    {0, 1, 1, 0, 1, 0, 0, 0},  //   4 InitCamera
    {0, 1, 1, 0, 1, 0, 0, 0},  //   5 OnRegisteredCallback
    {0, 1, 1, 0, 1, 0, 0, 0},  //   6 RegisterCallback
    {0, 1, 1, 0, 1, 0, 0, 0},  //   7 GetRegisteredCallback
    {0, 1, 1, 0, 1, 1, 1, 0},  //   8 GetVersion
    {0, 1, 1, 0, 1, 0, 0, 0},  //   9 SetTimeout
    {0, 1, 1, 0, 1, 0, 0, 0},  //  10 GetTimeout
    {0, 0, 0, 0, 0, 0, 0, 0},  //  11 SetLightPathShutterState
    {0, 0, 0, 0, 0, 0, 0, 0},  //  12 GetLightPathShutterState
    {0, 1, 1, 0, 1, 1, 1, 0},  //  13 SetSerialNumber
    {0, 1, 1, 0, 1, 1, 1, 0},  //  14 GetSerialNumber
    {0, 1, 1, 0, 1, 0, 0, 0},  //  15 SetPowerState
    {0, 1, 1, 0, 1, 1, 1, 0},  //  16 GetPowerState
    {0, 0, 1, 0, 1, 1, 1, 0},  //  17 GetCCDTemperature
    {0, 0, 1, 0, 1, 1, 1, 0},  //  18 GetOutSideTemperature
    {0, 0, 1, 0, 1, 1, 1, 0},  //  19 SetCCDTargetTemperature
    {0, 0, 1, 0, 1, 1, 1, 0},  //  20 GetCCDTargetTemperature
    {1, 1, 1, 0, 1, 1, 1, 0},  //  21 GetCameraConnectionStatus
    {0, 0, 0, 0, 1, 1, 0, 0},  //  22 SetLVImageSize
    {0, 0, 0, 0, 1, 1, 1, 0},  //  23 GetLVImageSize
    {0, 0, 0, 0, 1, 1, 0, 0},  //  24 SetLVBinningMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  25 GetLVBinningMode
    {0, 0, 0, 0, 1, 1, 0, 0},  //  26 SetLVZoom
    {0, 0, 0, 0, 1, 1, 1, 0},  //  27 GetLVZoom
    {0, 0, 0, 0, 1, 0, 0, 0},  //  28 StartLVMovie
    {0, 0, 0, 0, 0, 1, 0, 0},  //  29 StopLVMovie
    {0, 0, 0, 0, 0, 1, 0, 0},  //  30 ContinueLVMovie
    {0, 0, 0, 0, 1, 1, 1, 0},  //  31 GetLVMovieState
    {0, 1, 1, 0, 1, 0, 0, 0},  //  32 SetLVCCDImageType
    {0, 1, 1, 0, 1, 0, 0, 0},  //  33 GetLVCCDImageType
    {0, 1, 1, 0, 1, 0, 1, 0},  //  34 live bits per pixel (set)
    {0, 1, 1, 0, 1, 0, 1, 0},  //  35 live bits per pixel (get)
    {0, 0, 0, 0, 1, 1, 0, 0},  //  36 SetRECBinningMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  37 GetRECBinningMode
    {0, 0, 0, 0, 0, 0, 1, 0},  //  38 ContinueRECRecord
    {0, 0, 0, 0, 1, 1, 0, 0},  //  39 SetRECImageSize
    {0, 0, 0, 0, 1, 1, 1, 0},  //  40 GetRECImageSize
    {0, 0, 0, 0, 1, 1, 1, 0},  //  41 StartRECRecord
    {0, 0, 0, 0, 1, 1, 1, 0},  //  42 GetRECRecordProgress
    {0, 0, 0, 0, 1, 1, 1, 0},  //  43 GetRECRecordState
    {0, 0, 0, 0, 1, 1, 0, 0},  //  44 ResetRECRecordState
    {0, 0, 0, 0, 0, 0, 1, 0},  //  45 StopRECRecord
    {0, 0, 0, 0, 1, 1, 1, 0},  //  46 SetRECTrimmingRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  47 GetRECTrimmingRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  48 FlushRECBuffer
    {0, 0, 0, 0, 1, 1, 1, 0},  //  49 SetSIAPreCaptureMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  50 GetSIAPreCaptureMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  51 SetSIAAccumulateMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  52 GetSIAAccumulateMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  53 SetSIAAccumulateTimes
    {0, 0, 0, 0, 1, 1, 1, 0},  //  54 GetSIAAccumulateTimes
    {0, 0, 0, 0, 1, 1, 1, 0},  //  55 SetSIABytesAChannel
    {0, 0, 0, 0, 1, 1, 1, 0},  //  56 GetSIABytesAChannel
    {0, 0, 0, 0, 1, 1, 1, 0},  //  57 SetSIAShiftBitsFor16
    {0, 0, 0, 0, 1, 1, 1, 0},  //  58 GetSIAShiftBitsFor16
    {0, 0, 0, 0, 1, 1, 0, 0},  //  59 SetSIAImageSize
    {0, 0, 0, 0, 1, 1, 0, 0},  //  60 GetSIAImageSize
    {0, 0, 0, 0, 1, 1, 1, 0},  //  61 SetSIABinningMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  62 GetSIABinningMode
    {0, 0, 0, 0, 1, 1, 0, 0},  //  63 SetSIATrimmingRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  64 GetSIATrimmingRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  65 GetSIACaptureImageSize
    {0, 0, 0, 0, 1, 0, 0, 0},  //  66 CaptureSIA
    {0, 0, 0, 0, 0, 0, 0, 1},  //  67 StopSIA
    {0, 0, 0, 0, 0, 0, 0, 1},  //  68 ContinueSIACapture
    {0, 0, 0, 0, 1, 0, 0, 1},  //  69 GetSIACaptureProgress
    {0, 1, 1, 0, 1, 1, 1, 0},  //  70 SetSIACCDImageType
    {0, 1, 1, 0, 1, 0, 0, 0},  //  71 GetSIACCDImageType
    {0, 0, 0, 0, 1, 1, 1, 0},  //  72 SetEXPAdjustment
    {0, 0, 0, 0, 1, 1, 1, 0},  //  73 GetEXPAdjustment
    {0, 1, 1, 0, 1, 0, 0, 0},  //  74 RegisterEXPAeEvaluateFunction
    {0, 0, 0, 0, 1, 1, 1, 0},  //  75 SetEXPAeRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  76 GetEXPAeRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  //  77 SetEXPMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  78 GetEXPMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  79 SetEXPAeLock
    {0, 0, 0, 0, 1, 1, 1, 0},  //  80 GetEXPAeLock
    {0, 0, 0, 0, 1, 1, 1, 0},  //  81 SetEXPTargetValue
    {0, 0, 0, 0, 1, 1, 1, 0},  //  82 GetEXPTargetValue
    {0, 0, 0, 0, 1, 1, 1, 0},  //  83 GetEXPExposedStatus
    {0, 0, 0, 0, 0, 1, 1, 0},  //  84 StopExpOneTime
    {0, 0, 0, 0, 1, 1, 1, 0},  //  85 SetEXPAeShutterSpeed
    {0, 0, 0, 0, 1, 1, 1, 0},  //  86 GetEXPAeShutterSpeed
    {0, 0, 0, 0, 1, 1, 1, 0},  //  87 SetEXPManualShutterSpeed
    {0, 0, 0, 0, 1, 1, 1, 0},  //  88 GetEXPManualShutterSpeed
    {0, 0, 0, 0, 1, 1, 1, 0},  //  89 SetEXPIso
    {0, 0, 0, 0, 1, 1, 1, 0},  //  90 GetEXPIso
    {0, 0, 0, 0, 1, 1, 1, 0},  //  91 SetEXPOneTimeAEConditions
    {0, 0, 0, 0, 1, 1, 1, 0},  //  92 GetEXPOneTimeAEConditions
    {0, 0, 0, 0, 1, 1, 1, 0},  //  93 GetEXPAeValue
    {0, 0, 0, 0, 1, 1, 1, 0},  //  94 AveEXPAePixels
    {0, 0, 1, 0, 1, 1, 1, 0},  //  95 SetEXPIsoGain
    {0, 0, 1, 0, 1, 1, 1, 0},  //  96 GetEXPIsoGain
    {0, 0, 0, 0, 1, 1, 1, 0},  //  97 SetEXPGainedExposureMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  98 GetEXPGainedExposureMode
    {0, 0, 0, 0, 1, 1, 1, 0},  //  99 SetEXPCCDSensitivityMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 100 GetEXPCCDSensitivityMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 101 SetEXPRealExposureLimit
    {0, 0, 0, 0, 1, 1, 1, 0},  // 102 GetEXPRealExposureLimit
    {0, 0, 0, 0, 1, 1, 1, 0},  // 103 GetFCSIndicatorValue
    {0, 0, 0, 0, 1, 1, 1, 0},  // 104 SetFCSRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 105 GetFCSRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 106 ResetFCS
    {0, 0, 0, 0, 1, 1, 1, 0},  // 107 StartFCS
    {0, 0, 0, 0, 1, 1, 1, 0},  // 108 StopFCS
    {0, 0, 0, 0, 1, 1, 1, 0},  // 109 AveFCSPixels
    {0, 0, 0, 0, 0, 1, 1, 0},  // 110 CalibrateWBBalance
    {0, 0, 0, 0, 1, 1, 1, 0},  // 111 SetWBMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 112 GetWBMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 113 SetWBRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 114 GetWBRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 115 SetWBRGBGain
    {0, 0, 0, 0, 1, 1, 1, 0},  // 116 GetWBRGBGain
    {0, 0, 0, 0, 1, 1, 1, 0},  // 117 AveWBPixels
    {0, 0, 0, 0, 0, 1, 1, 0},  // 118 CalibrateBBBalance
    {0, 0, 0, 0, 1, 1, 1, 0},  // 119 SetBBMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 120 GetBBMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 121 SetBBRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 122 GetBBRegion
    {0, 0, 0, 0, 1, 1, 1, 0},  // 123 SetBBRGBOffset
    {0, 0, 0, 0, 1, 1, 1, 0},  // 124 GetBBRGBOffset
    {0, 0, 0, 0, 1, 1, 1, 0},  // 125 AveBBPixels
    {0, 0, 0, 0, 1, 1, 1, 0},  // 126 SetIPOrientation
    {0, 0, 0, 0, 1, 1, 1, 0},  // 127 GetIPOrientation
    {0, 0, 0, 0, 1, 1, 1, 0},  // 128 SetIPSharpness
    {0, 0, 0, 0, 1, 1, 1, 0},  // 129 GetIPSharpness
    {0, 0, 0, 0, 1, 1, 0, 0},  // 130 SetIPColor
    {0, 0, 0, 0, 1, 1, 1, 0},  // 131 GetIPColor
    {0, 0, 0, 0, 1, 1, 1, 0},  // 132 SetIPLuminanceLevel
    {0, 0, 0, 0, 1, 1, 1, 0},  // 133 GetIPLuminanceLevel
    {0, 0, 0, 0, 1, 1, 1, 0},  // 134 SetIPContrastMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 135 GetIPContrastMode
    {0, 0, 0, 0, 1, 1, 1, 0},  // 136 SetIPLut
    {0, 0, 0, 0, 1, 1, 1, 0},  // 137 GetIPLut
    {0, 1, 1, 0, 1, 0, 0, 0},  // 138 SetIP3x4Matrix
    {0, 1, 1, 0, 1, 0, 0, 0},  // 139 GetIP3x4Matrix
    {0, 1, 1, 0, 1, 0, 0, 0},  // 140 SetIPChromaKeyMatrix
    {0, 1, 1, 0, 1, 0, 0, 0},  // 141 GetIPChromaKeyMatrix
    {0, 0, 0, 0, 0, 0, 0, 0},  // 142 no operation
    {0, 0, 0, 0, 0, 0, 0, 0},  // 143 no operation
    {0, 1, 1, 0, 1, 1, 1, 0},  // 144 SetIPProcess
    {0, 1, 1, 0, 1, 1, 1, 0},  // 145 GetIPProcess
    {0, 0, 0, 0, 1, 1, 1, 0},  // 146 SetIPNoiseReduction
    {0, 0, 0, 0, 1, 1, 1, 0},  // 147 GetIPNoiseReduction
    {0, 0, 0, 0, 1, 0, 0, 0},  // 148 SetIPDarkImageTimes
    {0, 0, 0, 0, 1, 1, 1, 0},  // 149 GetIPDarkImageTimes
    {0, 0, 0, 0, 1, 1, 1, 0},  // 150 GetIPOBClamp
    {0, 0, 1, 0, 1, 0, 0, 0},  // 151 SetEepromData
    {0, 0, 1, 0, 1, 0, 0, 0},  // 152 GetEepromData
    {0, 0, 1, 0, 1, 0, 0, 0},  // 153 SetEepromDataAll
    {0, 0, 1, 0, 1, 0, 0, 0},  // 154 GetEepromDataAll
    {0, 1, 1, 1, 1, 1, 1, 1},  // 155 SetMemoryData
    {0, 1, 1, 1, 1, 1, 1, 1},  // 156 GetMemoryData
    {0, 1, 1, 0, 1, 1, 1, 0},  // 157 SetCameraDebugReg
    {0, 1, 1, 0, 1, 1, 1, 0},  // 158 GetCameraDebugReg
    {0, 0, 1, 0, 1, 1, 1, 0},  // 159 GetTemperature
    {0, 0, 1, 0, 1, 1, 1, 1},  // 160 GetLightPathShutterCounter
    {0, 1, 1, 0, 1, 1, 1, 1},  // 161 GetDetailError
    {0, 0, 0, 0, 1, 1, 1, 0},  // 162 SetExternalTriggerCondition
    {0, 0, 0, 0, 1, 1, 1, 0},  // 163 GetExternalTriggerCondition
    {0, 0, 0, 0, 1, 1, 1, 0},  // 164 SetIPCustomBWCoefficient
    {0, 0, 0, 0, 1, 1, 1, 0},  // 165 GetIPCustomBWCoefficient
    {0, 0, 0, 0, 1, 1, 1, 0},  // 166 SetLVShiftBitsFor16
    {0, 0, 0, 0, 1, 1, 1, 0},  // 167 GetLVShiftBitsFor16
    {0, 0, 0, 0, 1, 1, 0, 0},  // 168 SetLVBytesAChannel
    {0, 0, 0, 0, 1, 1, 1, 0},  // 169 GetLVBytesAChannel
    {0, 1, 0, 0, 0, 0, 0, 0},  // 170 Update
    {0, 1, 0, 0, 0, 0, 0, 0},  // 171 GetFWMemoryData / SetBehaviorMode
    {0, 0, 0, 0, 0, 0, 0, 0},  // 172 no operation
    {0, 0, 0, 0, 1, 1, 1, 0},  // 173 SetExternalTriggerState
    {0, 0, 0, 0, 1, 1, 1, 0},  // 174 GetExternalTriggerState
    {1, 1, 1, 1, 1, 1, 1, 1},  // 175 GetVirtualCameraName
    {0, 0, 0, 0, 1, 1, 1, 1},  // 176 LnkUartOpen
    {0, 0, 0, 0, 1, 1, 1, 1},  // 177 LnkSendFrame
    {0, 0, 0, 0, 1, 1, 1, 1},  // 178 LnkGetStatus
    {0, 0, 0, 0, 1, 1, 1, 1},  // 179 LnkGetErrStatus
    {0, 0, 0, 0, 1, 1, 1, 1},  // 180 LnkReceiveFrame
    {0, 0, 0, 0, 0, 0, 0, 0},  // 181 SetIPColorSpace / GetIPColorSpace
    {0, 0, 0, 0, 0, 0, 0, 0},  // 182 no operation
    {0, 0, 0, 0, 0, 0, 0, 0},  // 183 no operation
};

}  // namespace

int32_t FuncEnableKelo(int32_t row, int32_t state) { return EnableEntry(kFuncEnableKelo, row, state); }
int32_t FuncEnableVorn(int32_t row, int32_t state) { return EnableEntry(kFuncEnableVorn, row, state); }

std::span<const uint32_t> FuncEnableTableKelo() {
    return {&kFuncEnableKelo[0][0], sizeof(kFuncEnableKelo) / sizeof(uint32_t)};
}

std::span<const uint32_t> FuncEnableTableVorn() {
    return {&kFuncEnableVorn[0][0], sizeof(kFuncEnableVorn) / sizeof(uint32_t)};
}
