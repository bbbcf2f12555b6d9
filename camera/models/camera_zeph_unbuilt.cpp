// Camera operations of Parts not built yet: each answers the not-supported pair (10, 1000).
// Entries leave this file as their operations are built in their own files.
#include "camera/models/camera_zeph.h"

// An entry here only returns NotSupported() and its parameters are unnamed, so no argument is
// checked, no camera state changes and no output is written. A caller must look at the result
// before it reads an output it passed in.
int CCameraZeph::SetLightPathShutterState(int, tagCAM_LIGHTPATH_SHUTTER_STATE) { return NotSupported(); }
int CCameraZeph::GetLightPathShutterState(int, tagCAM_LIGHTPATH_SHUTTER_STATE*) { return NotSupported(); }
int CCameraZeph::SetLVShiftBitsFor16(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetLVShiftBitsFor16(int, int32_t*) { return NotSupported(); }
int CCameraZeph::SetLVBytesAChannel(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetLVBytesAChannel(int, int32_t*) { return NotSupported(); }
// The five output counts keep whatever the caller had in them, so they are not a progress of zero.
int CCameraZeph::GetRECRecordProgress(int, uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return NotSupported(); }
int CCameraZeph::ResetRECRecordState(int, uint32_t) { return NotSupported(); }
int CCameraZeph::FlushRECBuffer(int, uint32_t, char*) { return NotSupported(); }
int CCameraZeph::GetSIACaptureProgress(int, int32_t*, int32_t*, int32_t*) { return NotSupported(); }
int CCameraZeph::GetLightPathShutterCounter(int, uint32_t*) { return NotSupported(); }
int CCameraZeph::Update(int, tagCAM_EST_UPDATE_DATA*) { return NotSupported(); }
int CCameraZeph::GetFWMemoryData(int, uint32_t, uint32_t, uint8_t*) { return NotSupported(); }
int CCameraZeph::SetBehaviorMode(int, tagCAM_EST_BEHAVIOR_MODE, uint32_t) { return NotSupported(); }
// When an operation gets its real body in another file, its entry here must go in the same change,
// since two definitions of one member function break the build.
int CCameraZeph::GetImageInformation(CAM_IMAGE_INFO*) { return NotSupported(); }
