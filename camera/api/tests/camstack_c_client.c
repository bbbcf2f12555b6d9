/* A C client of the camera library: it knows only the public header. Compiled as C. */
#include "camera/api/tests/camstack_c_client.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "camera/include/camstack.h"

#if defined(__cplusplus)
#error "this client must be compiled as C"
#endif

/* The checks run at compile time with the sizes a C compiler computes, so a change to the public
   header that alters one of these types stops the build here instead of giving wrong values at run
   time. */
_Static_assert(sizeof(tagCAM_RECTANGLE_EX) == 16, "rectangle layout");
_Static_assert(sizeof(tagCAM_RATIONAL) == 8, "rational layout");
_Static_assert(sizeof(CAM_IMAGE_INFO) == 88, "image information layout");
_Static_assert(sizeof(tagCAM_ERROR) == 4, "error width");

/* State shared between on_report, which writes it, and the driving code, which waits on it. The
   fields passed to wait_for start at zero and only rise, which is what makes its "reached" test
   valid. */
typedef struct Reports {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    CAM_HANDLE camera;
    /* Allocated and freed by camstack_c_client_drive. The same block is offered again for each
       live frame, so a frame's contents last only until the next one. */
    unsigned char* liveBuffer;
    int initDone;
    int initError;
    int liveFrames;
    /* Zero until drive_camera sets it, so a live frame reported earlier is neither counted nor
       answered with a request for another. */
    int liveWanted;
    int stillDone;
    int stillError;
    int recordedFrames;
    int recordStopped;
    int channelFinished;
} Reports;

/* Single callback for every event; `user` is the Reports registered with it. The lock is held
   throughout, including the calls back into the library, and the mutex is not recursive, so those
   calls must not report again on the same thread before they return. */
static void on_report(void* camera, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value, tagCAM_ERROR error,
                      void* user) {
    Reports* reports = (Reports*)user;
    pthread_mutex_lock(&reports->lock);
    if (id == CAM_CB_INIT_COMPLETE) {
        reports->initDone = 1;
        /* Stored in the same locked section as initDone, so whoever sees the flag through wait_for
           finds the matching error. */
        reports->initError = error;
    } else if (id == CAM_CB_LV_FRAME_READY) {
        if (reports->liveFrames < reports->liveWanted) {
            ++reports->liveFrames;
            /* The next frame comes only on request, and the last wanted one makes none. With
               liveWanted 3, frames 1 and 2 each ask for another and frame 3 does not, so the count
               stops at 3. */
            if (reports->liveFrames < reports->liveWanted) CAM_LV_ContinueMovieEx(camera, 0, reports->liveBuffer);
        }
    } else if (id == CAM_CB_SIA_CAPTURE_COMPLETE && param == 0) {
        /* A flag rather than a count: further completions leave it at 1. Capture reports whose
           param is not 0 change nothing here. */
        reports->stillDone = 1;
        reports->stillError = error;
    } else if (id == CAM_CB_REC_FRAME) {
        /* The recorded frame is the camera's: the next one comes once it is handed back. */
        const CAM_RECORDED_FRAME* recorded = (const CAM_RECORDED_FRAME*)value;
        /* A report with an error or without a frame is not counted, but the hand-back below still
           happens, so one bad frame does not hold up the movie. */
        if (error == CAM_ERROR_NONE && recorded != NULL && recorded->frame != NULL) ++reports->recordedFrames;
        CAM_REC_ContinueRecordEx(camera, 0, NULL);
    } else if (id == CAM_CB_REC_STOPPED) {
        reports->recordStopped = 1;
    } else if (id == CAM_CB_REC_CHANNEL_FINISHED) {
        reports->channelFinished = 1;
    }
    /* Sent for every report, even one that changed nothing; waiters test their own flag again
       after waking. */
    pthread_cond_broadcast(&reports->changed);
    pthread_mutex_unlock(&reports->lock);
}

/* Waits until *flag reaches `target` or the bound passes; 1 when it did. */
static int wait_for(Reports* reports, const int* flag, int target, int boundMs) {
    struct timespec until;
    int reached;
    /* pthread_cond_timedwait takes an absolute time, by default on the realtime clock. Computing
       it once, before the loop, keeps unrelated wake-ups from extending the bound. */
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += boundMs / 1000;
    until.tv_nsec += (long)(boundMs % 1000) * 1000000L;
    /* The nanoseconds must stay below one second or the timed wait rejects the time. A bound of
       1500 ms starting at 10.7 s gives 11 s and 1200000000 ns, which is carried to 12 s and
       200000000 ns. */
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&reports->lock);
    /* Tested before the first wait, so a report that arrived before this call is not missed, and a
       target of 0 returns at once. */
    while (*flag < target) {
        if (pthread_cond_timedwait(&reports->changed, &reports->lock, &until) == ETIMEDOUT) break;
    }
    /* Judged from the flag and not from the timeout, so a report that lands just as the bound
       passes still counts. */
    reached = *flag >= target;
    pthread_mutex_unlock(&reports->lock);
    return reached;
}

/* Always returns 0, so a caller can record the failure and leave in one statement. With a NULL
   camera the module's error pair is read instead of a camera's. After a step that failed in the
   client itself, such as a wait that ran out, the numbers are simply the pair held at that moment. */
static int fail(CamClientReport* report, CAM_HANDLE camera, const char* step) {
    tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_ERROR_NONE;
    CAM_EST_GetDetailErrorEx(camera, 1, &error, &detail);
    snprintf(report->failure, sizeof(report->failure), "%s failed: error %d detail %d", step, (int)error, (int)detail);
    return 0;
}

int camstack_c_client_without_camera(CamClientReport* report) {
    char buffers[10][33];
    char* names[10];
    tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_ERROR_NONE;
    int i;
    memset(report, 0, sizeof(*report));
    for (i = 0; i < 10; ++i) names[i] = buffers[i];

    /* Each check reads the error left by the call just before it, so no library call may be put
       between a call and its check. */
    if (CAM_CreateCameraEx("Nikon:1", 1) != NULL) return fail(report, NULL, "unknown prefix accepted");
    CAM_GetLastErrorEx(NULL, 1, &error);
    if (error != CAM_ERROR_UNKNOWN_MODEL) return fail(report, NULL, "unknown prefix error");
    /* Offers one buffer and expects a refusal: result 0, the range error and no detail. */
    if (CAM_EnumCameraEx(1, names, 1, 33) != 0) return fail(report, NULL, "enumeration with one buffer");
    CAM_EST_GetDetailErrorEx(NULL, 1, &error, &detail);
    if (error != CAM_ERROR_ENUM_RANGE || detail != CAM_DETAIL_NONE) return fail(report, NULL, "enumeration range");
    /* Replaces the enumeration error with 99, so the read that follows can only see 99 if the
       store took effect. */
    if (CAM_SetLastErrorEx(NULL, 1, 99, NULL) != 1) return fail(report, NULL, "module error store");
    CAM_GetLastErrorEx(NULL, 1, &error);
    if (error != 99) return fail(report, NULL, "module error read");
    if (CAM_IsCameraObjectValidEx(NULL) != 0) return fail(report, NULL, "null handle valid");
    /* A handle that is not null yet was not returned by any creation, so the refusal has to come
       from more than a null test. */
    if (CAM_DeleteCameraEx((CAM_HANDLE)-1, 1) != 0) return fail(report, NULL, "deletion without a camera");
    return 1;
}

/* One second of movie on channel 1, its progress read while it runs and after it ended. */
static int record_movie(CAM_HANDLE camera, const char* movie, Reports* reports, CamClientReport* report) {
    char name[260];
    /* queued and dropped start at 99 so that a query that leaves them unwritten is not mistaken
       for zero counts. */
    uint32_t reserved = 0, elapsed = 0, duration = 0, waiting = 0, buffer = 0, queued = 99, dropped = 99;
    tagCAM_DISK_SIZE_EX bytes = {0};
    tagCAM_ERROR error = CAM_ERROR_NONE;
    /* The name is handed over in a local array; a path longer than 259 characters is cut. */
    snprintf(name, sizeof(name), "%s", movie);
    if (!CAM_REC_StartRecordEx(camera, 0, 1, 1000, 0, 0, NULL, 0, name, 0, NULL)) {
        return fail(report, camera, "CAM_REC_StartRecordEx");
    }
    /* A slow machine may record only a frame or two before the duration ends the movie. */
    if (!wait_for(reports, &reports->recordedFrames, 1, 30000)) return fail(report, camera, "recorded frames");
    if (!CAM_REC_GetRecordProgressEx(camera, 1, 1, NULL, &elapsed, &duration, &waiting, &buffer)) {
        return fail(report, camera, "CAM_REC_GetRecordProgressEx");
    }
    report->progressElapsed = elapsed;
    report->progressDuration = duration;
    report->progressBuffer = buffer;
    /* Success is the failure here: a non-null reserved pointer must be refused. */
    if (CAM_REC_GetRecordProgressEx(camera, 1, 1, &reserved, &elapsed, &duration, &waiting, &buffer)) {
        return fail(report, camera, "progress with the reserved pointer set");
    }
    /* Read straight after the refused query, before another call can replace its error. */
    CAM_GetLastErrorEx(camera, 1, &error);
    report->reservedError = error;
    /* The recorder ends the movie at its duration. */
    if (!wait_for(reports, &reports->recordStopped, 1, 30000) ||
        !wait_for(reports, &reports->channelFinished, 1, 30000)) {
        return fail(report, camera, "end of the movie");
    }
    report->recordStopped = reports->recordStopped;
    report->recordedFrames = reports->recordedFrames;
    if (!CAM_REC_GetRecordProgressEx(camera, 1, 1, NULL, &elapsed, NULL, NULL, NULL)) {
        return fail(report, camera, "progress after the end");
    }
    report->finalElapsed = elapsed;
    /* Comes after the final progress has been read, so that finalElapsed describes the movie and
       the counts read next describe the state after the reset. */
    if (!CAM_REC_ResetRecordStateEx(camera, 1, 1)) return fail(report, camera, "CAM_REC_ResetRecordStateEx");
    if (!CAM_REC_GetRecordStateEx(camera, 1, 1, &queued, &dropped, &bytes)) {
        return fail(report, camera, "CAM_REC_GetRecordStateEx");
    }
    report->queuedAfterReset = queued;
    return 1;
}

/* Runs the steps in order and leaves at the first failure. It does not delete the camera or free
   the live buffer; both stay with the caller on every path. */
static int drive_camera(CAM_HANDLE camera, int frames, const char* movie, Reports* reports, CamClientReport* report) {
    tagCAM_RATIONAL speed = {1, 60}, readSpeed = {0, 0};
    tagCAM_EXP_MODE exposureMode = -1;
    double red = 0, green = 0, blue = 0;
    tagCAM_IP_CONTRAST_MODE contrast = -1;
    tagCAM_IP_ORIENTATION orientation = -1;
    int32_t option = -1, width = 0, height = 0, preWidth = 0, preHeight = 0;
    unsigned char* still;
    size_t stillBytes;
    int ok;

    /* Registered before initialisation starts, because its completion arrives only through
       on_report. */
    if (!CAM_RegisterCallbackEx(camera, on_report, reports)) return fail(report, camera, "CAM_RegisterCallbackEx");
    if (!CAM_InitCameraEx(camera, 0, NULL)) return fail(report, camera, "CAM_InitCameraEx");
    if (!wait_for(reports, &reports->initDone, 1, 30000)) return fail(report, camera, "initialisation report");
    /* Codes from CAM_WARNING_LUT_FILE_MISSING upward are warnings and do not stop the run. */
    if (reports->initError != CAM_ERROR_NONE && reports->initError < CAM_WARNING_LUT_FILE_MISSING) {
        return fail(report, camera, "initialisation");
    }

    /* Live view through the callback. */
    reports->liveWanted = frames;
    if (!CAM_LV_StartMovieEx(camera, 0, reports->liveBuffer)) return fail(report, camera, "CAM_LV_StartMovieEx");
    ok = wait_for(reports, &reports->liveFrames, frames, 30000);
    report->liveFrames = reports->liveFrames;
    /* The movie is stopped before the wait's result is looked at, so live view does not stay
       running when the frames failed to arrive. */
    if (!CAM_LV_StopMovieEx(camera, 1)) return fail(report, camera, "CAM_LV_StopMovieEx");
    if (!ok) return fail(report, camera, "live frames");

    /* One still. */
    if (!CAM_SIA_GetCaptureImageSizeEx(camera, 1, &width, &height, &preWidth, &preHeight)) {
        return fail(report, camera, "CAM_SIA_GetCaptureImageSizeEx");
    }
    /* Eight bytes per pixel: 4000 by 3000 needs 96000000 bytes. The casts come first so that the
       product is formed in size_t, not in 32 bits. */
    stillBytes = (size_t)width * (size_t)height * 8u;
    still = (unsigned char*)malloc(stillBytes);
    if (still == NULL) return fail(report, camera, "still buffer");
    ok = CAM_SIA_CaptureEx(camera, 0, still);
    /* The capture finishes through on_report, after the call has returned, so the buffer has to
       stay allocated during this wait. */
    if (ok) ok = wait_for(reports, &reports->stillDone, 1, 60000);
    free(still);
    if (!ok) return fail(report, camera, "CAM_SIA_CaptureEx");
    report->stillReports = reports->stillDone;
    if (reports->stillError != CAM_ERROR_NONE) return fail(report, camera, "still capture report");
    /* Recorded without being judged; a zero result does not fail the run. */
    report->imageInfoResult = CAM_SIA_GetImageInformation(camera, 1, report->imageInfo);

    if (!record_movie(camera, movie, reports, report)) return 0;

    /* Status. */
    if (!CAM_GetSerialNumberEx(camera, 1, 1, report->serial)) return fail(report, camera, "CAM_GetSerialNumberEx");
    if (!CAM_GetVersionEx(camera, 1, 7, report->version)) return fail(report, camera, "CAM_GetVersionEx");
    if (!CAM_GetVersionEx(camera, 1, 0, report->headVersion)) return fail(report, camera, "head version");

    /* Settings set and read back. */
    if (!CAM_EXP_SetModeEx(camera, 1, CAM_EXP_MANUAL)) return fail(report, camera, "CAM_EXP_SetModeEx");
    if (!CAM_EXP_GetModeEx(camera, 1, &exposureMode) || exposureMode != CAM_EXP_MANUAL) {
        return fail(report, camera, "CAM_EXP_GetModeEx");
    }
    if (!CAM_EXP_SetManualShutterSpeedEx(camera, 1, &speed)) return fail(report, camera, "manual shutter set");
    /* Compares by cross-multiplying, so an unreduced fraction passes: 2/120 gives 2 * 60 = 120,
       while 1/50 gives 60 against 50 and fails. */
    if (!CAM_EXP_GetManualShutterSpeedEx(camera, 1, &readSpeed) || readSpeed.numerator * 60 != readSpeed.denominator) {
        return fail(report, camera, "manual shutter read back");
    }
    if (!CAM_WB_SetRGBGainEx(camera, 1, 1.5, 1.0, 1.25)) return fail(report, camera, "CAM_WB_SetRGBGainEx");
    /* Allows for rounding in the camera: red within 0.1 of 1.5 and blue within 0.05 of 1.25. Green
       is read but not compared. */
    if (!CAM_WB_GetRGBGainEx(camera, 1, &red, &green, &blue) || red < 1.4 || red > 1.6 || blue < 1.2 || blue > 1.3) {
        return fail(report, camera, "CAM_WB_GetRGBGainEx");
    }
    if (!CAM_IP_SetContrastModeEx(camera, 1, 2)) return fail(report, camera, "CAM_IP_SetContrastModeEx");
    if (!CAM_IP_GetContrastModeEx(camera, 1, &contrast) || contrast != 2) {
        return fail(report, camera, "CAM_IP_GetContrastModeEx");
    }
    if (!CAM_IP_SetOrientationEx(camera, 1, CAM_IP_ORIENT_MIRROR, 0)) return fail(report, camera, "orientation set");
    if (!CAM_IP_GetOrientationEx(camera, 1, &orientation, &option) || orientation != CAM_IP_ORIENT_MIRROR) {
        return fail(report, camera, "orientation read back");
    }
    return 1;
}

int camstack_c_client_drive(const char* name, int frames, const char* movie, CamClientReport* report) {
    char* names[10];
    Reports reports;
    CAM_HANDLE camera;
    tagCAM_ERROR error = CAM_ERROR_NONE, detail = CAM_ERROR_NONE;
    int i, result;

    memset(report, 0, sizeof(*report));
    /* The pointers lead into the report, so the enumeration writes the names there directly; 33 is
       the size of each entry. */
    for (i = 0; i < 10; ++i) names[i] = report->names[i];
    report->enumerated = CAM_EnumCameraEx(1, names, 10, 33);
    CAM_EST_GetDetailErrorEx(NULL, 1, &error, &detail);
    report->enumError = error;
    report->enumDetail = detail;

    camera = CAM_CreateCameraEx(name, 1);
    if (camera == NULL) {
        CAM_EST_GetDetailErrorEx(NULL, 1, &error, &detail);
        report->moduleError = error;
        report->moduleDetail = detail;
        return fail(report, NULL, "CAM_CreateCameraEx");
    }
    report->created = 1;
    if (!CAM_IsCameraObjectValidEx(camera)) return fail(report, camera, "CAM_IsCameraObjectValidEx");

    memset(&reports, 0, sizeof(reports));
    pthread_mutex_init(&reports.lock, NULL);
    pthread_cond_init(&reports.changed, NULL);
    reports.camera = camera;
    /* Room for 2720 by 2048 pixels of 4 bytes, 22282240 bytes in all. */
    reports.liveBuffer = (unsigned char*)malloc((size_t)2720 * 2048 * 4);
    result = reports.liveBuffer != NULL ? drive_camera(camera, frames, movie, &reports, report)
                                        : fail(report, camera, "live buffer");

    /* Deletion is attempted whatever the result, but its failure is reported only if all went well
       before, which keeps the first failure's text. It precedes the releases below because
       on_report uses the buffer, the mutex and the condition while the camera exists. */
    if (!CAM_DeleteCameraEx(camera, 1) && result) result = fail(report, camera, "CAM_DeleteCameraEx");
    free(reports.liveBuffer);
    pthread_cond_destroy(&reports.changed);
    pthread_mutex_destroy(&reports.lock);
    return result;
}
