#ifndef ZEPH_CAMSTACK_C_CLIENT_H
#define ZEPH_CAMSTACK_C_CLIENT_H
/* A client of the camera library written in C: the test drives it from C++. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the client found out; text fields are terminated. */
typedef struct CamClientReport {
    char failure[256]; /* empty on success: otherwise the step that failed and the camera's error */
    int enumerated;    /* CAM_EnumCameraEx's result */
    int enumError;     /* the module pair after the enumeration */
    int enumDetail;
    char names[10][33];
    int created;       /* 0: no camera was created */
    int moduleError;   /* the module pair after a failed enumeration or creation */
    int moduleDetail;
    int liveFrames;
    int stillReports;
    int imageInfoResult;
    int imageInfo[8];
    char serial[8];
    char version[64];
    char headVersion[10]; /* CAM_GetVersionEx of device 0 into the ten bytes the interface defines */
    /* The movie: recorded frames, the progress read while it ran and after it ended, the error of a
     * progress query with the reserved pointer set, and the frames queued after the reset. */
    int recordedFrames;
    int recordStopped;
    unsigned int progressElapsed;
    unsigned int progressDuration;
    unsigned int progressBuffer;
    unsigned int finalElapsed;
    int reservedError;
    unsigned int queuedAfterReset;
} CamClientReport;

/* Only the error paths that need no camera: names, ranges and the module pair. */
int camstack_c_client_without_camera(CamClientReport* report);

/* Enumerates, creates `name`, runs live view for `frames` frames, captures a still, records one
 * second of movie into `movie` (an AVI file), reads and sets the camera's settings, and deletes
 * the camera. 1 when every step succeeded. */
int camstack_c_client_drive(const char* name, int frames, const char* movie, CamClientReport* report);

#ifdef __cplusplus
}
#endif

#endif
